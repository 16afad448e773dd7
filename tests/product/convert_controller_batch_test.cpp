// The controller over the conversion engine: per-file progress in the state and in signals, the
// final state a batch one file at a time gives, cancel, shutdown, the new options, and names
// that are not UTF-8 on their way from the list to the file system and the settings file.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "frame/services/json_settings_service.h"
#include "product/logic/conversion/convert_controller.h"
#include "product/logic/native_path.h"
#include "product_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace pelloran;
using namespace product_testing;
using orvane::JsonSettingsService;
using testing_support::TempDir;
using testing_support::writeFile;

// Holds one temporary folder, one FakeCodec whose settings are shared pointers the tests set, and
// a settings service created lazily, so that a test can write settings.json first.
class ControllerBatchTest : public ::testing::Test {
protected:
    TempDir dir;
    FakeCodec fake;
    std::shared_ptr<JsonSettingsService> settings_;

    QString folder() const { return qpath(dir.path() / "settings"); }
    std::shared_ptr<JsonSettingsService> settings() {
        // Created on first use, so a settings.json written before the first call to controller()
        // is read at start.
        if (!settings_) settings_ = std::make_shared<JsonSettingsService>(folder());
        return settings_;
    }
    std::unique_ptr<ConvertController> controller(int jobs = 3) {
        // jobs sets how many files the engine works on at once; the default is 3.
        return std::make_unique<ConvertController>(settings(), fake.codec(), core::EngineOptions{.jobs = jobs});
    }
    std::unique_ptr<JsonSettingsService> reread() {
        // Pending writes are flushed first, so the new service reads the file as a fresh start
        // would.
        settings_->waitForPendingWrites();
        return std::make_unique<JsonSettingsService>(folder());
    }
    // Lets queued events run until `done` holds.
    template <class Done>
    void runUntil(Done done) {
        // After twenty seconds the loop gives up, and the ASSERT fails with "timed out" instead of
        // hanging.
        QDeadlineTimer deadline(20000);
        while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(done()) << "timed out";
    }
};

TEST_F(ControllerBatchTest, EachFileTurnsAsItEndsAndTheEndStateIsThatOfABatchInOrder) {
    *fake.maxDelayUs = 3000;
    writeFile(dir.path() / "a.bin", fakeFile(2, 2));
    writeFile(dir.path() / "b.bin", fakeFile(2, 3));
    const QString a = qpath(dir.path() / "a.bin"), b = qpath(dir.path() / "b.bin"),
                  gone = qpath(dir.path() / "gone.bin");
    // A list restored from a hand-edited settings file may hold a path twice.
    const std::string files =
        nlohmann::json{a.toStdString(), gone.toStdString(), b.toStdString(), a.toStdString()}.dump();
    fs::create_directories(dir.path() / "settings");
    const std::string json = nlohmann::json{{"webp.files", files}}.dump();
    // The list is stored as a JSON string inside the settings JSON.
    writeFile(dir.path() / "settings" / "settings.json", std::vector<uint8_t>(json.begin(), json.end()));
    auto c = controller();
    // All four entries are loaded, the duplicate included.
    ASSERT_EQ(c->state().files.size(), 4);

    QList<int> started, finished, doneCounts;
    QObject::connect(c.get(), &ConvertController::fileStarted, [&](int i, const QString&) { started << i; });
    QObject::connect(c.get(), &ConvertController::fileFinished, [&](int i, const ConvertOutcome& o) {
        finished << i;
        // Read inside the handler, so each value is the count at the moment that file ended.
        doneCounts << c->state().progress.done;
        EXPECT_TRUE(c->state().outcomes.find(o.inputPath));  // the row has turned when the signal comes
        EXPECT_EQ(c->state().phase, ConvertPhase::busy);
    });
    QSignalSpy ended(c.get(), &ConvertController::batchFinished);
    auto done = c->apply();
    EXPECT_EQ(c->state().phase, ConvertPhase::busy);
    EXPECT_EQ(c->state().progress.total, 4);
    waitFor(done);
    // Three converted (a twice, b) and one failed (gone), with no cancelled and no larger files.
    EXPECT_EQ(done.result(), (ApplyResult{3, 1, 0, 0}));
    EXPECT_EQ(ended.count(), 1);
    // Files run in parallel, so start and finish orders are sorted before comparing; done counts
    // are not sorted and must rise by one per file.
    std::sort(started.begin(), started.end());
    std::sort(finished.begin(), finished.end());
    EXPECT_EQ(started, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(finished, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(doneCounts, (QList<int>{1, 2, 3, 4}));

    const ConvertState& s = c->state();
    EXPECT_EQ(s.phase, ConvertPhase::idle);
    EXPECT_EQ(s.progress.done, 4);
    EXPECT_TRUE(s.progress.converting.isEmpty());
    // Outcomes are keyed by input path, so the two entries for a leave one outcome, and there are
    // three in all.
    ASSERT_EQ(s.outcomes.size(), 3);
    EXPECT_EQ(s.outcomes.values()[0].outputPath, qpath(dir.path() / "a (2).webp"));  // the later one, first place
    EXPECT_EQ(s.outcomes.values()[1].reason, ConvertReason::missing);
    // b converts under its own name, since no b.webp existed before.
    EXPECT_EQ(s.outcomes.values()[2].outputPath, qpath(dir.path() / "b.webp"));
}

TEST_F(ControllerBatchTest, CancelEndsTheBatchWithWhatItGathered) {
    *fake.endlessEncode = true;
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        writeFile(dir.path() / ("f" + std::to_string(i) + ".bin"), fakeFile(3, 3, 1, uint8_t(i)));
        paths << qpath(dir.path() / ("f" + std::to_string(i) + ".bin"));
    }
    const auto before = snapshot(dir.path());
    auto c = controller(2);
    c->addFiles(paths);
    auto done = c->apply();
    // Waits until both of the two job slots hold a file whose encode has begun, so the cancel
    // lands on work that is running.
    runUntil([&] { return c->state().progress.converting.size() == 2 && *fake.encodesStarted >= 2; });
    c->cancel();
    // The cancelling flag stays set until the workers wind down.
    EXPECT_TRUE(c->state().progress.cancelling);
    EXPECT_EQ(c->apply().result(), ApplyResult{});  // still busy until it has wound down
    waitFor(done);
    // Two cancelled: only the two running files get outcomes, and the three not yet started get
    // none.
    EXPECT_EQ(done.result(), (ApplyResult{0, 0, 2, 0}));
    EXPECT_EQ(c->state().phase, ConvertPhase::idle);
    EXPECT_FALSE(c->state().progress.cancelling);
    ASSERT_EQ(c->state().outcomes.size(), 2);
    for (const ConvertOutcome& o : c->state().outcomes) EXPECT_EQ(o.reason, ConvertReason::cancelled);
    // The folder, apart from the settings, matches its state before the batch, so the cancelled
    // files left no output behind.
    auto after = snapshot(dir.path());
    after.erase("settings");
    EXPECT_EQ(after, before);

    // The next batch runs as usual.
    *fake.endlessEncode = false;
    auto again = c->apply();
    waitFor(again);
    // Once encodes end again, all five files convert.
    EXPECT_EQ(again.result(), (ApplyResult{5, 0, 0, 0}));
}

// Neither closing the controller nor quitting the application leaves a batch running.
TEST_F(ControllerBatchTest, ShutdownCancelsAndWaits) {
    *fake.endlessEncode = true;
    writeFile(dir.path() / "f.bin", fakeFile(3, 3));
    // Runs twice: once destroying the controller and once quitting the application mid-encode.
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "destroy");
        auto c = controller(1);
        c->addFiles({qpath(dir.path() / "f.bin")});
        // encodesStarted is shared across both passes, so the wait compares against the count
        // before this batch.
        const int before = *fake.encodesStarted;
        auto done = c->apply();
        runUntil([&] { return *fake.encodesStarted > before; });
        if (quit) {
            // The quit is queued, so exec starts and then leaves at once, passing through
            // aboutToQuit.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();  // aboutToQuit on the way out
            EXPECT_EQ(c->state().phase, ConvertPhase::idle);
        } else {
            // Destroying the controller has to cancel and wait, since done is checked as finished
            // right after.
            c.reset();
        }
        EXPECT_TRUE(done.isFinished());
        EXPECT_EQ(done.result().cancelled, 1);
        // No output is left for the cancelled file.
        EXPECT_FALSE(fs::exists(dir.path() / "f.webp"));
    }
}

TEST_F(ControllerBatchTest, SkipLargerAndKeepDatesAreStoredAndApplied) {
    auto c = controller();
    EXPECT_FALSE(c->state().skipLarger);
    EXPECT_FALSE(c->state().keepDates);
    c->setSkipLarger(true);
    // Only the second future is awaited, because reread() also flushes any write still pending.
    c->setKeepDates(true).waitForFinished();
    auto stored = reread();
    EXPECT_EQ(stored->getInt("webp.skipLarger"), 1);
    EXPECT_EQ(stored->getInt("webp.keepDates"), 1);
    // A controller on a fresh settings service stands for a restart.
    ConvertController restarted(std::make_shared<JsonSettingsService>(folder()), fake.codec(), core::EngineOptions{});
    EXPECT_TRUE(restarted.state().skipLarger);
    EXPECT_TRUE(restarted.state().keepDates);

    // The FAKE WebP of a file is larger than a 1-byte-per-pixel input would be: use real codecs.
    fs::copy_file(testing_support::corpusDir() / "jpeg/baseline-420.jpg", dir.path() / "photo.jpg");
    // Built with only the settings, unlike controller(), so the real codecs are used.
    ConvertController real(std::make_shared<JsonSettingsService>(folder()));
    real.addFiles({qpath(dir.path() / "photo.jpg")});
    auto done = real.apply();
    waitFor(done);
    // The file counts only in the fourth field, skipped as larger.
    EXPECT_EQ(done.result(), (ApplyResult{0, 0, 0, 1}));
    const ConvertOutcome& o = real.state().outcomes.values()[0];
    EXPECT_EQ(o.reason, ConvertReason::larger);
    EXPECT_GT(o.outputBytes, o.inputBytes);
    // A file skipped as larger leaves no output.
    EXPECT_FALSE(fs::exists(dir.path() / "photo.webp"));
}

TEST(NativePathTest, NamesThatAreNotUtf8SurviveTheRoundTrip) {
    const std::string samples[] = {"/tmp/plain.png",
                                   "/tmp/\xc3\xa4rger.png",
                                   "/tmp/n\xff"
                                   "ame.png",
                                   "/tmp/\xed\xa0\x80.png",
                                   "/tmp/\xc0\xaf\xe2\x82.png",
                                   "/tmp/\xf0\x9f\x98\x80\x80.png"};
    for (const std::string& s : samples) {
        SCOPED_TRACE(s);
        const QString text = fromNativePath(fs::path(s));
        // The round trip must give back exactly the bytes it was given.
        EXPECT_EQ(toNativePath(text).native(), s);
        // utf8 is true only when decoding and re-encoding as UTF-8 reproduces the bytes exactly.
        const bool utf8 = QString::fromUtf8(s.data(), qsizetype(s.size())).toUtf8() == QByteArray::fromStdString(s);
        // isPlainText agrees with that test on every sample.
        EXPECT_EQ(isPlainText(text), utf8);
        EXPECT_EQ(text == QFile::decodeName(QByteArray::fromStdString(s)), utf8);  // Qt's own decoding loses bytes
        // The display form is plain text for every sample, whatever its bytes.
        EXPECT_TRUE(isPlainText(displayPath(text)));
    }
    // A file URL's percent-encoded bytes.
    EXPECT_EQ(toNativePath(pathFromUrl(QUrl("file:///tmp/n%FFame.png"))).native(),
              "/tmp/n\xff"
              "ame.png");
    // A percent-encoded sequence that is valid UTF-8 decodes to ordinary text.
    EXPECT_EQ(pathFromUrl(QUrl("file:///tmp/%C3%A4.png")), QString::fromUtf8("/tmp/\xc3\xa4.png"));
}

TEST_F(ControllerBatchTest, NamesThatAreNotUtf8AreConvertedAndStored) {
    const fs::path input = dir.path() /
                           "n\xff"
                           "ame.bin";
    writeFile(input, fakeFile(3, 2));
    // fromNativePath gives the form that round-trips, which is what the list holds.
    const QString path = fromNativePath(input);
    // What a file dialog that decoded the name lossily hands over is found again.
    EXPECT_EQ(recoverNativePath(QFile::decodeName(QByteArray::fromStdString(input.native()))), path);

    auto c = controller();
    // A plain name goes beside it, so the stored list holds both forms.
    c->addFiles({path, qpath(dir.path() / "plain.bin")});
    auto done = c->apply();
    waitFor(done);
    const ConvertOutcome* o = c->state().outcomes.find(path);
    ASSERT_TRUE(o);
    // On failure, the engine's error message is printed with the assertion.
    ASSERT_TRUE(o->ok) << o->error.value_or("").toStdString();
    EXPECT_EQ(toNativePath(*o->outputPath), dir.path() /
                                                "n\xff"
                                                "ame.webp");
    EXPECT_TRUE(fs::exists(dir.path() / "n\xff"
                                        "ame.webp"));

    // Stored as the hex of its bytes beside the plain names, and read back the same.
    const auto stored = nlohmann::json::parse(reread()->getString("webp.files")->toStdString());
    ASSERT_EQ(stored.size(), 2u);
    // The entry that is not UTF-8 is stored as an object whose native field holds hex, while the
    // plain entry stays a string.
    EXPECT_EQ(stored[0]["native"], QByteArray::fromStdString(input.native()).toHex().toStdString());
    EXPECT_EQ(stored[1], qpath(dir.path() / "plain.bin").toStdString());
    ConvertController restarted(std::make_shared<JsonSettingsService>(folder()));
    // A restart reads both back in their order.
    EXPECT_EQ(restarted.state().files, (QStringList{path, qpath(dir.path() / "plain.bin")}));
}

}  // namespace
