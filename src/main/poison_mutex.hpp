// A mutex with its data that remembers a holder that threw while holding it: the data may then
// be half-changed, so nobody gets it again for the rest of the process.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace orvex {

template <class T>
class PoisonMutex {
public:
    // The data, locked while the guard lives. A guard that is destroyed by an exception thrown
    // after it was taken poisons the mutex.
    class Guard {
    public:
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_lock_) {
                owner_->poisoned_.store(true);
            }
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class PoisonMutex;
        explicit Guard(PoisonMutex& owner)
            : owner_(&owner),
              lock_(owner.mutex_),
              exceptions_at_lock_(std::uncaught_exceptions()) {}

        PoisonMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_lock_;
    };

    PoisonMutex() = default;
    explicit PoisonMutex(T value) : value_(std::move(value)) {}
    PoisonMutex(const PoisonMutex&) = delete;
    PoisonMutex& operator=(const PoisonMutex&) = delete;

    // Waits for the lock; nothing when the mutex is poisoned. Safe from any thread.
    std::optional<Guard> lock() {
        Guard guard(*this);
        if (poisoned_.load()) return std::nullopt;
        return std::optional<Guard>(std::move(guard));
    }

    bool poisoned() const { return poisoned_.load(); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace orvex
