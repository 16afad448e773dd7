// imgtool convert runs the application's batch: inputs stay byte-identical, nothing is ever
// overwritten, and a process killed at any moment leaves no partial file under an output name.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <algorithm>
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
