// The one way work reaches the main (GTK) thread. GTK and WebKit objects are touched there
// only; every other thread hands its work over with `post` or `run_on_main`.
//
// The main thread is the thread that built the Application. When its event loop has ended,
// the queue closes: `post` refuses new work and every `run_on_main` still waiting is released
// with an error, so no thread ever waits for a loop that will not run again.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "fw/result.hpp"

namespace fw {

// The error text of work that can no longer reach the main thread.
inline constexpr const char* kLoopEndedError = "the event loop is not running";

// True on the main thread. Thread-safe.
bool is_main_thread();

// Queues fn to run on the main thread (an idle source of the default main context; its
// destroy-notify frees the closure, also when the source is dropped unrun). Work posted from
// one thread runs in the order it was posted. Returns false, dropping fn, once the queue has
// closed. Thread-safe; from the main thread it still queues (it never runs fn at once).
bool post(std::function<void()> fn);

namespace detail {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {
    using value_type = T;
};

// What `run_on_main(fn)` returns: fn's own Result, or Result<fn's value>.
template <class R>
struct MainResult {
    using type = Result<R>;
};
template <class T>
struct MainResult<Result<T>> {
    using type = Result<T>;
};

// A rendezvous between one waiting thread and the main thread.
class Waiter {
public:
    Waiter();
    // Marks the work as done and wakes the waiter.
    void finish();
    // Waits until finish() or until the queue closes; true when the work ran.
    bool wait();

private:
    struct State;
    std::shared_ptr<State> state_;
};

template <class R>
typename MainResult<R>::type wrap(std::function<R()>& fn) {
    if constexpr (std::is_void_v<R>) {
        fn();
        return {};
    } else {
        return fn();
    }
}

}  // namespace detail

// Runs fn on the main thread and returns its result: at once when called there, otherwise
// posted, with the calling thread waiting until it ran. A closed queue gives kLoopEndedError.
// fn returning Result<T> gives that Result; any other return type R gives Result<R>.
// Thread-safe. Never call it from a thread that the main thread is itself waiting for.
template <class F>
auto run_on_main(F&& f) -> typename detail::MainResult<std::invoke_result_t<F&>>::type {
    using R = std::invoke_result_t<F&>;
    using Out = typename detail::MainResult<R>::type;
    std::function<R()> fn(std::forward<F>(f));
    if (is_main_thread()) return detail::wrap<R>(fn);

    // The slot outlives this frame if the queue closes first: the posted closure owns a share.
    auto slot = std::make_shared<std::optional<Out>>();
    detail::Waiter waiter;
    bool posted = post([slot, waiter, fn = std::move(fn)]() mutable {
        slot->emplace(detail::wrap<R>(fn));
        waiter.finish();
    });
    if (!posted || !waiter.wait() || !slot->has_value()) return err(kLoopEndedError);
    return std::move(**slot);
}

namespace detail {
// Called by the Application: the thread that runs GTK, and the end of its event loop.
void bind_main_thread();
void close_main_queue();
}  // namespace detail

}  // namespace fw
