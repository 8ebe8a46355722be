#pragma once
// Tasks run on a task pool of its own, their results taken back one by one in
// the order the tasks were submitted, with a bound on how far the work runs
// ahead of the taking.
//
// Bound: at most resultsInFlight() tasks are submitted and not taken yet
// (full() says when); the caller takes the oldest before it submits more.
// Without workers (threads of 0 or 1, or none could be made) the bound is
// one: each task runs on the calling thread inside submit(), just before its
// result is taken.
//
// Failures: an exception that leaves a task is kept with its result's place
// and re-raised by take() on the taking thread, after every result before it.
// When the owner leaves (a failure by result, or that exception going up),
// the tasks not begun are dropped and the running ones finish before the
// workers are joined; whatever the tasks refer to must therefore be declared
// before the xOrderedWork.
//
// One thread submits and takes; the tasks run on the workers.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "core/task_pool.h"

template <typename Result>
class xOrderedWork {
public:
    using Clock = std::chrono::steady_clock;

    // `threads` workers, each with `resultsPerThread` results in flight.
    xOrderedWork(unsigned threads, std::size_t resultsPerThread)
        : pool_(threads > 1 ? threads : 0),
          limit_(std::max<std::size_t>(1, std::size_t(pool_.threadCount()) * resultsPerThread)) {}
    xOrderedWork(const xOrderedWork&) = delete;
    xOrderedWork& operator=(const xOrderedWork&) = delete;

    std::size_t resultsInFlight() const { return limit_; }
    bool full() const { return pending() >= limit_; }
    bool empty() const { return pending() == 0; }

    // Runs `task` on a worker, or at once without workers. Throws only when
    // it cannot be queued (std::bad_alloc); it then never runs.
    void submit(std::function<Result()> task) {
        Slot* slot = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot = &slots_.emplace_back();
        }
        try {
            pool_.submit([this, slot, task = std::move(task)] { run(*slot, task); });
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            slots_.pop_back();
            throw;
        }
    }

    // The result of the oldest task not taken yet, waiting for it; there
    // must be one (!empty()).
    Result take() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return slots_.front().done; });
        return takeFront(lock);
    }
    // The same, or none when it is not ready at `deadline`.
    std::optional<Result> takeUntil(Clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!done_.wait_until(lock, deadline, [this] { return slots_.front().done; })) return std::nullopt;
        return takeFront(lock);
    }

private:
    struct Slot {
        std::optional<Result> result;
        std::exception_ptr failure;
        bool done = false;
    };

    std::size_t pending() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return slots_.size();
    }

    void run(Slot& slot, const std::function<Result()>& task) {
        std::optional<Result> result;
        std::exception_ptr failure;
        try {
            result.emplace(task());
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.result = std::move(result);
            slot.failure = failure;
            slot.done = true;
        }
        done_.notify_all();
    }

    Result takeFront(std::unique_lock<std::mutex>& lock) {
        Slot slot = std::move(slots_.front());
        slots_.pop_front();
        lock.unlock();
        if (slot.failure) std::rethrow_exception(slot.failure);
        return std::move(*slot.result);
    }

    mutable std::mutex mutex_;
    std::condition_variable done_;  // a task has ended
    // One per task submitted and not taken, oldest first; a deque keeps each
    // in place while the ones behind it come and the ones before it go.
    std::deque<Slot> slots_;
    // After the slots, the mutex and the condition variable, so that its
    // workers are joined before those go.
    xTaskPool pool_;
    std::size_t limit_;
};
