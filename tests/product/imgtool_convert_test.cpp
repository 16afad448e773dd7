// imgtool convert runs the application's batch: inputs stay byte-identical, nothing is ever
// overwritten, and a process killed at any moment leaves no partial file under an output name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <QProcess>

#include <QStringList>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "image/formats/formats.h"
#include "product_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace product_testing;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// A P6 gradient the PNM decoder reads, different per seed.
std::vector<uint8_t> ppm(int w, int h, int seed) {
    std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    std::mt19937 noise(static_cast<unsigned>(seed));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            out.push_back(uint8_t(x * 255 / w));
            out.push_back(uint8_t(y * 255 / h + seed * 40));
            out.push_back(uint8_t((x ^ y) + (noise() & 7)));
        }
    return out;
}

// The first mode whose encoder works in this build (the codecs land one by one).
std::optional<QStringList> workingMode() {
    const auto sample = ppm(4, 4, 1);
    const auto image = img::decodeImage(sample);
    if (!image) return std::nullopt;
    const std::pair<QStringList, std::function<void()>> modes[] = {
        {{"--mode", "toWebp"}, [&] { img::encodeWebP(*image); }},
        {{"--mode", "fromWebp", "--format", "png"}, [&] { img::encodePng(*image); }},
        {{"--mode", "fromWebp", "--format", "jpg", "--quality", "80"}, [&] { img::encodeJpg(*image, 80); }},
    };
    for (const auto& [args, probe] : modes) {
        try {
            probe();
            return args;
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

struct ToolRun {
    int exitCode = -1;
    bool killed = false;
    std::vector<nlohmann::json> lines;
};

ToolRun runImgtool(const QStringList& args, int killAfterUs = -1) {
    QProcess p;
    p.start(PELLORAN_IMGTOOL, QStringList{"convert"} + args);
    ToolRun run;
    if (!p.waitForStarted()) return run;
    if (killAfterUs >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(killAfterUs));
        if (p.state() != QProcess::NotRunning) {
            p.kill();  // SIGKILL
            run.killed = true;
        }
    }
    p.waitForFinished(60000);
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty()) run.lines.push_back(nlohmann::json::parse(line.toStdString()));
    // A file's line comes as the file ends; its index puts it back in list order.
    std::stable_sort(run.lines.begin(), run.lines.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
        return a.value("index", SIZE_MAX) < b.value("index", SIZE_MAX);
    });
    return run;
}

TEST(ImgtoolConvertTest, ReportsEveryOutcomeAsJsonLines) {
    TempDir dir;
    writeFile(dir.path() / "a.ppm", ppm(8, 8, 1));
    writeFile(dir.path() / "text.txt", std::vector<uint8_t>{'h', 'i'});
    const auto before = snapshot(dir.path());
    const ToolRun run =
        runImgtool({"--mode", "fromWebp", "--format", "jpg", "--quality", "70", qpath(dir.path() / "a.ppm"),
                    qpath(dir.path() / "text.txt"), qpath(dir.path() / "gone.png")});
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[1]["error"], "unsupported");
    EXPECT_EQ(run.lines[1]["inputBytes"], 2);
    EXPECT_EQ(run.lines[2]["error"], "missing");
    EXPECT_EQ(run.lines[2]["outputPath"], nullptr);
    const int converted = run.lines[0]["ok"].get<bool>() ? 1 : 0;
    EXPECT_EQ(run.lines[3], (nlohmann::json{{"converted", converted}, {"failed", 3 - converted}}));
    auto after = snapshot(dir.path());
    if (converted) after.erase("a.jpg");
    EXPECT_EQ(after, before);

    EXPECT_EQ(runImgtool({"--mode", "sideways", "x"}).exitCode, 64);
    EXPECT_EQ(runImgtool({"--quality", "high", "x"}).exitCode, 64);
    EXPECT_EQ(runImgtool({}).exitCode, 64);
}

TEST(ImgtoolConvertTest, KilledRunsLeaveInputsIntactAndNoPartialOutput) {
    const auto mode = workingMode();
    if (!mode) GTEST_SKIP() << "no encoder available in this build yet";

    // Reference outputs from one complete run in a folder of its own.
    std::map<std::string, std::vector<uint8_t>> inputs;
    for (int i = 0; i < 6; ++i) inputs["in" + std::to_string(i) + ".ppm"] = ppm(192 + 16 * i, 160, i);
    TempDir reference;
    QStringList referenceArgs = *mode;
    for (const auto& [name, bytes] : inputs) {
        writeFile(reference.path() / name, bytes);
        referenceArgs << qpath(reference.path() / name);
    }
    const auto start = std::chrono::steady_clock::now();
    const ToolRun full = runImgtool(referenceArgs);
    const int fullUs =
        int(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    ASSERT_EQ(full.exitCode, 0);
    std::map<std::string, std::vector<uint8_t>> expected;  // by input stem
    std::string extension;
    for (size_t i = 0; i + 1 < full.lines.size(); ++i) {
        const fs::path out = full.lines[i]["outputPath"].get<std::string>();
        expected[fs::path(full.lines[i]["inputPath"].get<std::string>()).stem().string()] = readFile(out);
        extension = out.extension().string();
    }

    TempDir dir;
    QStringList args = *mode;
    for (const auto& [name, bytes] : inputs) {
        writeFile(dir.path() / name, bytes);
        args << qpath(dir.path() / name);
    }
    std::mt19937 random(12345);
    int killed = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto before = snapshot(dir.path());
        const ToolRun run = runImgtool(args, int(random() % unsigned(fullUs + 1)));
        const auto after = snapshot(dir.path());
        for (const auto& [name, bytes] : before) {
            ASSERT_TRUE(after.count(name)) << name << " disappeared";
            EXPECT_EQ(after.at(name), bytes) << name << " changed";  // inputs and earlier outputs alike
        }
        for (const auto& [name, bytes] : after) {
            if (before.count(name)) continue;
            // "in3.webp", "in3 (2).webp", ...: complete and equal to the reference output.
            ASSERT_EQ(fs::path(name).extension().string(), extension) << name;
            std::string stem = fs::path(name).stem().string();
            stem = stem.substr(0, stem.find(' '));
            ASSERT_TRUE(expected.count(stem)) << name;
            EXPECT_EQ(bytes, expected.at(stem)) << name << " is not a complete output";
        }
        if (!run.killed) {
            EXPECT_EQ(run.exitCode, 0);
        }
        killed += run.killed;
    }
    EXPECT_GT(killed, 0);
}

}  // namespace

namespace {

std::vector<nlohmann::json> jsonLines(const std::vector<uint8_t>& out) {
    std::vector<nlohmann::json> lines;
    std::string text(out.begin(), out.end());
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    }
    return lines;
}

// SIGINT stops the batch: status 130, files in progress end as cancelled, nothing partial or
// temporary is left, and what was written stays.
TEST(ImgtoolConvertTest, InterruptCancelsWithStatus130) {
    TempDir dir;
    QStringList args{"--jobs", "2"};
    for (int i = 0; i < 6; ++i) {
        writeFile(dir.path() / ("in" + std::to_string(i) + ".ppm"), ppm(900, 700, i));
        args << qpath(dir.path() / ("in" + std::to_string(i) + ".ppm"));
    }
    QProcess p;
    p.start(PELLORAN_IMGTOOL, QStringList{"convert"} + args);
    ASSERT_TRUE(p.waitForStarted());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(pid_t(p.processId()), SIGINT), 0);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 130);
    const QByteArray out = p.readAllStandardOutput();
    const auto lines = jsonLines(std::vector<uint8_t>(out.begin(), out.end()));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().contains("cancelled")) << lines.back().dump();
    int written = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].contains("index"));
        if (lines[i]["ok"].get<bool>()) {
            ++written;
        } else {
            EXPECT_EQ(lines[i]["reason"], "cancelled");
        }
    }
    for (const auto& [name, bytes] : snapshot(dir.path())) {
        const fs::path file(name);
        if (file.extension() == ".ppm") continue;
        EXPECT_EQ(file.extension(), ".webp") << name << " is left over";
        EXPECT_TRUE(img::decodeImage(bytes)) << name;
        --written;
    }
    EXPECT_EQ(written, 0);
}

// File names that are not UTF-8 reach their files from the command line, and the output name
// is built from the same bytes; --keep-dates and --skip-larger act.
TEST(ImgtoolConvertTest, NamesThatAreNotUtf8AndTheOptions) {
    TempDir dir;
    const fs::path input = dir.path() /
                           "n\xff"
                           "ame.ppm";
    writeFile(input, ppm(32, 24, 3));
    const fs::path photo = dir.path() / "photo.jpg";
    fs::copy_file(testing_support::corpusDir() / "jpeg/baseline-420.jpg", photo);
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, input.c_str(), old, 0), 0);
    std::vector<uint8_t> out;
    const int status =
        testing_support::runCommand(std::string(PELLORAN_IMGTOOL) + " convert --jobs 2 --keep-dates --skip-larger '" +
                                        input.native() + "' '" + photo.native() + "' 2>/dev/null",
                                    &out);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto lines = jsonLines(out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.back(), (nlohmann::json{{"converted", 1}, {"failed", 0}, {"skipped", 1}}));
    const fs::path output = dir.path() /
                            "n\xff"
                            "ame.webp";
    ASSERT_TRUE(fs::exists(output));
    struct stat st;
    ASSERT_EQ(::stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_FALSE(fs::exists(dir.path() / "photo.webp"));
    for (const auto& line : lines)
        if (line.contains("index") && line["index"] == 1) {
            EXPECT_EQ(line["reason"], "larger");
        }
}

}  // namespace
