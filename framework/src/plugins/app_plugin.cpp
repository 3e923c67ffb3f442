// The core plugin "app": the application's identity as configured, the framework's version
// and the listeners for application events (events by name, as "event" keeps them).
#include <cstdlib>

#include "plugin_util.hpp"

namespace fw::detail {

// The "event" plugin's own, in events.cpp.
Result<nlohmann::json> listen_command(Invocation& call);
Result<nlohmann::json> unlisten_command(Invocation& call);

namespace {

CommandTable commands() {
    CommandTable t;
    t["version"] = [](Invocation& call) -> Result<nlohmann::json> {
        return nlohmann::json(call.app().identity().version);
    };
    t["name"] = [](Invocation& call) -> Result<nlohmann::json> {
        return nlohmann::json(call.app().identity().name);
    };
    t["identifier"] = [](Invocation& call) -> Result<nlohmann::json> {
        return nlohmann::json(call.app().identity().identifier);
    };
    t["framework_version"] = [](Invocation&) -> Result<nlohmann::json> {
        return nlohmann::json(std::string(kFrameworkVersion));
    };
    // How the program was packaged, where that can be told: an AppImage's runtime says so
    // in its environment; for the rest the system does not tell.
    t["bundle_type"] = [](Invocation&) -> Result<nlohmann::json> {
        const char* appimage = std::getenv("APPIMAGE");
        if (appimage && *appimage) return nlohmann::json("appimage");
        return nlohmann::json();
    };
    t["supports_multiple_windows"] = [](Invocation&) -> Result<nlohmann::json> {
        return nlohmann::json(true);
    };
    t["register_listener"] = listen_command;
    t["remove_listener"] = unlisten_command;
    return t;
}

}  // namespace

PluginHandler app_plugin() { return table_plugin(commands()); }

}  // namespace fw::detail
