// Ownership of GLib objects: one owner per reference, released by a destructor, never by hand.
#pragma once

#include <glib-object.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace fw {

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

// A string that GLib allocated and the caller must g_free.
struct GFreeDeleter {
    void operator()(gchar* s) const { g_free(s); }
};
using GStr = std::unique_ptr<gchar, GFreeDeleter>;

inline std::string to_string(const GStr& s) { return s ? std::string(s.get()) : std::string(); }

// A GError out-parameter that frees itself.
class GErr {
public:
    GErr() = default;
    GErr(const GErr&) = delete;
    GErr& operator=(const GErr&) = delete;
    ~GErr() { g_clear_error(&e_); }

    GError** out() {
        g_clear_error(&e_);
        return &e_;
    }
    explicit operator bool() const { return e_ != nullptr; }
    const GError* get() const { return e_; }
    std::string message() const { return e_ && e_->message ? e_->message : std::string(); }

private:
    GError* e_ = nullptr;
};

// A signal handler owned by this object: the closure is freed by GLib's destroy-notify when
// the handler goes away, and the handler is disconnected when this object is destroyed (if
// the instance still lives; a weak reference tells).
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : id_(id) {
        g_weak_ref_init(&instance_, instance);
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            id_ = std::exchange(other.id_, 0);
            if (id_) {
                GObject* obj = G_OBJECT(g_weak_ref_get(&other.instance_));
                g_weak_ref_init(&instance_, obj);
                if (obj) g_object_unref(obj);
                g_weak_ref_clear(&other.instance_);
            }
        }
        return *this;
    }
    ~SignalConnection() { disconnect(); }

    gulong id() const { return id_; }
    void disconnect() {
        if (!id_) return;
        if (gpointer obj = g_weak_ref_get(&instance_)) {
            if (g_signal_handler_is_connected(obj, id_)) g_signal_handler_disconnect(obj, id_);
            g_object_unref(obj);
        }
        g_weak_ref_clear(&instance_);
        id_ = 0;
    }

private:
    GWeakRef instance_{};
    gulong id_ = 0;
};

namespace detail {
template <class R, class... A>
struct SignalThunk {
    using Fn = std::function<R(A...)>;
    static R call(A... args, gpointer data) { return (*static_cast<Fn*>(data))(args...); }
    static void destroy(gpointer data, GClosure*) { delete static_cast<Fn*>(data); }
};
}  // namespace detail

// Connects a C++ callable to a signal. The template arguments spell the handler's C signature
// without its trailing user-data pointer, the instance first:
//   connect_signal<gboolean, GtkWidget*, GdkEventFocus*>(w, "focus-in-event", fn)
template <class R, class... A>
[[nodiscard]] SignalConnection connect_signal(gpointer instance, const char* signal,
                                              std::type_identity_t<std::function<R(A...)>> fn,
                                              GConnectFlags flags = GConnectFlags(0)) {
    using Thunk = detail::SignalThunk<R, A...>;
    auto* data = new typename Thunk::Fn(std::move(fn));
    gulong id = g_signal_connect_data(instance, signal, G_CALLBACK(&Thunk::call), data,
                                      &Thunk::destroy, flags);
    return SignalConnection(instance, id);
}

}  // namespace fw
