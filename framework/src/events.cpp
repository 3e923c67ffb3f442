// Events: a name and a JSON payload that the program or a page sends to the pages listening
// for the name, in every window or in one, and to the program's own listeners. Delivery is
// always on the main thread, after the emitting call has returned. Pages listen and emit
// through the core plugin "event", at the end of this file.
#include "fw/events.hpp"

#include <cstdio>
#include <exception>

#include "app_internal.hpp"
#include "fw/main_thread.hpp"
#include "plugins/plugin_util.hpp"

namespace fw {

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!g_ascii_isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
    return true;
}

namespace detail {
namespace {

// Always queued, also on the main thread: a listener never runs inside its emitter.
Result<void> queue_event(const std::shared_ptr<AppShared>& app, Event e) {
    if (!post([app, e = std::move(e)] { deliver_event(*app, e); })) return err(kLoopEndedError);
    return {};
}

Result<void> check_event_name(std::string_view event) {
    if (!valid_event_name(event)) return err("invalid event name \"" + std::string(event) + "\"");
    return {};
}

}  // namespace

std::string payload_text(const nlohmann::json& payload) {
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<void> emit_event(const std::shared_ptr<AppShared>& app, std::string_view event,
                        nlohmann::json payload, std::optional<std::string> target) {
    if (auto named = check_event_name(event); !named) return named;
    std::string text = payload_text(payload);
    return queue_event(
        app, Event{std::string(event), std::move(payload), std::move(target), std::move(text)});
}

Result<void> emit_event_text(const std::shared_ptr<AppShared>& app, std::string_view event,
                             std::string payload_json) {
    if (auto named = check_event_name(event); !named) return named;
    // The parser takes exactly one JSON value (blanks around it aside), no comments, and
    // well-formed UTF-8 only: such a text is also a script expression of that value, so
    // it can go into the page as written.
    auto value = nlohmann::json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return err("the payload of the event \"" + std::string(event) + "\" is not one JSON value");
    return queue_event(
        app, Event{std::string(event), std::move(value), std::nullopt, std::move(payload_json)});
}

std::uint64_t add_listener(AppShared& app, std::string event, EventListener listener) {
    auto& channel = *app.channel;
    std::lock_guard lock(channel.listeners_mu);
    std::uint64_t id = channel.next_listener++;
    channel.listeners.emplace(id, std::make_pair(std::move(event), std::move(listener)));
    return id;
}

void remove_listener(AppShared& app, std::uint64_t id) {
    EventListener gone;  // destroyed outside the lock
    auto& channel = *app.channel;
    std::lock_guard lock(channel.listeners_mu);
    auto it = channel.listeners.find(id);
    if (it == channel.listeners.end()) return;
    gone = std::move(it->second.second);
    channel.listeners.erase(it);
}

void deliver_event(AppShared& app, const Event& event) {
    std::vector<std::shared_ptr<WindowCore>> windows;
    {
        std::lock_guard lock(app.mu);
        windows = app.windows;
    }
    const std::string& payload = event.payload_text;
    std::string name = nlohmann::json(event.name).dump();
    for (const auto& w : windows) {
        if (!w->open.load() || !w->webview) continue;
        if (event.target && w->label != *event.target) continue;
        auto found = w->page.listeners.find(event.name);
        if (found == w->page.listeners.end() || found->second.empty()) continue;
        nlohmann::json ids(found->second);
        std::string script = "window.__SHELL_EVENT__ && window.__SHELL_EVENT__(" + name + ", " +
                             ids.dump() + ", " + payload + ");";
        // The top frame only, in the page's own script world, where the page API lives.
        webkit_web_view_evaluate_javascript(w->webview.get(), script.c_str(), gssize(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    std::vector<EventListener> run;
    if (auto channel = app.channel) {
        std::lock_guard lock(channel->listeners_mu);
        for (const auto& [id, entry] : channel->listeners)
            if (entry.first == event.name) run.push_back(entry.second);
    }
    for (auto& listener : run) {
        try {
            listener(event);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "fw: a listener of the event %s failed: %s\n", event.name.c_str(),
                         e.what());
        }
    }
}

// ---- The core plugin "event" -------------------------------------------------------------
// A page's listeners (kept per document of the calling window) and events a page sends to
// every window or to one. "app" registers its listeners here too.

namespace {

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

Result<nlohmann::json> listen_command(Invocation& call) {
    auto name = event_name(call);
    if (!name) return Err{name.error()};
    auto handler = call.args().required_count("handler");
    if (!handler) return Err{handler.error()};
    auto w = call.window();
    if (!w) return Err{w.error()};
    WindowAccess::core(*w)->page.listeners[*name].insert(*handler);
    return nlohmann::json(*handler);
}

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
        auto payload = call.args().optional_value("payload");
        if (!payload) return Err{payload.error()};
        auto sent = call.app().emit(*name, std::move(*payload));
        if (!sent) return Err{sent.error()};
        return nlohmann::json();
    };
    t["emit_to"] = [](Invocation& call) -> Result<nlohmann::json> {
        auto target = call.args().required_text("target");
        if (!target) return Err{target.error()};
        auto name = event_name(call);
        if (!name) return Err{name.error()};
        auto payload = call.args().optional_value("payload");
        if (!payload) return Err{payload.error()};
        auto sent = call.app().emit_to(*target, *name, std::move(*payload));
        if (!sent) return Err{sent.error()};
        return nlohmann::json();
    };
    return t;
}

}  // namespace

PluginHandler event_plugin() { return table_plugin(commands()); }

}  // namespace detail
}  // namespace fw
