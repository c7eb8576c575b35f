#pragma once
// A value behind its own lock.
//
// Readers copy the value out; writers replace it; `update` runs a function on the value under the
// lock. If that function throws, the slot is poisoned: the value may be half-changed, so every later
// access fails with the poisoned-lock error instead of seeing it.
#include <mutex>
#include <stdexcept>
#include <utility>

namespace vistrel {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

struct PoisonedLock : std::runtime_error {
    PoisonedLock() : std::runtime_error(kPoisonedLock) {}
};

template <class T>
class Slot {
public:
    Slot() = default;
    explicit Slot(T initial) : value_(std::move(initial)) {}

    T get() const {
        std::lock_guard lock(mutex_);
        check();
        return value_;
    }

    void set(T value) {
        std::lock_guard lock(mutex_);
        check();
        value_ = std::move(value);
    }

    // Runs fn(T&) under the lock and returns its result.
    template <class F>
    auto update(F&& fn) {
        std::lock_guard lock(mutex_);
        check();
        try {
            return fn(value_);
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

    bool poisoned() const {
        std::lock_guard lock(mutex_);
        return poisoned_;
    }

private:
    void check() const {
        if (poisoned_) throw PoisonedLock();
    }

    mutable std::mutex mutex_;
    bool poisoned_ = false;
    T value_{};
};

}  // namespace vistrel
