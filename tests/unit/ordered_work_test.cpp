// Ordered work: results come back in the order the tasks were submitted,
// no task starts more than the bound ahead of the one taken next, and an
// exception comes back in its task's place.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ordered_work.h"
#include "drop_signal.h"

namespace {

// Submits `tasks` tasks as the bound allows and takes every result, the way
// a writer would: the later a task, the sooner it ends.
TEST(OrderedWork, ResultsComeInOrderAndNoTaskStartsBeyondTheBound) {
    const struct {
        unsigned threads;
        std::size_t perThread;
    } cases[] = {{0, 2}, {1, 2}, {2, 1}, {3, 2}};
    const int tasks = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.perThread) + " per thread");
        std::atomic<int> taken{0};
        std::mutex mutex;
        int furthestAhead = 0;  // the most a task started ahead of the one taken next
        std::set<std::thread::id> threads;
        xOrderedWork<int> work(c.threads, c.perThread);
        const std::size_t bound = c.threads > 1 ? c.threads * c.perThread : 1;
        EXPECT_EQ(work.resultsInFlight(), bound);
        std::vector<int> results;
        int submitted = 0;
        while (results.size() < std::size_t(tasks)) {
            for (; submitted < tasks && !work.full(); ++submitted) {
                work.submit([&, submitted] {
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        furthestAhead = std::max(furthestAhead, submitted - taken);
                        threads.insert(std::this_thread::get_id());
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(50 * (submitted % 7 == 0 ? 40 : 1)));
                    return submitted * 3;
                });
            }
            results.push_back(work.take());
            ++taken;
        }
        EXPECT_TRUE(work.empty());
        for (int i = 0; i < tasks; ++i) EXPECT_EQ(results[std::size_t(i)], i * 3);
        EXPECT_LT(furthestAhead, int(bound));
        // Without workers each task ran on this thread, inside submit.
        if (c.threads <= 1) {
            EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        }
    }
}

TEST(OrderedWork, ExceptionComesBackInItsTaskPlace) {
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        xOrderedWork<std::string> work(threads, 2);
        std::vector<std::string> results;
        std::string failure;
        try {
            for (int submitted = 0;;) {
                for (; submitted < 6 && !work.full(); ++submitted) {
                    work.submit([submitted] {
                        if (submitted == 1) throw std::runtime_error("task 1 failed");
                        return "result " + std::to_string(submitted);
                    });
                }
                if (work.empty()) break;
                results.push_back(work.take());
            }
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        EXPECT_EQ(results, std::vector<std::string>{"result 0"});
        EXPECT_EQ(failure, "task 1 failed");
    }
}

// Leaving with tasks queued and running drops the queued ones and waits for
// the running ones, which still use what was declared before the work.
TEST(OrderedWork, LeavingWithTasksInFlightWaitsForTheRunningOnes) {
    std::atomic<int> started{0}, finished{0};
    {
        std::vector<int> used(8, 0);
        // The first task on each worker waits until the work has dropped
        // the ones queued behind them, which carry the signal's tokens.
        testsupport::DropSignal signal;
        xOrderedWork<int> work(2, 4);
        ASSERT_EQ(work.resultsInFlight(), used.size());
        for (std::size_t i = 0; i < work.resultsInFlight(); ++i) {
            std::shared_ptr<void> token = i >= 2 ? signal.token() : nullptr;
            work.submit([&, i, token, dropped = signal.dropped()] {
                ++started;
                dropped.wait_for(std::chrono::seconds(60));  // a pool that never drops them fails, not hangs
                used[i] = 1;
                ++finished;
                return int(i);
            });
        }
        signal.release();
        while (started < 2) std::this_thread::yield();
    }
    EXPECT_EQ(started, 2);
    EXPECT_EQ(finished, 2);
}

}  // namespace
