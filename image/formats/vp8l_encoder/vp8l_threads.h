// Fan-out of independent pieces of one encode over a few threads owned by the call. Every
// piece writes only its own part of the results, so the output does not depend on how the
// pieces fall to the threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "image/util/stop.h"

namespace img::vp8l_detail {

// Runs body(k) for every k in [0, count) on the calling thread and up to threads - 1 more, each
// taking the next piece when done with one. The helpers poll the caller's stop token. After a
// piece throws no further piece starts, and the first exception is rethrown here once every
// thread has finished. A machine that refuses a thread gets the work done by fewer.
template <typename Body>
void parallelFor(int threads, int count, const Body& body) {
    const int helpers = std::min(threads, count) - 1;
    if (helpers <= 0) {
        for (int k = 0; k < count; ++k) body(k);
        return;
    }
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    const auto work = [&] {
        try {
            for (int k; !failed.load(std::memory_order_relaxed) && (k = next.fetch_add(1)) < count;) body(k);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(errorMutex);
            if (!error) error = std::current_exception();
            failed.store(true, std::memory_order_relaxed);
        }
    };
    {
        const std::stop_token token = currentStopToken();
        std::vector<std::jthread> pool;
        pool.reserve(static_cast<size_t>(helpers));
        for (int t = 0; t < helpers; ++t) {
            try {
                pool.emplace_back([&work, token] {
                    const StopScope scope(token);
                    work();
                });
            } catch (const std::system_error&) {
                break;
            }
        }
        work();
    }
    if (error) std::rethrow_exception(error);
}

// Threads for a stage over an image of `pixels`: below half a million the stages after the match
// search finish sooner on one thread, since a second one costs more than it saves (its start,
// and the tables of its own faulted in fresh).
inline int threadsForStage(size_t pixels, int threads) { return pixels < (size_t{1} << 19) ? 1 : threads; }

// Splits [0, count) into `pieces` ranges of nearly equal size; range k is [begin(k), begin(k + 1)).
struct EvenSplit {
    size_t count;
    int pieces;
    size_t begin(int k) const { return count * static_cast<size_t>(k) / static_cast<size_t>(pieces); }
};

}  // namespace img::vp8l_detail
