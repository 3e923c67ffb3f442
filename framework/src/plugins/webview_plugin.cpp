// The core plugin "webview": every window holds one webview of the same label. Its place
// and size within the window are physical pixels.
#include "app_internal.hpp"
#include "plugin_util.hpp"

namespace fw::detail {
namespace {

constexpr std::string_view kPlugin = "webview";

Result<GtkAllocation> allocation_of(Window& w) {
    GtkAllocation a{};
    auto ran = w.run_with_native_webview(
        [&](WebKitWebView* view) { gtk_widget_get_allocation(GTK_WIDGET(view), &a); });
    if (!ran) return Err{ran.error()};
    return a;
}

template <class F>
PluginCommand geometry(F&& make) {
    return [make = std::forward<F>(make)](Invocation& call) -> Result<nlohmann::json> {
        auto w = target_window(call, kPlugin);
        if (!w) return Err{w.error()};
        auto scale = w->scale_factor();
        if (!scale) return Err{scale.error()};
        auto a = allocation_of(*w);
        if (!a) return Err{a.error()};
        return make(*a, *scale);
    };
}

CommandTable commands(bool devtools) {
    CommandTable t;
    t["get_all_webviews"] = [](Invocation& call) -> Result<nlohmann::json> {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& w : call.app().windows())
            out.push_back({{"label", w.label()}, {"windowLabel", w.label()}});
        return out;
    };
    t["webview_position"] = geometry([](const GtkAllocation& a, int scale) {
        return position_json({a.x, a.y}, scale);
    });
    t["webview_size"] = geometry([](const GtkAllocation& a, int scale) {
        return size_json({a.width, a.height}, scale);
    });
    // The inspector lets whoever uses it run any script in the page and read all of it:
    // only an application that turned it on gets it, and a page opens it on its own
    // webview only.
    t["internal_toggle_devtools"] = [devtools](Invocation& call) -> Result<nlohmann::json> {
        if (!devtools)
            return err("plugin webview: the developer tools are off in this application");
        auto w = own_window(call, kPlugin);
        if (!w) return Err{w.error()};
        auto ran = w->run_with_native_webview([](WebKitWebView* view) {
            WebKitSettings* settings = webkit_web_view_get_settings(view);
            webkit_settings_set_enable_developer_extras(settings, TRUE);
            WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
            bool open = g_object_get_data(G_OBJECT(view), "fw-devtools-open") != nullptr;
            if (open)
                webkit_web_inspector_close(inspector);
            else
                webkit_web_inspector_show(inspector);
            g_object_set_data(G_OBJECT(view), "fw-devtools-open",
                              open ? nullptr : GINT_TO_POINTER(1));
        });
        if (!ran) return Err{ran.error()};
        return nlohmann::json();
    };
    return t;
}

}  // namespace

PluginHandler webview_plugin(bool devtools) { return table_plugin(commands(devtools)); }

}  // namespace fw::detail
