// The task pool: every task runs once on a bounded number of threads,
// exceptions come back to the waiting thread, and no thread outlives the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/task_pool.h"
#include "drop_signal.h"

namespace {

TEST(TaskPool, EveryTaskRunsOnceOnAtMostTheThreadsAskedFor) {
    const struct {
        unsigned threads;
        std::size_t tasks;
    } cases[] = {{0, 0}, {0, 7}, {1, 50}, {3, 0}, {3, 500}, {8, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.tasks) + " tasks");
        // Sized once here, since atomics cannot be moved and the vector could not grow later.
        std::vector<std::atomic<int>> runs(c.tasks);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        // Declared last, so that it is destroyed first: its threads are gone before the vector,
        // mutex and set that the tasks use.
        xTaskPool pool(c.threads);
        EXPECT_LE(pool.threadCount(), c.threads);
        for (std::size_t i = 0; i < c.tasks; ++i) {
            // i is captured by value because the loop goes on changing it while the task waits in
            // the queue.
            pool.submit([&, i] {
                ++runs[i];
                std::lock_guard<std::mutex> lock(mutex);
                threads.insert(std::this_thread::get_id());
            });
        }
        pool.wait();
        for (std::size_t i = 0; i < c.tasks; ++i) EXPECT_EQ(runs[i], 1) << "task " << i;
        // With no workers the caller's own id is recorded, hence at least 1. The set is read
        // without the mutex because wait has returned and no task is left.
        EXPECT_LE(threads.size(), std::max(1u, pool.threadCount()));
        // Without workers the tasks ran on this thread, inside submit.
        const std::thread::id caller = std::this_thread::get_id();
        if (pool.threadCount() == 0) {
            EXPECT_TRUE(c.tasks == 0 || threads == std::set<std::thread::id>{caller});
        } else {
            EXPECT_EQ(threads.count(caller), 0u);
        }
    }
}

TEST(TaskPool, PoolOfOneRunsTasksInOrderOnOneOtherThread) {
    std::vector<int> order;
    std::set<std::thread::id> threads;
    xTaskPool pool(1);
    ASSERT_EQ(pool.threadCount(), 1u);
    for (int i = 0; i < 100; ++i) {
        pool.submit([&, i] {
            order.push_back(i);  // one worker: no other task runs meanwhile
            threads.insert(std::this_thread::get_id());
        });
    }
    pool.wait();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[std::size_t(i)], i);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(TaskPool, ExceptionsComeBackOnceToTheWaitingThreadAndOtherTasksStillRun) {
    // Asking for 0 runs the tasks inside submit, 1 runs them in order, and 3 lets them overlap.
    for (unsigned threads : {0u, 1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::atomic<int> ran{0};
        xTaskPool pool(threads);
        for (int i = 0; i < 20; ++i) {
            // With no workers this throws inside submit, which must keep the exception for wait;
            // if it escaped, the test would end here.
            pool.submit([&, i] {
                if (i == 5) throw std::runtime_error("task 5");
                if (i == 12) throw std::bad_alloc();
                ++ran;
            });
        }
        std::string raised;
        try {
            pool.wait();
        } catch (const std::exception& e) {
            raised = e.what();
        }
        EXPECT_EQ(ran, 18);
        // One thread or none: the tasks ran in order, so task 5 threw first.
        if (pool.threadCount() <= 1)
            EXPECT_EQ(raised, "task 5");
        else
            EXPECT_FALSE(raised.empty());
        EXPECT_NO_THROW(pool.wait());  // re-raised once

        pool.submit([] { throw std::logic_error("later"); });
        EXPECT_THROW(pool.wait(), std::logic_error);
    }
}

TEST(TaskPool, WaitForGivesUpWhileATaskRuns) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    xTaskPool pool(2);
    // Without a worker the task would run inside submit and block there for good, since release is
    // set further down.
    ASSERT_GT(pool.threadCount(), 0u);
    pool.submit([released] { released.wait(); });
    // EXPECT and not ASSERT: returning here would destroy the pool while its task still waits for
    // release.
    EXPECT_FALSE(pool.waitFor(std::chrono::milliseconds(20)));
    release.set_value();
    EXPECT_TRUE(pool.waitFor(std::chrono::seconds(30)));
}

TEST(TaskPool, DestructorLetsTheRunningTaskFinishDropsTheRestAndJoins) {
    for (bool leaveByException : {false, true}) {
        SCOPED_TRACE(leaveByException ? "left by an exception" : "left normally");
        std::atomic<int> finished{0}, others{0};
        std::promise<void> started;
        // Declared before the pool: the running task waits for it until the
        // pool has dropped the queued tasks.
        testsupport::DropSignal signal;
        try {
            xTaskPool pool(1);
            ASSERT_EQ(pool.threadCount(), 1u);
            pool.submit([&, dropped = signal.dropped()] {
                started.set_value();
                dropped.wait_for(std::chrono::seconds(60));  // a pool that never drops them fails, not hangs
                ++finished;
            });
            // A kept exception that nobody waits for goes with the pool.
            pool.submit([token = signal.token()] { throw std::runtime_error("never waited for"); });
            for (int i = 0; i < 20; ++i) pool.submit([&, token = signal.token()] { ++others; });
            signal.release();
            started.get_future().wait();
            if (leaveByException) throw std::runtime_error("leaving");
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "leaving");
        }
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(others, 0);
    }
}

}  // namespace
