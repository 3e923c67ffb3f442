// Ownership of GLib objects and signal handlers: one owner per reference, released by a
// destructor, never by hand.
#pragma once

#include <glib-object.h>

#include <functional>
#include <glib_ref.hpp>  // the references and owned pointers every library shares, in common/
#include <type_traits>
#include <utility>

namespace fw {

// The program's one ownership idiom for GLib objects, in common/.
using orvex::GBytesPtr;
using orvex::GErr;
using orvex::GStr;
using orvex::GUriPtr;
using orvex::Owned;
using orvex::Ref;
using orvex::to_string;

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
