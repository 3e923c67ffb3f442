#include "plugin_util.hpp"

namespace fw::detail {

PluginHandler table_plugin(CommandTable table) {
    auto shared = std::make_shared<const CommandTable>(std::move(table));
    return [shared](std::string_view command, Invocation& call) -> bool {
        auto found = shared->find(command);
        if (found == shared->end()) return false;
        call.respond(found->second(call));
        return true;
    };
}

Result<Window> target_window(Invocation& call, std::string_view plugin) {
    auto label = call.args().optional_text("label");
    if (!label) return Err{label.error()};
    if (!*label) return call.window();
    if (auto w = call.app().window(**label)) return *w;
    return err("plugin " + std::string(plugin) + ": no window labelled \"" + **label + "\"");
}

Result<Window> own_window(Invocation& call, std::string_view plugin) {
    auto label = call.args().optional_text("label");
    if (!label) return Err{label.error()};
    auto caller = call.window();
    if (!caller) return caller;
    if (*label && **label != caller->label()) return err(not_own_window(plugin, **label));
    return caller;
}

std::string not_own_window(std::string_view plugin, std::string_view label) {
    return "plugin " + std::string(plugin) + ": a page may act on its own window only, not on \"" +
           std::string(label) + "\"";
}

Result<ResourceTable*> caller_resources(Invocation& call) {
    auto caller = call.window();
    if (!caller) return Err{caller.error()};
    return &caller->resources();
}

std::string no_resource(std::string_view plugin, std::uint64_t rid) {
    return "plugin " + std::string(plugin) + ": no resource has the id " + std::to_string(rid);
}

nlohmann::json size_json(Size s, int scale) {
    return {{"width", s.width * scale}, {"height", s.height * scale}};
}

nlohmann::json position_json(Position p, int scale) {
    return {{"x", p.x * scale}, {"y", p.y * scale}};
}

nlohmann::json monitor_json(const Monitor& m) {
    int k = m.scale_factor;
    return {{"name", m.name.empty() ? nlohmann::json() : nlohmann::json(m.name)},
            {"position", position_json(m.position, k)},
            {"size", size_json(m.size, k)},
            {"workArea",
             {{"position", position_json(m.work_area_position, k)},
              {"size", size_json(m.work_area_size, k)}}},
            {"scaleFactor", k}};
}

}  // namespace fw::detail
