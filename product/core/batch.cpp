#include "product/core/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <variant>

#include "image/util/stop.h"
#include "product/core/convert_ops.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace pelloran::core {

namespace fs = std::filesystem;

int workerCount(int jobs, size_t files) {
    size_t n = jobs >= 1 ? size_t(jobs) : size_t(std::thread::hardware_concurrency());
    n = std::min(std::max<size_t>(n, 1), std::max<size_t>(files, 1));
    return int(std::min<size_t>(n, 1024));
}

uint64_t defaultMemoryBudget() {
    uint64_t physical = 0;
#ifdef _WIN32
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) physical = status.ullTotalPhys;
#else
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) physical = uint64_t(pages) * uint64_t(pageSize);
#endif
    return physical > 0 ? physical / 2 : uint64_t{1} << 30;
}

namespace {

// Lets indices through in list order: index k is next once every index below it has passed.
struct OrderedGate {
    std::vector<char> passed;
    size_t next = 0;

    void pass(size_t k) {
        if (k >= passed.size() || passed[k]) return;
        passed[k] = 1;
        while (next < passed.size() && passed[next]) ++next;
    }
};

}  // namespace

struct Batch::Shared {
    std::vector<fs::path> paths;
    ConvertOptions options;
    uint64_t budget = 0;
    int jobs = 1;
    int machine = 1;  // threads the batch may use in all: the jobs asked for, before the file count
    ConvertOps ops;
    BatchEvents events;

    std::stop_source stop;
    std::vector<std::jthread> workers;
    std::atomic<size_t> next{0};
    std::atomic<int> live{0};
    std::atomic<int> converting{0};  // files between the start of their conversion and its result
    bool started = false;

    std::mutex mutex;
    std::condition_variable_any changed;
    std::vector<std::optional<FileOutcome>> outcomes;
    OrderedGate memoryGate;  // before decoding
    OrderedGate nameGate;    // before claiming a name; passed when the file ends
    uint64_t used = 0;
    uint64_t peak = 0;
    // Results waiting for their turn to take a name, with the memory they hold; their workers
    // have gone on. Whoever lets the next file through the name gate names them, one at a time.
    struct Parked {
        PreparedFile file;
        uint64_t reserved = 0;
    };
    std::map<size_t, Parked> parked;
    bool naming = false;

    Shared(std::vector<fs::path> p, ConvertOptions o, const EngineOptions& e, Codec codec, BatchEvents ev)
        : paths(std::move(p)),
          options(o),
          budget(e.memoryBudget > 0 ? e.memoryBudget : defaultMemoryBudget()),
          jobs(workerCount(e.jobs, paths.size())),
          machine(workerCount(e.jobs, SIZE_MAX)),
          ops(std::move(codec)),
          events(std::move(ev)),
          outcomes(paths.size()) {
        memoryGate.passed.assign(paths.size(), 0);
        nameGate.passed.assign(paths.size(), 0);
    }

    template <class Ready>
    void waitFor(std::unique_lock<std::mutex>& lock, Ready ready) {
        if (!changed.wait(lock, stop.get_token(), ready)) throw img::Cancelled();
    }

    // Reserves `estimate` bytes for file k once the files before it have their share and the
    // budget holds it (or nothing else runs).
    void reserve(size_t k, uint64_t estimate) {
        std::unique_lock lock(mutex);
        waitFor(lock,
                [&] { return memoryGate.next == k && (used == 0 || (used <= budget && estimate <= budget - used)); });
        used += estimate;
        peak = std::max(peak, used);
        memoryGate.pass(k);
        changed.notify_all();
    }

    void release(uint64_t bytes) {
        if (bytes == 0) return;
        std::lock_guard lock(mutex);
        used -= std::min(bytes, used);
        changed.notify_all();
    }

    void waitForNameTurn(size_t k) {
        std::unique_lock lock(mutex);
        waitFor(lock, [&] { return nameGate.next == k; });
    }

    // File k is over: its memory goes back and both gates let the next file through.
    void finish(size_t k, uint64_t reserved, FileOutcome outcome) {
        {
            std::lock_guard lock(mutex);
            used -= std::min(reserved, used);
            memoryGate.pass(k);
            nameGate.pass(k);
            outcomes[k] = outcome;
            changed.notify_all();
        }
        if (events.finished) events.finished(k, outcome);
    }

    void convert(size_t k) {
        uint64_t reserved = 0;
        bool myTurn = false;
        FileHooks hooks;
        hooks.beforeDecode = [&](uint64_t estimate) {
            reserve(k, estimate);
            reserved = estimate;
        };
        hooks.afterEncode = [&](uint64_t resultBytes) {
            if (resultBytes >= reserved) return;
            release(reserved - resultBytes);
            reserved = resultBytes;
        };
        hooks.beforeClaim = [&] {  // only for a missing input: see FileHooks
            if (myTurn) return;
            waitForNameTurn(k);
            myTurn = true;
        };
        // A file that has the machine to itself (a batch of one, the last files of a batch) gets
        // the threads the other files leave free.
        hooks.encodeThreads = [&] { return std::max(1, machine - (converting.load() - 1)); };
        auto prepared = [&] {
            ++converting;
            struct Done {
                std::atomic<int>& count;
                ~Done() { --count; }
            } done{converting};
            return ops.prepare(paths[k], options, hooks);
        }();
        if (auto* outcome = std::get_if<FileOutcome>(&prepared)) {
            finish(k, reserved, std::move(*outcome));
        } else {
            std::lock_guard lock(mutex);
            parked.emplace(k, Parked{std::move(std::get<PreparedFile>(prepared)), reserved});
        }
        nameParked();
    }

    // Names the parked results whose turn has come, in list order; one thread at a time.
    void nameParked() {
        std::unique_lock lock(mutex);
        if (naming) return;  // the thread at it takes what was parked meanwhile
        naming = true;
        for (auto it = parked.find(nameGate.next); it != parked.end(); it = parked.find(nameGate.next)) {
            const size_t k = it->first;
            Parked p = std::move(it->second);
            parked.erase(it);
            lock.unlock();
            // After a cancel nothing more is written: the temporary goes with `p`.
            FileOutcome outcome = stop.stop_requested()
                                      ? FileOutcome{.inputPath = p.file.inputPath,
                                                    .error = std::string(toName(ConvertReason::cancelled)),
                                                    .reason = ConvertReason::cancelled}
                                      : ConvertOps::claim(p.file);
            p.file.pending.reset();
            finish(k, p.reserved, std::move(outcome));
            lock.lock();
        }
        naming = false;
    }

    void work() {
        img::StopScope scope(stop.get_token());
        while (!stop.stop_requested()) {
            const size_t k = next.fetch_add(1);
            if (k >= paths.size()) break;
            if (events.started) events.started(k);
            convert(k);
        }
        if (live.fetch_sub(1) == 1 && events.done) events.done();
    }
};

Batch::Batch(std::vector<fs::path> paths, ConvertOptions options, EngineOptions engine, Codec codec, BatchEvents events)
    : shared_(std::make_shared<Shared>(std::move(paths), options, engine, std::move(codec), std::move(events))) {}

Batch::~Batch() {
    cancel();
    wait();
}

void Batch::start() {
    Shared& s = *shared_;
    if (s.started) return;
    s.started = true;
    if (s.paths.empty()) {
        if (s.events.done) s.events.done();
        return;
    }
    s.live = s.jobs;
    s.workers.reserve(size_t(s.jobs));
    for (int i = 0; i < s.jobs; ++i) {
        try {
            s.workers.emplace_back([&s] { s.work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for still finish the batch; none at all is the caller's to handle.
            const int missing = s.jobs - i;
            if (i == 0) {
                s.live = 0;
                throw;
            }
            if (s.live.fetch_sub(missing) == missing && s.events.done) s.events.done();
            return;
        }
    }
}

void Batch::cancel() { shared_->stop.request_stop(); }

bool Batch::cancelled() const { return shared_->stop.stop_requested(); }

std::vector<std::optional<FileOutcome>> Batch::wait() {
    Shared& s = *shared_;
    for (std::jthread& worker : s.workers)
        if (worker.joinable()) worker.join();
    std::lock_guard lock(s.mutex);
    return s.outcomes;
}

uint64_t Batch::peakEstimate() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->peak;
}

}  // namespace pelloran::core
