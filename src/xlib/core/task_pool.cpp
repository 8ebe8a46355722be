#include "core/task_pool.h"

#include <algorithm>
#include <utility>

xTaskPool::xTaskPool(unsigned threads) {
    // Reserved first, so that adding a worker never moves (or fails to move)
    // the threads already running.
    try {
        workers_.reserve(threads);
    } catch (...) {
        return;  // no workers: tasks run on the submitting thread
    }
    for (unsigned i = 0; i < threads; ++i) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (...) {
            break;  // the system makes no more threads; those made do the work
        }
    }
}

unsigned xTaskPool::threadsFor(unsigned asked) {
    return asked ? asked : std::max(1u, std::thread::hardware_concurrency());
}

xTaskPool::~xTaskPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    queued_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void xTaskPool::submit(std::function<void()> task) {
    if (workers_.empty()) {
        run(task);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(task));
    }
    queued_.notify_one();
}

void xTaskPool::run(std::function<void()>& task) {
    try {
        task();
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!kept_) kept_ = std::current_exception();
    }
}

void xTaskPool::work() {
    for (;;) {
        {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                task = std::move(queue_.front());
                queue_.pop_front();
                ++running_;
            }
            run(task);
            // The task and what it holds are gone before a waiter may go on.
        }
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        if (idle()) idle_.notify_all();
    }
}

void xTaskPool::raiseKept(std::unique_lock<std::mutex>& lock) {
    std::exception_ptr kept = std::move(kept_);
    kept_ = nullptr;
    lock.unlock();
    if (kept) std::rethrow_exception(kept);
}

void xTaskPool::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return idle(); });
    raiseKept(lock);
}

bool xTaskPool::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!idle_.wait_for(lock, timeout, [this] { return idle(); })) return false;
    raiseKept(lock);
    return true;
}
