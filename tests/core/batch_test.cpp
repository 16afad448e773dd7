// The batch engine: names claimed in list order whatever the timing, events as files end, the
// memory budget, and a prompt cancel that leaves nothing behind.
#include "product/core/batch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "product/core/convert_ops.h"
#include "support/fake_codec.h"

namespace {

namespace fs = std::filesystem;
using namespace pelloran;
using namespace product_testing;
using testing_support::TempDir, testing_support::writeFile;
using Clock = std::chrono::steady_clock;

// `count` FAKE files stem0.bin, stem1.bin, ... of w x h pixels, each a little different.
std::vector<fs::path> fakeFiles(const fs::path& dir, int count, const std::string& stem, int w, int h) {
    // Builds each path before writing so that `paths.back()` is the file being written; the index
    // passed as the last argument is what makes the files' bytes differ, so no two entries are the
    // same file.
    std::vector<fs::path> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back(dir / (stem + std::to_string(i) + ".bin"));
        writeFile(paths.back(), fakeFile(w, h, 1, uint8_t(i)));
    }
    return paths;
}

// Collects a batch's events; waits for its end.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;  // "s3", "f3", "done"
    bool done = false;

    // The callbacks capture `this`, so the Recorder must outlive the batch that calls them; each
    // test declares it before the batch for that reason.
    core::BatchEvents events_() {
        core::BatchEvents e;
        e.started = [this](size_t k) { add("s" + std::to_string(k)); };
        e.finished = [this](size_t k, const FileOutcome&) { add("f" + std::to_string(k)); };
        e.done = [this] {
            add("done");
            // `add` has already taken and released the same non-recursive mutex, so the lock for
            // `done` must be taken only after it returns; holding it across the call would
            // deadlock.
            std::lock_guard lock(mutex);
            done = true;
        };
        return e;
    }
    void add(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
        // Wakes `waitStarted`, which recounts the start events on every change.
        changed.notify_all();
    }
    // Waits until `n` files have started.
    void waitStarted(size_t n) {
        std::unique_lock lock(mutex);
        // The predicate counts entries that begin with 's'; "f…" and "done" begin with other
        // letters. After 30 seconds the wait returns even if the count is short, so a stuck batch
        // fails the test instead of hanging it.
        changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return size_t(std::count_if(events.begin(), events.end(),
                                        [](const std::string& e) { return e[0] == 's'; })) >= n;
        });
    }
};

// Runs a batch with no event callbacks and returns one optional outcome per path, in the order
// given.
std::vector<std::optional<FileOutcome>> runBatch(std::vector<fs::path> paths, ConvertOptions options,
                                                 core::EngineOptions engine, const Codec& codec) {
    core::Batch batch(std::move(paths), options, engine, codec);
    batch.start();
    return batch.wait();
}

// Because a.webp already exists, the three outputs must be numbered. Entry i must get " (i+2)"
// however the encodes happen to finish: a.png → "a (2).webp", a.jpg → "a (3).webp", a.gif → "a
// (4).webp". Fifty rounds with a random encode delay try many finishing orders.
TEST(BatchTest, NamesAreClaimedInListOrderWhateverTheTiming) {
    FakeCodec fake;
    *fake.maxDelayUs = 3000;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        for (const char* name : {"a.png", "a.jpg", "a.gif"})
            writeFile(dir.path() / name, fakeFile(4, 3, 1, uint8_t(round)));
        // One byte is enough; it only has to occupy the plain name a.webp.
        writeFile(dir.path() / "a.webp", std::vector<uint8_t>{'x'});
        const auto outcomes =
            runBatch({dir.path() / "a.png", dir.path() / "a.jpg", dir.path() / "a.gif"}, {}, {.jobs = 3}, fake.codec());
        ASSERT_EQ(outcomes.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(outcomes[i] && outcomes[i]->ok);
            EXPECT_EQ(outcomes[i]->outputPath, dir.path() / ("a (" + std::to_string(i + 2) + ").webp"));
        }
    }
}

// A file the batch writes before it reaches a later entry is there for that entry, as in a run
// one file at a time; and a batch gives the same outcomes as such a run.
TEST(BatchTest, OutcomesEqualARunOneFileAtATime) {
    FakeCodec fake;
    *fake.maxDelayUs = 2000;
    const auto prepare = [](const fs::path& dir) {
        writeFile(dir / "a.png", fakeFile(3, 3));
        writeFile(dir / "b.bin", fakeFile(2, 2, 2));
        writeFile(dir / "text.txt", std::vector<uint8_t>{'h', 'i'});
        auto cut = fakeFile(4, 4);
        // Cutting the fake file to 20 bytes gives an input whose data ends early.
        cut.resize(20);
        writeFile(dir / "cut.bin", cut);
        return std::vector<fs::path>{dir / "a.png",    dir / "b.bin",   dir / "a.webp", dir / "text.txt",
                                     dir / "gone.png", dir / "cut.bin", dir / "a.png"};
    };
    TempDir one, many;
    const core::ConvertOps ops(fake.codec());
    std::vector<FileOutcome> expected;
    // `convertOne` is called in list order, so each conversion sees on disk every output the
    // earlier entries wrote. This is the reference the batch must match.
    for (const fs::path& p : prepare(one.path())) expected.push_back(ops.convertOne(p, {}));
    const auto outcomes = runBatch(prepare(many.path()), {}, {.jobs = 4}, fake.codec());
    ASSERT_EQ(outcomes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(outcomes[i]);
        // The same names, in the other folder.
        const auto relative = [](FileOutcome o, const fs::path& from) {
            o.inputPath = o.inputPath.lexically_relative(from);
            if (o.outputPath) o.outputPath = o.outputPath->lexically_relative(from);
            return o;
        };
        const FileOutcome got = relative(*outcomes[i], many.path());
        const FileOutcome want = relative(expected[i], one.path());
        EXPECT_EQ(got, want) << (got.error ? *got.error : "");
    }
    EXPECT_EQ(expected[2].outputPath, one.path() / "a_converted.webp");  // a.webp was written by the first entry
    // Comparing entry counts also catches a batch that left temporaries behind or wrote extra
    // outputs.
    EXPECT_EQ(snapshot(one.path()).size(), snapshot(many.path()).size());
}

// A result waiting for its turn to be named does not hold its worker: while the first file is
// still encoding, the other worker converts every later file.
TEST(BatchTest, AWaitingResultDoesNotHoldItsWorker) {
    // The slow file is 7×7 and the four fast ones are 3×3; the encoder wrapper tells them apart by
    // width.
    TempDir dir;
    std::vector<fs::path> paths{dir.path() / "slow.bin"};
    writeFile(paths[0], fakeFile(7, 7));
    for (const fs::path& p : fakeFiles(dir.path(), 4, "fast", 3, 3)) paths.push_back(p);
    FakeCodec fake;
    Codec codec = fake.codec();
    auto fastDone = std::make_shared<std::atomic<int>>(0);
    auto waitedInVain = std::make_shared<std::atomic<bool>>(false);
    // `inner` captures the fake encoder before `codec.encodeWebP` is replaced, so the wrapper
    // calls through to it rather than to itself.
    codec.encodeWebP = [inner = codec.encodeWebP, fastDone, waitedInVain](const img::Image& image, int threads) {
        if (image.width() == 7) {
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (*fastDone < 4 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            *waitedInVain = *fastDone < 4;
        }
        auto bytes = inner(image, threads);
        // The count goes up only after the inner encode returns, so it counts finished encodes,
        // not started ones.
        if (image.width() != 7) ++*fastDone;
        return bytes;
    };
    const auto outcomes = runBatch(paths, {}, {.jobs = 2}, codec);
    EXPECT_FALSE(*waitedInVain) << "the later files waited for the first one's name";
    for (size_t k = 0; k < paths.size(); ++k) {
        ASSERT_TRUE(outcomes[k] && outcomes[k]->ok);
        // `replace_extension` changes the path in place, hence the copy; no name is taken, so each
        // output is the input's name with .webp.
        EXPECT_EQ(outcomes[k]->outputPath, fs::path(paths[k]).replace_extension(".webp"));
    }
}

// A file that runs alone gets the threads the batch may use; while others run it gets what
// they leave free. The last file here starts its encode only once the others have ended.
// The image width tells the files apart.
TEST(BatchTest, AFileRunningAloneGetsTheFreeThreads) {
    TempDir dir;
    FakeCodec fake;
    auto threadsOf = std::make_shared<std::map<int, int>>();  // by image width
    auto mutex = std::make_shared<std::mutex>();
    auto ended = std::make_shared<std::atomic<int>>(0);
    Codec codec = fake.codec();
    auto lastStarted = std::make_shared<std::atomic<bool>>(false);
    // The 3×3 and 4×4 files wait in decode until the slow file has started, so all three are in
    // progress together. The slow file then waits until two `finished` events have fired. The
    // `!*lastStarted` test makes only the first decode of a 7-wide image wait.
    codec.decode = [inner = codec.decode, ended, lastStarted](std::span<const uint8_t> bytes) {
        auto image = inner(bytes);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        const auto waitFor = [&](auto ready) {
            while (!ready() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        // The slow file is converting while the others encode, and encodes once they have ended.
        if (image && image->width() == 7 && !*lastStarted) {
            *lastStarted = true;
            waitFor([&] { return *ended >= 2; });
        } else if (image && (image->width() == 3 || image->width() == 4)) {
            waitFor([&] { return bool(*lastStarted); });
        }
        return image;
    };
    codec.encodeWebP = [inner = codec.encodeWebP, threadsOf, mutex](const img::Image& image, int threads) {
        {
            std::lock_guard lock(*mutex);
            (*threadsOf)[image.width()] = threads;
        }
        return inner(image, threads);
    };

    // A 5×5 file matches neither branch of the decode wrapper, so it passes straight through.
    const fs::path alone = dir.path() / "alone.bin";
    writeFile(alone, fakeFile(5, 5));
    ASSERT_TRUE(runBatch({alone}, {}, {.jobs = 4}, codec)[0]->ok);
    // With one file and jobs = 4, the one encode is given all 4 threads.
    EXPECT_EQ((*threadsOf)[5], 4) << "a batch of one";

    std::vector<fs::path> paths{dir.path() / "a.bin", dir.path() / "b.bin", dir.path() / "last.bin"};
    writeFile(paths[0], fakeFile(3, 3));
    writeFile(paths[1], fakeFile(4, 4));
    writeFile(paths[2], fakeFile(7, 7));
    core::BatchEvents events;
    // `ended` counts only this second batch's files, because the first batch had no events. It is
    // what releases the slow file's wait.
    events.finished = [ended](size_t, const FileOutcome&) { ++*ended; };
    core::Batch batch(paths, {}, {.jobs = 3}, codec, events);
    batch.start();
    for (const auto& o : batch.wait()) ASSERT_TRUE(o && o->ok);
    // By the time the slow file encodes, the other two have ended, so it gets all 3 threads of the
    // batch.
    EXPECT_EQ((*threadsOf)[7], 3) << "the file still running at the end";
    for (const int w : {3, 4}) {
        EXPECT_GE((*threadsOf)[w], 1);
        EXPECT_LE((*threadsOf)[w], 2) << "a file running beside the slow one";
    }
}

TEST(BatchTest, EachFileReportsItsStartAndEndThenTheBatchItsEnd) {
    TempDir dir;
    const std::vector<fs::path> paths = fakeFiles(dir.path(), 8, "f", 3, 2);
    FakeCodec fake;
    *fake.maxDelayUs = 2000;
    *fake.awaitActive = 2;
    Recorder recorder;
    core::Batch batch(paths, {}, {.jobs = 3}, fake.codec(), recorder.events_());
    batch.start();
    const auto outcomes = batch.wait();
    // Eight files each report one start and one end, plus one "done": 2 × 8 + 1 = 17 entries.
    ASSERT_EQ(recorder.events.size(), 2 * paths.size() + 1);
    EXPECT_EQ(recorder.events.back(), "done");
    for (size_t k = 0; k < paths.size(); ++k) {
        // Gives the position of the first occurrence of `e`; a missing event yields the list's
        // size, so its start-before-end check fails.
        const auto at = [&](const std::string& e) {
            return std::find(recorder.events.begin(), recorder.events.end(), e) - recorder.events.begin();
        };
        EXPECT_LT(at("s" + std::to_string(k)), at("f" + std::to_string(k)));
        ASSERT_TRUE(outcomes[k] && outcomes[k]->ok);
    }
    EXPECT_GE(*fake.maxActive, 2) << "no two files ran at once";
}

TEST(BatchTest, MemoryBudgetKeepsBigFilesApartButLetsOneRunAlone) {
    TempDir dir;
    FakeCodec fake;
    *fake.maxDelayUs = 3000;
    *fake.awaitActive = 2;
    const Codec codec = fake.codec();
    const core::ConvertOps ops(codec);
    std::vector<fs::path> paths = fakeFiles(dir.path(), 6, "small", 60, 60);
    // To PNG: the fake's count of files at work needs no WebP check (a decode of its own).
    const ConvertOptions toPng{.mode = ConvertMode::fromWebp, .format = OutputFormat::png};
    // Estimates are taken for PNG output, the same options the batch runs with.
    const uint64_t small = ops.estimateMemory(fakeFile(60, 60), toPng);
    // The big file sits at index 3, between small files, so it must be kept apart from neighbours
    // on both sides.
    paths.insert(paths.begin() + 3, dir.path() / "big.bin");
    writeFile(paths[3], fakeFile(250, 250));
    const uint64_t big = ops.estimateMemory(fakeFile(250, 250), toPng);
    // Worked example: if small = 100, the budget is 250. Two small files (200) fit, three (300) do
    // not, and the big file exceeds the budget on its own.
    const uint64_t budget = small * 5 / 2;  // two small files, never three, never one with the big one
    ASSERT_GT(big, budget);

    core::Batch batch(paths, toPng, {.jobs = 4, .memoryBudget = budget}, codec);
    batch.start();
    const auto outcomes = batch.wait();
    for (const auto& o : outcomes) ASSERT_TRUE(o && o->ok);
    // The peak estimate equals the big file's estimate alone. So it ran even though it is over
    // budget, and nothing else was counted with it.
    EXPECT_EQ(batch.peakEstimate(), big);  // the big file ran, and ran alone
    EXPECT_LE(*fake.maxActive, 2);
    EXPECT_GE(*fake.maxActive, 2);
}

TEST(BatchTest, CancelStopsFilesInProgressAndStartsNoOther) {
    TempDir dir;
    const std::vector<fs::path> paths = fakeFiles(dir.path(), 6, "f", 3, 3);
    const auto before = snapshot(dir.path());
    FakeCodec fake;
    *fake.endlessEncode = true;
    Recorder recorder;
    core::Batch batch(paths, {}, {.jobs = 2}, fake.codec(), recorder.events_());
    batch.start();
    // A start event can come before the encode begins, so the second loop makes sure the cancel
    // lands while both encodes are running. That loop has no deadline.
    recorder.waitStarted(2);
    while (*fake.encodesStarted < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto cancelledAt = Clock::now();
    batch.cancel();
    const auto outcomes = batch.wait();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cancelledAt).count();
    EXPECT_LT(ms, 2000);
    ASSERT_EQ(outcomes.size(), paths.size());
    for (size_t k = 0; k < paths.size(); ++k) {
        SCOPED_TRACE(k);
        // With two workers and list order, the first two entries are the only ones started. They
        // end as cancelled with no output path; the rest must have no outcome at all.
        if (k < 2) {
            ASSERT_TRUE(outcomes[k]);
            EXPECT_EQ(outcomes[k]->reason, ConvertReason::cancelled);
            EXPECT_EQ(outcomes[k]->error, "cancelled");
            EXPECT_FALSE(outcomes[k]->outputPath);
        } else {
            EXPECT_FALSE(outcomes[k]) << "a file that never started has an outcome";
        }
    }
    EXPECT_EQ(recorder.events.back(), "done");
    // An unchanged snapshot shows that the cancelled encodes left neither an output nor a
    // temporary behind.
    EXPECT_EQ(snapshot(dir.path()), before);  // no output, no temporary
}

TEST(BatchTest, EmptyBatchEndsAtOnceAndDestroyingARunningBatchStopsIt) {
    Recorder empty;
    // An empty batch still sends exactly one event, "done", and `wait` returns an empty list.
    core::Batch none({}, {}, {}, Codec::standard(), empty.events_());
    none.start();
    EXPECT_TRUE(none.wait().empty());
    EXPECT_EQ(empty.events, std::vector<std::string>{"done"});

    TempDir dir;
    writeFile(dir.path() / "f.bin", fakeFile(3, 3));
    FakeCodec fake;
    *fake.endlessEncode = true;
    {
        core::Batch running({dir.path() / "f.bin"}, {}, {}, fake.codec());
        running.start();
        while (*fake.encodesStarted < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }  // the destructor cancels and joins
    // Only f.bin remains: the stopped encode wrote nothing.
    EXPECT_EQ(snapshot(dir.path()).size(), 1u);
}

TEST(BatchTest, WorkersFollowTheMachineAndTheFiles) {
    // Reading the pairs: a jobs value above zero is used, capped by the file count (8 jobs for 2
    // files gives 2). Zero means the hardware thread count, and never less than 1, since
    // `hardware_concurrency` may report 0.
    EXPECT_EQ(core::workerCount(3, 10), 3);
    EXPECT_EQ(core::workerCount(8, 2), 2);
    EXPECT_GE(core::workerCount(0, 100), 1);
    EXPECT_EQ(core::workerCount(0, 100), int(std::max(1u, std::thread::hardware_concurrency())));
    // 64 << 20 is 67,108,864 bytes, i.e. 64 MiB.
    EXPECT_GT(core::defaultMemoryBudget(), uint64_t{64} << 20);
}

}  // namespace

namespace {

// The largest file of the bench corpus, by pixels.
fs::path largestBenchFile() {
    // Files that `probeImage` cannot read are skipped. Because `most` starts at 0, an image with
    // zero pixels is never chosen. An empty result means nothing was found, and the test asserts
    // against that.
    fs::path best;
    int64_t most = 0;
    for (const auto& e : fs::directory_iterator(testing_support::benchCorpusDir())) {
        const auto size = img::probeImage(testing_support::readFile(e.path()));
        if (size && size->width * size->height * size->frames > most) {
            most = size->width * size->height * size->frames;
            best = e.path();
        }
    }
    return best;
}

// Cancel at several moments of the encode of the largest bench file: the batch ends within the
// bound with nothing written. The measured figures are printed and recorded.
TEST(BatchTest, CancelDuringTheEncodeOfTheLargestBenchFileIsPrompt) {
    const fs::path source = largestBenchFile();
    ASSERT_FALSE(source.empty());
    TempDir dir;
    // The copy goes into the temporary folder, so the outputs the encode might write land where
    // the snapshot can see them.
    fs::copy_file(source, dir.path() / source.filename());
    const auto before = snapshot(dir.path());
    auto encoding = std::make_shared<std::atomic<bool>>(false);
    Codec codec = Codec::standard();
    // The flag is set just before the real encode starts, so the delays below count from inside
    // the encode.
    codec.encodeWebP = [encoding](const img::Image& image, int threads) {
        *encoding = true;
        return img::encodeWebP(image, img::WebPEncodeOptions{threads});
    };
    int64_t worst = 0;
    std::string figures;
    // The cancel comes at the start of the encode, 400 ms in, and 1.5 s in. Each round builds a
    // fresh batch and resets the flag first.
    for (const int afterMs : {0, 400, 1500}) {
        SCOPED_TRACE(afterMs);
        *encoding = false;
        core::Batch batch({dir.path() / source.filename()}, {}, {}, codec);
        batch.start();
        while (!*encoding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        const auto cancelledAt = Clock::now();
        batch.cancel();
        const auto outcomes = batch.wait();
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - cancelledAt).count();
        ASSERT_TRUE(outcomes[0]);
        EXPECT_EQ(outcomes[0]->reason, ConvertReason::cancelled);
        EXPECT_EQ(snapshot(dir.path()), before);
        worst = std::max<int64_t>(worst, us);
        // Dividing the microseconds by 1000.0 prints milliseconds with a fraction, e.g. 1234 µs as
        // "1.234000 ms".
        figures += " " + std::to_string(afterMs) + " ms in: " + std::to_string(us / 1000.0) + " ms;";
    }
    std::cout << source.filename().string() << ": cancel to end of batch" << figures << std::endl;
    // The worst delay is stored as a test property, in microseconds, in an int.
    RecordProperty("worst_cancel_us", int(worst));
    EXPECT_LT(worst, 2'000'000) << "generous bound; the target is 500 ms";
}

}  // namespace
