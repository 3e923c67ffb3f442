// Ownership of GLib objects, for every library of the program: one owner per reference,
// released by a destructor, never by hand. Needs only GLib and GObject, so the sign-in library
// (no windows, no webview) and the framework share it.
#pragma once

#include <glib-object.h>

#include <string>
#include <utility>

namespace orvex {

// One strong reference to a GObject. Construction says where the reference comes from:
// `adopt` takes over a reference the caller already owns (a `_new` function's result, a
// transfer-full return); `retain` takes a new one, sinking a floating reference (a fresh
// widget) instead of adding to it.
template <class T>
class Ref {
public:
    Ref() = default;
    static Ref adopt(T* object) { return Ref(object); }
    static Ref retain(T* object) {
        if (object) g_object_ref_sink(object);
        return Ref(object);
    }

    Ref(const Ref& other) : p_(other.p_) {
        if (p_) g_object_ref(p_);
    }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() { reset(); }

    void reset() {
        if (auto* p = std::exchange(p_, nullptr)) g_object_unref(p);
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Hands the reference to a callee that takes it over (transfer full).
    [[nodiscard]] T* release() { return std::exchange(p_, nullptr); }

private:
    explicit Ref(T* p) : p_(p) {}
    T* p_ = nullptr;
};

// One owned pointer of a type that is not a GObject, released by `Free`: a boxed or
// reference-counted type's unref (GBytes, GUri, a user script, a secret value), g_free for
// text GLib allocated, g_error_free for an error. Construction always adopts: where a new
// reference is wanted, the caller takes it with the type's own ref function and hands that over.
template <class T, auto Free>
class Owned {
public:
    Owned() = default;
    explicit Owned(T* p) : p_(p) {}

    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ~Owned() { reset(); }

    void reset() {
        if (auto* p = std::exchange(p_, nullptr)) Free(p);
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    [[nodiscard]] T* release() { return std::exchange(p_, nullptr); }
    // The slot for a function that hands its result back through a pointer argument (a GError
    // out-parameter, a g_object_get text); what was held before is released first.
    T** out() {
        reset();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

using GStr = Owned<gchar, g_free>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GUriPtr = Owned<GUri, g_uri_unref>;

inline std::string to_string(const GStr& s) { return s ? std::string(s.get()) : std::string(); }

// A GError out-parameter that frees itself.
class GErr : public Owned<GError, g_error_free> {
public:
    using Owned::Owned;

    // GLib's own words, or `fallback` when a call failed without saying why.
    std::string message(const char* fallback = "") const {
        return get() && get()->message ? std::string(get()->message) : std::string(fallback);
    }
};

}  // namespace orvex
