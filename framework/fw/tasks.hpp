// Work off the main thread: fixed-size pools of worker threads.
//
// The application keeps two pools (fw/application.hpp): the async pool, where command tasks
// run, and a separate blocking pool for jobs that wait on files, locks or the network, so a
// slow job never holds up the command tasks. A task can wait for a job's result with
// `Job::join`. Tasks never run on the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "fw/result.hpp"

namespace fw {

// A move-only closure run once: it may own move-only values (a Responder, a whole call).
class Task {
public:
    Task() = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Task> &&
                                                std::is_invocable_v<std::decay_t<F>&>>>
    Task(F&& f) : impl_(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(f))) {}

    Task(Task&&) noexcept = default;
    Task& operator=(Task&&) noexcept = default;

    void operator()() { impl_->call(); }
    explicit operator bool() const { return impl_ != nullptr; }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual void call() = 0;
    };
    template <class F>
    struct Model final : Concept {
        explicit Model(F&& f) : fn(std::move(f)) {}
        explicit Model(const F& f) : fn(f) {}
        void call() override { fn(); }
        F fn;
    };
    std::unique_ptr<Concept> impl_;
};

// The error texts of a job that did not give a value.
inline constexpr const char* kJobDroppedError = "the job was dropped before it ran";

// The result of a job on a pool. `join` waits for it; a job that threw gives an error with
// the exception's text ("the job failed: ..."), and a job that never ran (its pool stopped
// first) gives kJobDroppedError. Move-only; join once.
template <class T>
class Job {
public:
    Job() = default;
    explicit Job(std::future<T> future) : future_(std::move(future)) {}

    bool valid() const { return future_.valid(); }
    // True once the job has finished (or was dropped).
    bool ready() const {
        return future_.valid() &&
               future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    Result<T> join() {
        if (!future_.valid()) return err("the job was already joined");
        try {
            if constexpr (std::is_void_v<T>) {
                future_.get();
                return {};
            } else {
                return future_.get();
            }
        } catch (const std::future_error&) {
            return err(kJobDroppedError);
        } catch (const std::exception& e) {
            return err(std::string("the job failed: ") + e.what());
        } catch (...) {
            return err("the job failed");
        }
    }

private:
    std::future<T> future_;
};

class TaskPool {
public:
    // Starts `threads` workers (at least one), named NAME-1, NAME-2, ... (at most 15
    // characters in all are kept by the system).
    TaskPool(std::string name, std::size_t threads);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues a task. Tasks start in the order queued, on whichever worker is free. A task
    // that throws is reported on standard error and the worker goes on. Returns false,
    // dropping the task, once the pool has stopped. Thread-safe.
    bool spawn(Task task);

    // Runs fn on the pool and gives its result as a Job. Thread-safe.
    template <class F>
    auto submit(F&& fn) -> Job<std::invoke_result_t<std::decay_t<F>&>> {
        using R = std::invoke_result_t<std::decay_t<F>&>;
        std::packaged_task<R()> task(std::forward<F>(fn));
        Job<R> job(task.get_future());
        // When the pool has stopped the task is dropped unrun and the job reports that.
        spawn([task = std::move(task)]() mutable { task(); });
        return job;
    }

    // Stops taking tasks, drops the ones still queued (destroying them unrun) and waits for
    // the running ones. Called by the destructor; later calls do nothing. Never call it from
    // one of the pool's own workers.
    void shutdown();

    std::size_t size() const;
    // True on one of this pool's workers.
    bool on_worker() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fw
