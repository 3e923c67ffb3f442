#include "fw/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace fw {
namespace {

// Process-lifetime state, never destroyed: detached threads may still post or wait while the
// process exits, after static destructors would have run.
struct Queue {
    std::mutex mu;
    std::condition_variable cv;
    bool closed = false;
    std::unordered_set<guint> pending;  // idle sources not yet dispatched
    std::atomic<bool> bound{false};
    std::thread::id main_id;
};

Queue& queue() {
    static Queue* q = new Queue;
    return *q;
}

struct Posted {
    std::function<void()> fn;
    guint id = 0;
};

gboolean run_posted(gpointer data) {
    auto* p = static_cast<Posted*>(data);
    {
        std::lock_guard lock(queue().mu);
        queue().pending.erase(p->id);
    }
    p->fn();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

}  // namespace

bool is_main_thread() {
    auto& q = queue();
    return q.bound.load(std::memory_order_acquire) && q.main_id == std::this_thread::get_id();
}

bool post(std::function<void()> fn) {
    auto& q = queue();
    std::lock_guard lock(q.mu);
    if (q.closed) return false;
    auto* p = new Posted{std::move(fn)};
    // Default priority, not idle priority: posted work is part of the program's own event
    // handling and must not wait behind redraws.
    p->id = g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, p, free_posted);
    q.pending.insert(p->id);
    return true;
}

namespace detail {

struct Waiter::State {
    bool done = false;
};

Waiter::Waiter() : state_(std::make_shared<State>()) {}

void Waiter::finish() {
    auto& q = queue();
    {
        std::lock_guard lock(q.mu);
        state_->done = true;
    }
    q.cv.notify_all();
}

bool Waiter::wait() {
    auto& q = queue();
    std::unique_lock lock(q.mu);
    q.cv.wait(lock, [&] { return state_->done || q.closed; });
    return state_->done;
}

void bind_main_thread() {
    auto& q = queue();
    q.main_id = std::this_thread::get_id();
    q.bound.store(true, std::memory_order_release);
}

void close_main_queue() {
    auto& q = queue();
    std::vector<guint> left;
    {
        std::lock_guard lock(q.mu);
        if (q.closed) return;
        q.closed = true;
        left.assign(q.pending.begin(), q.pending.end());
        q.pending.clear();
    }
    q.cv.notify_all();
    // Work that never ran is dropped; the sources' destroy-notify frees the closures.
    for (guint id : left) g_source_remove(id);
}

}  // namespace detail
}  // namespace fw
