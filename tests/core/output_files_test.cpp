// How results reach the disk, on the system the tests run on (Linux, or Windows under Wine):
// names in any script, an existing file never replaced, the rule that tells an output name from
// its input, and no temporary or partial file left after a success, a failure or a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "image/util/stop.h"
#include "product/core/convert_ops.h"
#include "product/core/new_file.h"
#include "support/fake_codec.h"

namespace {

namespace fs = std::filesystem;
using namespace pelloran;
using namespace product_testing;
using core::ConvertOps;
using testing_support::corpusDir;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

fs::path u8path(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

#ifdef _WIN32
// The path with forward slashes only.
std::string genericUtf8(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}
#endif

// The names of `dir`'s entries in UTF-8.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : snapshot(dir)) names.push_back(name);
    return names;
}

// The value of the string field `key` in one JSON line of imgtool convert; absent when the field
// is not a string. Undoes the escapes of quotes and backslashes (paths carry no control codes).
std::optional<std::string> jsonString(const std::string& line, const std::string& key) {
    const std::string start = "\"" + key + "\":\"";
    size_t i = line.find(start);
    if (i == std::string::npos) return std::nullopt;
    std::string value;
    for (i += start.size(); i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        value += line[i];
    }
    return value;
}

// Runs `imgtool convert` with `arguments`; returns its outcome lines by index, and its summary.
struct ConvertRun {
    int status = -1;
    std::map<size_t, std::string> outcomes;
    std::string summary;
};

ConvertRun imgtoolConvert(const fs::path& scratch, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "convert");
    const fs::path out = scratch / "stdout.txt";
    ConvertRun run;
    run.status = testing_support::runProgram(PELLORAN_IMGTOOL, arguments, &out);
    const auto bytes = readFile(out);
    std::string text(bytes.begin(), bytes.end());
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.rfind("{\"index\":", 0) == 0)
            run.outcomes[size_t(std::stoul(line.substr(9)))] = line;
        else if (!line.empty())
            run.summary = line;
        at = end + 1;
    }
    return run;
}

// The same-path rule as the output names use it. On Windows: ASCII letters without regard to
// case, both slashes alike, every other character as it is (the file system may fold more, but
// then the name is taken and the next one is tried).
TEST(OutputFilesTest, AnOutputNameIsTheInputByThePlatformsRule) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
#ifdef _WIN32
        {"C:\\x\\A.png", "c:/x/a.PNG", true},
        {"\\\\server\\share\\Scan.PNG", "//SERVER/share/scan.png", true},
        {"C:\\x\\a.png", "C:\\x\\a.png.", false},
        {"C:\\x\\a.png", "C:\\x\\\\a.png", false},
        {"C:\\x\\\xc3\x84.png", "C:\\x\\\xc3\xa4.png", false},          // Ä, ä
        {"C:\\x\\\xd0\xaf.png", "C:\\x\\\xd1\x8f.png", false},          // Я, я
        {"C:\\x\\\xef\xbc\xa1.png", "C:\\x\\\xef\xbd\x81.png", false},  // fullwidth A, a
        {"C:\\x\\a[.png", "C:\\x\\a{.png", false},                      // 0x5b and 0x7b: letters only
#else
        {"/x/A.png", "/x/A.png", true},
        {"/x/A.png", "/x/a.png", false},
        {"/x/a\\b.png", "/x/a/b.png", false},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(ConvertOps::samePath(u8path(c.a), u8path(c.b)), c.same);
        EXPECT_EQ(ConvertOps::samePath(u8path(c.b), u8path(c.a)), c.same);
    }

    // The names tried: the folder as given, the "_converted" name only where the rule says the
    // plain one is the input, numbered names from the bare stem.
    struct Name {
        const char* input;
        const char* extension;
        int n;
        const char* expected;
    };
    const Name names[] = {
#ifdef _WIN32
        {"C:\\x\\photo.PNG", ".png", 1, "C:\\x\\photo_converted.png"},
        {"C:/x\\y/photo.Png", ".png", 1, "C:/x\\y/photo_converted.png"},
        {"C:/x\\y/photo.Png", ".png", 3, "C:/x\\y/photo (3).png"},
        {"C:\\a.b\\scan", ".webp", 1, "C:\\a.b\\scan.webp"},
        {"C:\\x\\\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe.WEBP", ".webp", 1,
         "C:\\x\\\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe_converted.webp"},  // Фото
        {"C:\\x\\image.jpeg", ".jpg", 1, "C:\\x\\image.jpg"},
#else
        {"/x/photo.png", ".png", 1, "/x/photo_converted.png"},
        {"/x/photo.PNG", ".png", 1, "/x/photo.png"},  // another file where case matters
        {"/x/a\\photo.png", ".webp", 2, "/x/a\\photo (2).webp"},
#endif
    };
    for (const Name& c : names) {
        SCOPED_TRACE(std::string(c.input) + " " + std::to_string(c.n));
        EXPECT_EQ(utf8(ConvertOps::candidatePath(u8path(c.input), c.extension, c.n)), c.expected);
    }
}

// The whole tool on files named in Cyrillic, CJK and an emoji outside the Basic Multilingual
// Plane (a surrogate pair in UTF-16), in a folder named so too: every input is found, every
// output written under the right name and read back; a second run writes " (2)" names and leaves
// the first results as they were; nothing but the results is ever left in the folder.
TEST(OutputFilesTest, ImgtoolConvertKeepsNamesInAnyScriptAndReplacesNothing) {
    TempDir scratch;
    const fs::path dir = scratch.path() / u8path("\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0 \xe6\x96\x87\xe4\xbb\xb6");
    fs::create_directory(dir);
    const std::vector<std::string> stems = {
        "\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe \xd0\xbe\xd1\x82\xd0\xbf\xd1\x83\xd1\x81\xd0\xba\xd0\xb0",  // Фото отпуска
        "\xe5\x86\x99\xe7\x9c\x9f 2024",                                                              // 写真 2024
        "\xf0\x9f\x93\xb7 snap",                                                                      // 📷 snap
        "\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0 \xe6\xbc\xa2\xe5\xad\x97 \xf0\x9f\x98\x80 caf\xc3\xa9",  // Ёлка 漢字 😀 café
    };
    const auto png = readFile(corpusDir() / "png" / "pngsuite-basn6a08.png");
    std::optional<img::Image> original;
    ASSERT_TRUE(testing_support::decodeWithoutError(png, original));
    ASSERT_TRUE(original);
    const auto pixels = testing_support::rgba8AllFrames(*original);

    std::vector<std::string> inputs;
    for (const std::string& stem : stems) {
        writeFile(dir / u8path(stem + ".png"), png);
        inputs.push_back(utf8(dir / u8path(stem + ".png")));
    }
    std::map<std::string, std::vector<uint8_t>> expected = snapshot(dir);

    for (const int round : {1, 2}) {
        SCOPED_TRACE("run " + std::to_string(round));
        const ConvertRun run = imgtoolConvert(scratch.path(), inputs);
        ASSERT_EQ(run.status, 0) << run.summary;
        EXPECT_EQ(run.summary, "{\"converted\":" + std::to_string(stems.size()) + ",\"failed\":0}");
        ASSERT_EQ(run.outcomes.size(), stems.size());
        for (size_t i = 0; i < stems.size(); ++i) {
            SCOPED_TRACE(stems[i]);
            const std::string& line = run.outcomes.at(i);
            EXPECT_NE(line.find("\"ok\":true"), std::string::npos) << line;
            EXPECT_EQ(jsonString(line, "inputPath"), inputs[i]);
            const std::string name = stems[i] + (round == 1 ? "" : " (2)") + ".webp";
            ASSERT_EQ(jsonString(line, "outputPath"), utf8(dir / u8path(name))) << line;
            const auto webp = readFile(dir / u8path(name));
            std::optional<img::Image> decoded;
            ASSERT_TRUE(testing_support::decodeWithoutError(webp, decoded));
            ASSERT_TRUE(decoded);
            EXPECT_TRUE(testing_support::rgba8AllFrames(*decoded) == pixels);
            expected[name] = webp;
        }
        // The first run's results are untouched by the second; no temporary is left.
        EXPECT_EQ(snapshot(dir), expected) << testing::PrintToString(listing(dir));
    }
}

// photo.PNG to PNG: on Windows photo.png is the input itself, so the result is
// photo_converted.png (also when the folder is written with the other slash); on Linux
// photo.png is another file. An existing result is never replaced.
TEST(OutputFilesTest, ImgtoolConvertToTheInputsOwnFormat) {
    TempDir scratch;
    const fs::path dir = scratch.path() / "in";
    fs::create_directory(dir);
    const auto png = readFile(corpusDir() / "png" / "pngsuite-basn6a08.png");
    writeFile(dir / "photo.PNG", png);
    writeFile(dir / u8path("\xd0\xa1\xd0\xbd\xd0\xb8\xd0\xbc\xd0\xbe\xd0\xba.PNG"), png);  // Снимок
    writeFile(dir / "taken.png", png);
    writeFile(dir / "taken_converted.png", std::vector<uint8_t>{'o', 'l', 'd'});
    auto expected = snapshot(dir);

#ifdef _WIN32
    // C:/.../in/photo.PNG: the folder keeps its slashes in the output's name.
    const std::string photo = genericUtf8(dir / "photo.PNG");
    const std::vector<std::string> outputs = {
        genericUtf8(dir / "photo_converted.png"),
        utf8(dir / u8path("\xd0\xa1\xd0\xbd\xd0\xb8\xd0\xbc\xd0\xbe\xd0\xba_converted.png")),
        utf8(dir / "taken (2).png"),
    };
#else
    const std::string photo = utf8(dir / "photo.PNG");
    const std::vector<std::string> outputs = {
        utf8(dir / "photo.png"),
        utf8(dir / u8path("\xd0\xa1\xd0\xbd\xd0\xb8\xd0\xbc\xd0\xbe\xd0\xba.png")),
        utf8(dir / "taken (2).png"),
    };
#endif
    const ConvertRun run =
        imgtoolConvert(scratch.path(), {"--mode", "fromWebp", "--format", "png", photo,
                                        utf8(dir / u8path("\xd0\xa1\xd0\xbd\xd0\xb8\xd0\xbc\xd0\xbe\xd0\xba.PNG")),
                                        utf8(dir / "taken.png")});
    ASSERT_EQ(run.status, 0) << run.summary;
    ASSERT_EQ(run.outcomes.size(), outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(outputs[i]);
        ASSERT_EQ(jsonString(run.outcomes.at(i), "outputPath"), outputs[i]) << run.outcomes.at(i);
        expected[utf8(u8path(outputs[i]).filename())] = readFile(u8path(outputs[i]));
    }
    EXPECT_EQ(snapshot(dir), expected) << testing::PrintToString(listing(dir));
}

// A name another program takes between the check and the claim is skipped: the rival's bytes
// stay, the result goes to the next name, and no temporary is left. Both temporaries where the
// system has both (Linux: unnamed and named; Windows: named).
TEST(OutputFilesTest, ANameTakenJustBeforeTheClaimIsSkipped) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        TempDir dir;
        const std::string stem = "\xe5\x86\x99\xe7\x9c\x9f";  // 写真
        const auto candidate = [&](int n) {
            return dir.path() / u8path(stem + (n == 1 ? "" : " (" + std::to_string(n) + ")") + ".webp");
        };
        writeFile(candidate(1), std::vector<uint8_t>{'f', 'i', 'r', 's', 't'});
        core::NewFileOptions options;
        options.allowUnnamedTemporary = unnamed;
        options.beforeClaim = [&](const fs::path& name) {
            if (name == candidate(2)) writeFile(name, std::vector<uint8_t>{'r', 'i', 'v', 'a', 'l'});
        };
        const std::vector<uint8_t> bytes(3 << 20, 0x5a);
        EXPECT_EQ(core::writeNewFile(candidate, bytes, options), candidate(3));
        EXPECT_EQ(readFile(candidate(1)), (std::vector<uint8_t>{'f', 'i', 'r', 's', 't'}));
        EXPECT_EQ(readFile(candidate(2)), (std::vector<uint8_t>{'r', 'i', 'v', 'a', 'l'}));
        EXPECT_EQ(readFile(candidate(3)), bytes);
        EXPECT_EQ(listing(dir.path()).size(), 3u) << testing::PrintToString(listing(dir.path()));
    }
}

// Every way a write can end without a result leaves the folder as it was: a stop during the
// write, a result never claimed, a name that cannot be created, a folder that does not exist.
TEST(OutputFilesTest, NoTemporaryOrPartialFileIsLeftWithoutAResult) {
    TempDir dir;
    writeFile(dir.path() / "keep.png", std::vector<uint8_t>{1, 2, 3});
    const auto before = snapshot(dir.path());
    const std::vector<uint8_t> bytes(20 << 20, 7);  // more than one piece of the chunked write
    const auto named = [&](int n) { return dir.path() / ("out (" + std::to_string(n) + ").webp"); };

    {
        std::stop_source stop;
        stop.request_stop();
        img::StopScope scope(stop.get_token());
        EXPECT_THROW(core::writeNewFile(named, bytes), img::Cancelled);
    }
    EXPECT_EQ(snapshot(dir.path()), before);

    { core::PendingFile abandoned(dir.path(), bytes); }
    EXPECT_EQ(snapshot(dir.path()), before);

    std::optional<core::PendingFile> pending;
    pending.emplace(dir.path(), bytes);
    try {
        pending->claim([&](int n) { return dir.path() / "no such folder" / ("out" + std::to_string(n) + ".webp"); });
        ADD_FAILURE() << "claimed a name in a folder that does not exist";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file '", 0), 0u) << e.what();
    }
    EXPECT_EQ(snapshot(dir.path()).size(), 2u);  // the temporary until `pending` goes
    pending.reset();
    EXPECT_EQ(snapshot(dir.path()), before);

    EXPECT_THROW(core::writeNewFile([&](int) { return dir.path() / "missing" / "out.webp"; }, bytes), FileError);
    EXPECT_EQ(snapshot(dir.path()), before);
}

// A folder where a file was expected is an error of its own, not a missing file or a refusal.
TEST(OutputFilesTest, AFolderAsInputFailsAndWritesNothing) {
    TempDir dir;
    fs::create_directory(dir.path() / "folder.png");
    const auto before = snapshot(dir.path());
    FakeCodec fake;
    const FileOutcome o = ConvertOps(fake.codec()).convertOne(dir.path() / "folder.png", {});
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.reason, ConvertReason::other) << o.error.value_or("");
    EXPECT_EQ(o.error.value_or("").rfind("Cannot read file '", 0), 0u) << o.error.value_or("");
    EXPECT_EQ(snapshot(dir.path()), before);
}

}  // namespace
