/*
 * Runs tasks on a fixed set of threads, taking them in the order they were queued. spawn puts a
 * task in a deque under one mutex and wakes a worker, which runs it with the mutex released.
 * shutdown sets a flag that ends the worker loops and refuses later tasks, drops what still waits
 * and joins the threads, so a task already running finishes first.
 */
#include "fw/tasks.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace fw {

struct TaskPool::Impl {
    std::string name;
    std::mutex mu;
    std::condition_variable wake;
    std::deque<Task> queue;
    bool stopping = false;
    std::vector<std::thread> workers;

    void work() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mu);
                wake.wait(lock, [&] { return stopping || !queue.empty(); });
                // Tested before the queue is touched, so tasks still waiting at a stop are not
                // run.
                if (stopping) return;
                task = std::move(queue.front());
                queue.pop_front();
            }
            // An exception leaving a thread's function would end the process.
            try {
                task();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "fw: a task of the %s pool failed: %s\n", name.c_str(),
                             e.what());
            } catch (...) {
                std::fprintf(stderr, "fw: a task of the %s pool failed\n", name.c_str());
            }
            // The task's captures (a Responder, say) go here, on the worker.
        }
    }
};

namespace {
thread_local const void* t_pool = nullptr;
}

TaskPool::TaskPool(std::string name, std::size_t threads) : impl_(std::make_unique<Impl>()) {
    impl_->name = std::move(name);
    if (threads == 0) threads = 1;
    for (std::size_t i = 0; i < threads; ++i) {
        impl_->workers.emplace_back([impl = impl_.get(), i] {
            t_pool = impl;
            // Linux takes at most 15 bytes plus the terminator and refuses longer names:
            // "background-tasks-1" is cut to "background-task".
            std::string thread_name = (impl->name + "-" + std::to_string(i + 1)).substr(0, 15);
            pthread_setname_np(pthread_self(), thread_name.c_str());
            impl->work();
        });
    }
}

TaskPool::~TaskPool() { shutdown(); }

bool TaskPool::spawn(Task task) {
    {
        std::lock_guard lock(impl_->mu);
        if (impl_->stopping) return false;
        impl_->queue.push_back(std::move(task));
    }
    impl_->wake.notify_one();
    return true;
}

void TaskPool::shutdown() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(impl_->mu);
        // The destructor's call after an explicit shutdown ends here.
        if (impl_->stopping && impl_->workers.empty()) return;
        impl_->stopping = true;
        dropped.swap(impl_->queue);
    }
    impl_->wake.notify_all();
    // Destroyed outside the lock: a dropped task's captures may answer a call or spawn.
    dropped.clear();
    for (auto& w : impl_->workers)
        if (w.joinable()) w.join();
    impl_->workers.clear();
}

std::size_t TaskPool::size() const {
    std::lock_guard lock(impl_->mu);
    return impl_->workers.size();
}

// t_pool is per thread, so a worker of another pool gets false.
bool TaskPool::on_worker() const { return t_pool == impl_.get(); }

}  // namespace fw
