// The core plugins, in the order the application registers them. "tray" is not among them:
// its calls are answered "plugin tray not found".
#include <limits>

#include "app_internal.hpp"
#include "plugin_util.hpp"

namespace fw::detail {

PluginHandler path_plugin();
PluginHandler event_plugin();  // with the rest of the events, in events.cpp
PluginHandler window_plugin();
PluginHandler webview_plugin(bool devtools);
PluginHandler app_plugin();
PluginHandler image_plugin();
PluginHandler menu_plugin();

namespace {

PluginHandler resources_plugin() {
    CommandTable t;
    t["close"] = [](Invocation& call) -> Result<nlohmann::json> {
        auto rid = call.args().required_count("rid");
        if (!rid) return Err{rid.error()};
        auto table = caller_resources(call);
        if (!table) return Err{table.error()};
        if (*rid > std::numeric_limits<ResourceTable::Id>::max() ||
            !(*table)->close(ResourceTable::Id(*rid)))
            return err(no_resource("resources", *rid));
        return nlohmann::json();
    };
    return table_plugin(std::move(t));
}

}  // namespace

std::vector<std::pair<std::string, PluginHandler>> core_plugins(bool devtools) {
    std::vector<std::pair<std::string, PluginHandler>> out;
    out.emplace_back("path", path_plugin());
    out.emplace_back("event", event_plugin());
    out.emplace_back("window", window_plugin());
    out.emplace_back("webview", webview_plugin(devtools));
    out.emplace_back("app", app_plugin());
    out.emplace_back("resources", resources_plugin());
    out.emplace_back("image", image_plugin());
    out.emplace_back("menu", menu_plugin());
    return out;
}

}  // namespace fw::detail
