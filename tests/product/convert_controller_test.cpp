/*
 * Tests ConvertController without the window: the state it loads from the settings file, setters
 * that clamp and store, batches run through a BatchRunner the test supplies, and the registry that
 * provides it. The fixture seeds settings.json before any service reads it, and rereads the file
 * through a fresh JsonSettingsService after flushing pending writes, which stands for a new start.
 * Batches run either through fakeBatch, which drives ConvertOps over the FakeCodec, or through a
 * lambda that hands back a QPromise's future, so the test decides when and how the batch ends.
 * Outcomes are checked through OutcomeMap, whose values keep list order.
 */
#include "product/logic/conversion/convert_controller.h"

#include <gtest/gtest.h>

#include <QPromise>
#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>
#include <filesystem>
#include <stdexcept>

#include "frame/core/core_providers.h"
#include "frame/core/startup.h"
#include "frame/services/json_settings_service.h"
#include "product/identity.h"
#include "product/logic/di/convert_provider.h"
#include "product_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace pelloran;
using namespace product_testing;
using orvane::JsonSettingsService;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

class ConvertControllerTest : public ::testing::Test {
protected:
    TempDir dir;
    QString folder() const { return qpath(dir.path() / "settings"); }

    // Call this before settings() or any new JsonSettingsService on the folder, so that the
    // service reads the seeded file when it starts.
    void seed(const std::string& json) {
        fs::create_directories(dir.path() / "settings");
        writeFile(dir.path() / "settings" / "settings.json", std::vector<uint8_t>(json.begin(), json.end()));
    }
    std::shared_ptr<JsonSettingsService> settings() {
        // Created on first use and then shared, so seed() can run first and reread() can flush the
        // same service's writes.
        if (!settings_) settings_ = std::make_shared<JsonSettingsService>(folder());
        return settings_;
    }
    // What a fresh start would read back from the file.
    std::unique_ptr<JsonSettingsService> reread() {
        // Pending writes are flushed first; otherwise the new service could read the file as it
        // was before the last setter.
        settings_->waitForPendingWrites();
        return std::make_unique<JsonSettingsService>(folder());
    }
    ConvertController::BatchRunner fakeBatch() {
        // ConvertOps is captured by value, so it lives as long as the controller holds the runner.
        return [ops = ConvertOps(fake.codec())](const QStringList& p, ConvertMode m, OutputFormat f, int q) {
            return ops.convert(p, m, f, q);
        };
    }

    FakeCodec fake;
    std::shared_ptr<JsonSettingsService> settings_;
};

TEST_F(ConvertControllerTest, InitialStateFromStoredSettings) {
    struct Case {
        std::string json;
        QStringList files;
        ConvertMode mode;
        OutputFormat format;
        int quality;
    };
    // Row two drops the entries that are not strings and keeps quality 150 as stored, with no
    // clamp on load. Rows three and four end on defaults: an unparsable list, an upper-case mode,
    // an unknown format, a fractional or string quality, and a list that is an object. Row five
    // ignores a list given as a real JSON array rather than as a string, and it keeps quality 0 as
    // stored, although setJpgQuality(0) gives 1.
    const Case cases[] = {
        {"{}", {}, ConvertMode::toWebp, OutputFormat::png, 90},
        {R"({"webp.files": "[\"a.png\", 3, null, \"b.gif\", [\"c\"]]", "webp.mode": "fromWebp", "webp.format": "jpg", "webp.quality": 150})",
         {"a.png", "b.gif"},
         ConvertMode::fromWebp,
         OutputFormat::jpg,
         150},
        {R"({"webp.files": "not json", "webp.mode": "FROMWEBP", "webp.format": "gif", "webp.quality": 90.0})",
         {},
         ConvertMode::toWebp,
         OutputFormat::png,
         90},
        {R"({"webp.files": "{\"a\": 1}", "webp.quality": "75"})", {}, ConvertMode::toWebp, OutputFormat::png, 90},
        {R"({"webp.files": ["a.png"], "webp.quality": 0})", {}, ConvertMode::toWebp, OutputFormat::png, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        seed(c.json);
        ConvertController controller(std::make_shared<JsonSettingsService>(folder()));
        const ConvertState& s = controller.state();
        EXPECT_EQ(s.files, c.files);
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.format, c.format);
        EXPECT_EQ(s.jpgQuality, c.quality);
        EXPECT_TRUE(s.outcomes.isEmpty());
        EXPECT_EQ(s.phase, ConvertPhase::idle);
    }
}

#ifdef _WIN32
// Windows names files without regard to case; the rule elsewhere is in file_list_test.cpp.
TEST_F(ConvertControllerTest, AddFilesSkipsPathsAlreadyListedIgnoringCase) {
    // The raw string holds four backslashes, and the two JSON decodings each halve them, so the
    // path holds single backslashes, as the next check expects.
    seed(R"({"webp.files": "[\"d:\\\\pics\\\\A.png\"]"})");
    ConvertController controller(settings());
    QSignalSpy changed(&controller, &ConvertController::changed);
    controller.addFiles({"D:\\Pics\\a.PNG"});
    EXPECT_EQ(controller.state().files, QStringList{"d:\\pics\\A.png"});
    EXPECT_EQ(changed.count(), 1);  // replaced and stored even when nothing was added
    controller.addFiles(
        {"/p/Ärger.png", "/p/new.gif", "/p/ärger.PNG", "/p/new.gif", "/p/ΣΊΣΥΦΟΣ.jpg", "/p/σίσυφοσ.jpg"});
    EXPECT_EQ(controller.state().files,
              (QStringList{"d:\\pics\\A.png", "/p/Ärger.png", "/p/new.gif", "/p/ΣΊΣΥΦΟΣ.jpg"}));
    // The stored list keeps the same order and spellings as the state.
    EXPECT_EQ(reread()->getString("webp.files"),
              QString(R"(["d:\\pics\\A.png","/p/Ärger.png","/p/new.gif","/p/ΣΊΣΥΦΟΣ.jpg"])"));
}
#endif

// Setters clamp the quality to 1..100, unlike loading, which keeps a stored value out of range.
TEST_F(ConvertControllerTest, OptionsAreClampedAndStored) {
    ConvertController controller(settings());
    QSignalSpy changed(&controller, &ConvertController::changed);
    controller.setJpgQuality(0).waitForFinished();
    EXPECT_EQ(controller.state().jpgQuality, 1);
    EXPECT_EQ(reread()->getInt("webp.quality"), 1);
    controller.setJpgQuality(150).waitForFinished();
    EXPECT_EQ(controller.state().jpgQuality, 100);
    EXPECT_EQ(reread()->getInt("webp.quality"), 100);
    controller.setMode(ConvertMode::fromWebp);
    controller.setFormat(OutputFormat::jpg).waitForFinished();
    // One changed signal comes from each of the four setter calls.
    EXPECT_EQ(changed.count(), 4);
    auto stored = reread();
    EXPECT_EQ(stored->getString("webp.mode"), QString("fromWebp"));
    EXPECT_EQ(stored->getString("webp.format"), QString("jpg"));
    ConvertController restarted(std::make_shared<JsonSettingsService>(folder()));
    EXPECT_EQ(restarted.state().mode, ConvertMode::fromWebp);
    EXPECT_EQ(restarted.state().format, OutputFormat::jpg);
}

TEST_F(ConvertControllerTest, FailedSettingWriteFailsTheSetterButKeepsTheState) {
    ConvertController controller(settings());
    fs::create_directories(dir.path() / "settings" / "settings.json.tmp");  // blocks the temporary file
    auto done = controller.setMode(ConvertMode::fromWebp);
    // The write error comes out of the future the setter returns, while the state already holds
    // the new mode.
    EXPECT_THROW(done.waitForFinished(), orvane::SettingsError);
    EXPECT_EQ(controller.state().mode, ConvertMode::fromWebp);
}

TEST_F(ConvertControllerTest, BatchConvertsListAndKeepsLaterOutcomeOfDuplicate) {
    writeFile(dir.path() / "a.bin", fakeFile(2, 2));
    writeFile(dir.path() / "b.bin", fakeFile(2, 3));
    // A appears twice and gone names no file, so the batch meets a duplicate and a missing input.
    const std::string files = R"(["A", "gone", "B", "A"])";
    QString list = QString::fromStdString(files)
                       .replace("\"A\"", "\"" + qpath(dir.path() / "a.bin") + "\"")
                       .replace("\"B\"", "\"" + qpath(dir.path() / "b.bin") + "\"")
                       .replace("\"gone\"", "\"" + qpath(dir.path() / "gone.bin") + "\"");
    seed(nlohmann::json{{"webp.files", list.toStdString()}}.dump());
    // The runner here converts through the FakeCodec, so the small fake files convert without real
    // codecs.
    ConvertController controller(settings(), fakeBatch());
    ASSERT_EQ(controller.state().files.size(), 4);

    QList<ConvertPhase> phases;
    QObject::connect(&controller, &ConvertController::changed, [&] { phases.append(controller.state().phase); });
    auto done = controller.apply();
    EXPECT_EQ(controller.state().phase, ConvertPhase::busy);
    waitFor(done);
    // One converted per A entry and one for B, plus one failure for gone; the other counts stay at
    // their defaults.
    EXPECT_EQ(done.result(), (ApplyResult{3, 1}));
    // changed fires exactly twice: once on entering busy and once on the return to idle.
    EXPECT_EQ(phases, (QList<ConvertPhase>{ConvertPhase::busy, ConvertPhase::idle}));

    const OutcomeMap& outcomes = controller.state().outcomes;
    ASSERT_EQ(outcomes.size(), 3);
    EXPECT_EQ(outcomes.values()[0].outputPath, qpath(dir.path() / "a (2).webp"));  // the later one, first place
    // A missing input fails with the error text "missing".
    EXPECT_EQ(outcomes.values()[1].error, QString("missing"));
    EXPECT_EQ(outcomes.values()[2].outputPath, qpath(dir.path() / "b.webp"));

    // Outcomes survive adding files; clearing empties both and stores "[]".
    controller.addFiles({"/elsewhere/c.png"});
    // Adding files keeps the earlier outcomes, and the new path has none.
    EXPECT_EQ(controller.state().outcomes.size(), 3);
    EXPECT_FALSE(controller.state().outcomes.find("/elsewhere/c.png"));
    controller.clearFiles();
    EXPECT_TRUE(controller.state().files.isEmpty());
    EXPECT_TRUE(controller.state().outcomes.isEmpty());
    EXPECT_EQ(reread()->getString("webp.files"), QString("[]"));
}

TEST_F(ConvertControllerTest, SecondApplyWhileBusyOrWithEmptyListDoesNothing) {
    ConvertController idleController(settings());
    auto empty = idleController.apply();
    ASSERT_TRUE(empty.isFinished());
    // With an empty list, apply returns a future that has already finished, with zero counts.
    EXPECT_EQ(empty.result(), ApplyResult{});

    // The runner only starts this shared promise; the test later fills it and finishes it, which
    // ends the batch.
    auto release = std::make_shared<QPromise<QList<ConvertOutcome>>>();
    int started = 0;
    QStringList seenPaths;
    ConvertController controller(settings(), [&](const QStringList& paths, ConvertMode, OutputFormat, int) {
        ++started;
        seenPaths = paths;
        release->start();
        return release->future();
    });
    controller.addFiles({"/x/one.png", "/x/two.png"});
    auto first = controller.apply();
    controller.addFiles({"/x/three.png"});  // does not reach the running batch
    QSignalSpy changed(&controller, &ConvertController::changed);
    // An apply while busy returns at once with zero counts, emits no changed signal and never
    // calls the runner again.
    auto second = controller.apply();
    ASSERT_TRUE(second.isFinished());
    EXPECT_EQ(second.result(), ApplyResult{});
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(seenPaths, (QStringList{"/x/one.png", "/x/two.png"}));

    // Outcomes built by hand: one success and one failure.
    ConvertOutcome ok{"/x/one.png", "/x/one.webp", true, 10, 5, std::nullopt};
    ConvertOutcome bad{"/x/two.png", std::nullopt, false, 0, 0, "unsupported"};
    release->addResult(QList<ConvertOutcome>{ok, bad});
    release->finish();
    waitFor(first);
    // The counts come from the outcomes the promise delivered, and the file added during the batch
    // is not among them.
    EXPECT_EQ(first.result(), (ApplyResult{1, 1}));
    EXPECT_EQ(controller.state().phase, ConvertPhase::idle);
    EXPECT_EQ(controller.state().files.size(), 3);  // the change made during the batch stays
}

TEST_F(ConvertControllerTest, WorkerThatFailsAsAWholeReturnsToIdleWithEveryFileFailed) {
    struct Case {
        const char* name;
        ConvertController::BatchRunner runner;
    };
    const Case cases[] = {
        {"throws in the worker",
         [](const QStringList&, ConvertMode, OutputFormat, int) {
             // The exception is thrown inside the worker thread and surfaces when the controller
             // reads the future.
             return QtConcurrent::run([]() -> QList<ConvertOutcome> { throw std::runtime_error("worker died"); });
         }},
        {"cannot start",
         [](const QStringList&, ConvertMode, OutputFormat, int) -> QFuture<QList<ConvertOutcome>> {
             // This one is thrown by the runner call itself, before any future exists.
             throw std::runtime_error("no thread");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertController controller(settings(), c.runner);
        controller.addFiles({"/x/one.png", "/x/two.png"});
        auto done = controller.apply();
        waitFor(done);
        // Either way, every listed file counts as failed: none converted, two failed.
        EXPECT_EQ(done.result(), (ApplyResult{0, 2}));
        EXPECT_EQ(controller.state().phase, ConvertPhase::idle);
        ASSERT_EQ(controller.state().outcomes.size(), 2);
        for (const ConvertOutcome& o : controller.state().outcomes) EXPECT_FALSE(o.ok);
        // The next batch can run.
        EXPECT_FALSE(controller.apply().isFinished() && controller.state().phase == ConvertPhase::busy);
        auto again = controller.apply();
        waitFor(again);
    }
}

TEST_F(ConvertControllerTest, RegistryCreatesOneControllerOnTheStartUpSettings) {
    seed(R"({"webp.mode": "fromWebp"})");
    // Builds the root scope on the seeded settings folder, so the controller it provides loads
    // fromWebp at start.
    auto scope = orvane::createRootScope(pelloran::kAppSpec, folder());
    ConvertController& controller = scope->read(convertProvider);
    // Reading the provider twice yields the same object, so the scope holds a single controller.
    EXPECT_EQ(&controller, &scope->read(convertProvider));
    EXPECT_EQ(controller.state().mode, ConvertMode::fromWebp);
}

}  // namespace
