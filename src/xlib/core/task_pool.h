#pragma once
// A fixed set of worker threads that run submitted tasks, each exactly once,
// in the order they were submitted (one worker: one after another).
//
// Threads: never more than asked for; fewer when the system cannot make one,
// down to none. Without workers (asked for 0, or none could be made) every
// task runs on the submitting thread, inside submit().
//
// Exceptions: an exception that leaves a task is kept, and the other tasks
// still run. wait() re-raises, on the waiting thread, the first exception
// kept since the last wait, once.
//
// Lifetime: the destructor drops the tasks not started yet, lets the running
// ones finish and joins every worker, also when the owner is left by an
// exception. Whatever a task refers to must therefore be declared before the
// pool, so that it outlives the workers.
//
// Tasks may submit more tasks; a task must never wait on its own pool.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class xTaskPool {
public:
    explicit xTaskPool(unsigned threads);
    ~xTaskPool();
    xTaskPool(const xTaskPool&) = delete;
    xTaskPool& operator=(const xTaskPool&) = delete;

    // The workers running; 0 when tasks run on the submitting thread.
    unsigned threadCount() const { return unsigned(workers_.size()); }

    // The threads to ask for work that keeps processors busy: `asked`, or
    // for 0 one per hardware thread (1 where the system does not tell).
    static unsigned threadsFor(unsigned asked);

    // Queues `task` for a worker, or runs it at once without workers. Throws
    // only when the task cannot be queued (std::bad_alloc); it then never runs.
    void submit(std::function<void()> task);

    // Waits until every submitted task has run, then re-raises the first
    // exception kept, if any.
    void wait();
    // The same, giving up after `timeout`: false (and nothing re-raised)
    // while tasks are still queued or running.
    bool waitFor(std::chrono::milliseconds timeout);

private:
    void work();
    void run(std::function<void()>& task);
    void raiseKept(std::unique_lock<std::mutex>& lock);
    bool idle() const { return queue_.empty() && running_ == 0; }

    std::mutex mutex_;
    std::condition_variable queued_;  // a task was queued, or the pool stops
    std::condition_variable idle_;    // no task is queued or running
    std::deque<std::function<void()>> queue_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::exception_ptr kept_;
    std::vector<std::thread> workers_;
};
