// The core plugin "event": a page's listeners (kept per document of the calling window) and
// events a page sends to every window or to one. "app" registers its listeners here too.
#include "app_internal.hpp"
#include "plugin_util.hpp"

namespace fw::detail {
namespace {

// Shared by the commands below, so a name is checked in the same way when listening, unlistening
// and sending. An invalid name is reported as a bad "event" argument.
Result<std::string> event_name(Invocation& call) {
    auto name = call.args().required_text("event");
    if (!name) return name;
    if (!valid_event_name(*name))
        return err(error_text::invalid_args(
            call.command(), "event",
            "invalid event name: use ASCII letters, digits, \"-\", \"/\", \":\" and \"_\""));
    return name;
}

}  // namespace

// All arguments are read before the window is looked up, and the listener is stored last, so a
// call that fails leaves the listeners unchanged.
Result<nlohmann::json> listen_command(Invocation& call) {
    auto name = event_name(call);
    if (!name) return Err{name.error()};
    auto handler = call.args().required_count("handler");
    if (!handler) return Err{handler.error()};
    auto w = call.window();
    if (!w) return Err{w.error()};
    // Indexing creates the entry for a name heard for the first time. The handler number comes
    // from the page and is also the answer, the value to pass as "id" when unlistening.
    WindowAccess::core(*w)->page.listeners[*name].insert(*handler);
    return nlohmann::json(*handler);
}

// Removing a listener that is not there is no error: an unknown name or id is also answered with
// null.
Result<nlohmann::json> unlisten_command(Invocation& call) {
    auto name = event_name(call);
    if (!name) return Err{name.error()};
    auto id = call.args().required_count("id");
    if (!id) return Err{id.error()};
    auto w = call.window();
    if (!w) return Err{w.error()};
    auto& listeners = WindowAccess::core(*w)->page.listeners;
    if (auto found = listeners.find(*name); found != listeners.end()) {
        found->second.erase(*id);
        // Drops the name with its last handler, so names without handlers do not pile up. The
        // iterator is invalid after this.
        if (found->second.empty()) listeners.erase(found);
    }
    return nlohmann::json();
}

namespace {

CommandTable commands() {
    CommandTable t;
    t["listen"] = listen_command;
    t["unlisten"] = unlisten_command;
    t["emit"] = [](Invocation& call) -> Result<nlohmann::json> {
        auto name = event_name(call);
        if (!name) return Err{name.error()};
        // The payload may be left out; listeners are then sent null.
        auto payload = call.args().optional_value("payload");
        if (!payload) return Err{payload.error()};
        auto sent = call.app().emit(*name, std::move(*payload));
        if (!sent) return Err{sent.error()};
        return nlohmann::json();
    };
    t["emit_to"] = [](Invocation& call) -> Result<nlohmann::json> {
        // The target is read first, so a call lacking both target and event reports the target.
        auto target = call.args().required_text("target");
        if (!target) return Err{target.error()};
        auto name = event_name(call);
        if (!name) return Err{name.error()};
        auto payload = call.args().optional_value("payload");
        if (!payload) return Err{payload.error()};
        // An error from the application becomes the answer of the call; success is answered with
        // null.
        auto sent = call.app().emit_to(*target, *name, std::move(*payload));
        if (!sent) return Err{sent.error()};
        return nlohmann::json();
    };
    return t;
}

}  // namespace

PluginHandler event_plugin() { return table_plugin(commands()); }

}  // namespace fw::detail
