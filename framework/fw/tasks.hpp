// Work off the main thread: fixed-size pools of worker threads.
//
// The application keeps two pools (fw/application.hpp): the async pool, where command tasks
// run, and a separate blocking pool for jobs that wait on files, locks or the network, so a
// slow job never holds up the command tasks. A task goes on with a job's result through
// `Job::then`, a continuation queued when the result is there, so no async worker sits idle
// while a job waits; `Job::join` waits in place, for callers that own their thread. Tasks
// never run on the main thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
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

class TaskPool;

namespace detail {

// What a job and its holder share: the result once it is there, and what goes on with it.
template <class T>
struct JobState {
    std::mutex mu;
    std::condition_variable done;
    std::optional<Result<T>> result;
    // Set by Job::then: the continuation and the pool it runs on.
    TaskPool* next_pool = nullptr;
    Task next;

    void finish(Result<T> value);
};

// Runs the job's function once and hands its result over; a function that never ran (its
// pool stopped first) hands over kJobDroppedError when it is destroyed.
template <class T, class F>
class JobRun {
public:
    JobRun(std::shared_ptr<JobState<T>> state, F fn)
        : state_(std::move(state)), fn_(std::move(fn)) {}
    JobRun(JobRun&&) noexcept = default;
    JobRun& operator=(JobRun&&) noexcept = default;
    ~JobRun() {
        if (state_) state_->finish(err(kJobDroppedError));
    }

    void operator()() {
        auto state = std::move(state_);
        state->finish(run());
    }

private:
    Result<T> run() {
        try {
            if constexpr (std::is_void_v<T>) {
                fn_();
                return {};
            } else {
                return fn_();
            }
        } catch (const std::exception& e) {
            return err(std::string("the job failed: ") + e.what());
        } catch (...) {
            return err("the job failed");
        }
    }

    std::shared_ptr<JobState<T>> state_;
    F fn_;
};

}  // namespace detail

// The result of a job on a pool. A task either waits for it with `join`, or, better, hands
// the rest of its work to `then`, which runs once the result is there without any thread
// waiting meanwhile. A job that threw gives an error with the exception's text ("the job
// failed: ..."), and a job that never ran (its pool stopped first) gives kJobDroppedError.
// Move-only; join or continue once.
template <class T>
class Job {
public:
    Job() = default;
    explicit Job(std::shared_ptr<detail::JobState<T>> state) : state_(std::move(state)) {}

    bool valid() const { return state_ != nullptr; }
    // True once the job has finished (or was dropped).
    bool ready() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mu);
        return state_->result.has_value();
    }

    // Waits for the result.
    Result<T> join() {
        if (!state_) return err("the job was already joined");
        auto state = std::move(state_);
        std::unique_lock lock(state->mu);
        state->done.wait(lock, [&] { return state->result.has_value(); });
        return std::move(*state->result);
    }

    // Queues next(Result<T>) as a task on `pool` once the result is there: at once when it is
    // there already, otherwise from the thread that finishes the job. Nothing waits for it.
    // A continuation that its pool no longer takes is dropped with what it owns (a call's
    // responder then answers that the command ended without an answer). Thread-safe.
    template <class F>
    void then(TaskPool& pool, F&& next);

private:
    std::shared_ptr<detail::JobState<T>> state_;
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
        auto state = std::make_shared<detail::JobState<R>>();
        // When the pool has stopped the run is dropped unrun and the job reports that.
        spawn(detail::JobRun<R, std::decay_t<F>>(state, std::forward<F>(fn)));
        return Job<R>(std::move(state));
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

template <class T>
void detail::JobState<T>::finish(Result<T> value) {
    TaskPool* pool = nullptr;
    Task task;
    {
        std::lock_guard lock(mu);
        if (result) return;
        result.emplace(std::move(value));
        pool = next_pool;
        task = std::move(next);
    }
    done.notify_all();
    if (task) pool->spawn(std::move(task));
}

template <class T>
template <class F>
void Job<T>::then(TaskPool& pool, F&& next) {
    auto state = std::move(state_);
    if (!state) return;
    Task task([state, next = std::forward<F>(next)]() mutable { next(std::move(*state->result)); });
    {
        std::lock_guard lock(state->mu);
        if (!state->result) {
            state->next_pool = &pool;
            state->next = std::move(task);
            return;
        }
    }
    pool.spawn(std::move(task));
}

}  // namespace fw
