// A batch: every listed file converted on a pool of worker threads, each result written as a
// new file beside its input, one outcome per file reported as soon as the file ends.
//
// - Files are taken in list order by `jobs` workers.
// - A memory budget keeps big files from running out of memory together: before decoding, a
//   file waits while the estimates of the running files plus its own exceed the budget (a file
//   always runs when nothing else does). Files pass this gate in list order.
// - Output names are claimed in list order, so every file gets exactly the name a run one file
//   at a time gives it, whatever the timing. A result that waits for its turn sits on disk under
//   a temporary name while its worker goes on with the next file.
// - cancel() stops the batch: files not started get no outcome; files in progress stop at the
//   codecs' next stop check and end as cancelled, with nothing written and no temporary left;
//   outputs already written stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "product/core/codec.h"
#include "product/core/convert_types.h"

namespace pelloran::core {

struct EngineOptions {
    int jobs = 0;               // workers; below 1: one per hardware thread
    uint64_t memoryBudget = 0;  // bytes; 0: half of the physical memory
};

// Called on worker threads, possibly at the same time; they must not destroy the Batch.
struct BatchEvents {
    std::function<void(size_t index)> started;
    std::function<void(size_t index, const FileOutcome& outcome)> finished;
    // Once, after the last file has ended (or the batch has stopped); nothing follows it.
    std::function<void()> done;
};

// Threads the pool uses for `jobs` (below 1: the hardware's, at least 1) and `files` files.
int workerCount(int jobs, size_t files);
// Half of the physical memory; 1 GiB when it cannot be read.
uint64_t defaultMemoryBudget();

class Batch {
public:
    Batch(std::vector<std::filesystem::path> paths, ConvertOptions options, EngineOptions engine = {},
          Codec codec = Codec::standard(), BatchEvents events = {});
    // Cancels a batch that still runs and waits for its workers.
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Starts the workers; once.
    void start();
    // Requests the stop; returns at once.
    void cancel();
    bool cancelled() const;
    // Waits for the workers to end. One entry per path, in list order; absent for a file that
    // was never started.
    std::vector<std::optional<FileOutcome>> wait();

    // The largest sum of estimates that ran at once (for tests and benchmarks).
    uint64_t peakEstimate() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace pelloran::core
