// The core plugin "window": queries of a window (the caller's, or the one named by "label")
// and of the screen, and the maximize toggle, which acts on the caller's own window only (a
// "label" naming another is refused). Sizes and positions are physical pixels.
#include <algorithm>
#include <limits>

#include "plugin_util.hpp"

namespace fw::detail {
namespace {

constexpr std::string_view kPlugin = "window";

// A query of the target window's that gives a bool, or a value turned to JSON.
template <class F>
PluginCommand query(F&& read) {
    return [read = std::forward<F>(read)](Invocation& call) -> Result<nlohmann::json> {
        auto w = target_window(call, kPlugin);
        if (!w) return Err{w.error()};
        return read(*w);
    };
}

template <class T>
PluginCommand flag(Result<T> (Window::*method)()) {
    return query([method](Window& w) { return as_json((w.*method)()); });
}

// Geometry scaled by the window's own factor.
template <class T>
PluginCommand geometry(Result<T> (Window::*method)()) {
    return query([method](Window& w) -> Result<nlohmann::json> {
        auto scale = w.scale_factor();
        if (!scale) return Err{scale.error()};
        auto value = (w.*method)();
        if (!value) return Err{value.error()};
        if constexpr (std::is_same_v<T, Size>)
            return size_json(*value, *scale);
        else
            return position_json(*value, *scale);
    });
}

Result<nlohmann::json> optional_monitor(Result<std::optional<Monitor>> m) {
    if (!m) return Err{m.error()};
    return *m ? monitor_json(**m) : nlohmann::json();
}

// The scale that turns a page's physical point into GDK's logical one: X11 has one for the
// whole screen.
int screen_scale() {
    auto all = monitors();
    return all && !all->empty() ? std::max(1, all->front().scale_factor) : 1;
}

// A page's coordinate in GDK's: any JSON number may come, and one beyond int's range would
// make the conversion undefined.
int logical_coordinate(double physical, int scale) {
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(physical / scale, lo, hi));
}

CommandTable commands() {
    CommandTable t;
    t["get_all_windows"] = [](Invocation& call) -> Result<nlohmann::json> {
        nlohmann::json labels = nlohmann::json::array();
        for (const auto& w : call.app().windows()) labels.push_back(w.label());
        return labels;
    };
    t["scale_factor"] = flag(&Window::scale_factor);
    t["inner_position"] = geometry(&Window::inner_position);
    t["outer_position"] = geometry(&Window::outer_position);
    t["inner_size"] = geometry(&Window::inner_size);
    t["outer_size"] = geometry(&Window::outer_size);
    t["is_fullscreen"] = flag(&Window::is_fullscreen);
    t["is_minimized"] = flag(&Window::is_minimized);
    t["is_maximized"] = flag(&Window::is_maximized);
    t["is_focused"] = flag(&Window::is_focused);
    t["is_decorated"] = flag(&Window::is_decorated);
    t["is_resizable"] = flag(&Window::is_resizable);
    t["is_maximizable"] = flag(&Window::is_maximizable);
    t["is_minimizable"] = flag(&Window::is_minimizable);
    t["is_closable"] = flag(&Window::is_closable);
    t["is_visible"] = flag(&Window::is_visible);
    t["is_enabled"] = flag(&Window::is_enabled);
    t["is_always_on_top"] = flag(&Window::is_always_on_top);
    t["title"] = flag(&Window::title);
    t["current_monitor"] = query([](Window& w) { return optional_monitor(w.current_monitor()); });
    t["primary_monitor"] = [](Invocation&) { return optional_monitor(primary_monitor()); };
    t["available_monitors"] = [](Invocation&) -> Result<nlohmann::json> {
        auto all = monitors();
        if (!all) return Err{all.error()};
        nlohmann::json out = nlohmann::json::array();
        for (const auto& m : *all) out.push_back(monitor_json(m));
        return out;
    };
    t["monitor_from_point"] = [](Invocation& call) -> Result<nlohmann::json> {
        auto x = call.args().required_number("x");
        if (!x) return Err{x.error()};
        auto y = call.args().required_number("y");
        if (!y) return Err{y.error()};
        int scale = screen_scale();
        return optional_monitor(
            monitor_at({logical_coordinate(*x, scale), logical_coordinate(*y, scale)}));
    };
    t["cursor_position"] = [](Invocation&) -> Result<nlohmann::json> {
        auto p = cursor_position();
        if (!p) return Err{p.error()};
        return position_json(*p, screen_scale());
    };
    t["theme"] = [](Invocation&) -> Result<nlohmann::json> {
        auto theme = fw::theme();
        if (!theme) return Err{theme.error()};
        return nlohmann::json(*theme == Theme::dark ? "dark" : "light");
    };
    // Mobile systems' notions; a desktop window has neither.
    t["activity_name"] = [](Invocation&) -> Result<nlohmann::json> {
        return err("plugin window: activity_name is only available on Android");
    };
    t["scene_identifier"] = [](Invocation&) -> Result<nlohmann::json> {
        return err("plugin window: scene_identifier is only available on iOS");
    };
    t["internal_toggle_maximize"] = [](Invocation& call) -> Result<nlohmann::json> {
        auto w = own_window(call, kPlugin);
        if (!w) return Err{w.error()};
        // A window that cannot be resized stays as it is, as its frame's button would.
        auto resizable = w->is_resizable();
        if (!resizable) return Err{resizable.error()};
        if (*resizable) {
            auto toggled = w->toggle_maximize();
            if (!toggled) return Err{toggled.error()};
        }
        return nlohmann::json();
    };
    return t;
}

}  // namespace

PluginHandler window_plugin() { return table_plugin(commands()); }

}  // namespace fw::detail
