// parallel.h -- a loop over independent items shared among threads that are
// created for the call and joined before it returns.
//
// No pool outlives the call, so a process forked after a threaded loop
// (parallel::mclapply, a multicore future) starts with no threads of ours
// and can run the same loop again.  The calling thread takes part in the
// work; it alone polls the host, and a stop request is passed to the
// others through an atomic flag checked between items.  Items are handed
// out in a fixed static partition (thread t takes items t, t + nt, ...),
// so which thread computes an item never changes a result that is computed
// item by item.
#ifndef VANDREL_UTIL_PARALLEL_H
#define VANDREL_UTIL_PARALLEL_H

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "util/host.h"

namespace vd {

// Threads used for a request of `requested` on `items` items: at least 1,
// at most the number of items and the hardware concurrency (1 when the
// hardware does not say).
inline int thread_count(long long requested, long long items) {
    long long hw = static_cast<long long>(std::thread::hardware_concurrency());
    if (hw < 1) hw = 1;
    long long nt = std::min(requested, std::min(items, hw));
    return nt < 1 ? 1 : static_cast<int>(nt);
}

// body(item, thread) for item in [0, items), thread in [0, nthreads) the
// index of the thread running it (for per-thread scratch).  nthreads comes
// from thread_count.  The host is polled by the calling thread about every
// 50 ms; on a stop request every thread finishes its current item, all are
// joined, and Interrupted is thrown.  body must not throw.  When a thread
// cannot be started its items are run by the calling thread.
template <class Body>
void parallel_for(long long items, int nthreads, const Host *host, Body body) {
    std::atomic<bool> stop{false};
    Poller poller(host);
    auto poll = [&]() {
        if (poller.stop_requested()) stop.store(true, std::memory_order_relaxed);
    };
    if (nthreads < 1) nthreads = 1;
    std::vector<std::thread> pool;
    std::vector<int> orphan;  // partitions whose thread could not start
    pool.reserve(static_cast<std::size_t>(nthreads - 1));
    for (int t = 1; t < nthreads; ++t) {
        try {
            pool.emplace_back([&, t]() {
                for (long long i = t; i < items; i += nthreads) {
                    if (stop.load(std::memory_order_relaxed)) return;
                    body(i, t);
                }
            });
        } catch (const std::system_error &) {
            orphan.push_back(t);
        }
    }
    for (long long i = 0; i < items; i += nthreads) {
        if (stop.load(std::memory_order_relaxed)) break;
        body(i, 0);
        poll();
    }
    for (int t : orphan)
        for (long long i = t; i < items; i += nthreads) {
            if (stop.load(std::memory_order_relaxed)) break;
            body(i, t);
            poll();
        }
    // equal shares: the others finish about when the calling thread does
    for (std::thread &th : pool) th.join();
    if (stop.load()) throw Interrupted();
}

}  // namespace vd

#endif  // VANDREL_UTIL_PARALLEL_H
