// What the core plugins share: a table of commands, the window a command is about, the
// resources that pages name by id, and the JSON forms of sizes, positions and monitors.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fw/application.hpp"
#include "fw/invoke.hpp"
#include "fw/screen.hpp"

namespace fw::detail {

// One command: its answer, computed on the main thread.
using PluginCommand = std::function<Result<nlohmann::json>(Invocation&)>;
using CommandTable = std::map<std::string, PluginCommand, std::less<>>;

// A plugin made of a table: a known command is answered with its result, an unknown one is
// left to the framework's "Command ... not found".
PluginHandler table_plugin(CommandTable table);

// The window a query is about: the one named by the optional "label" argument, or else
// the caller's own.
Result<Window> target_window(Invocation& call, std::string_view plugin);

// The window a command that changes or covers a window acts on: always the caller's own. A
// page may name it by its "label"; naming any other window is refused with
// `not_own_window`, and nothing is done there.
Result<Window> own_window(Invocation& call, std::string_view plugin);
// "plugin NAME: a page may act on its own window only, not on \"LABEL\""
std::string not_own_window(std::string_view plugin, std::string_view label);

// Resources as pages name them: by their id, the argument "rid" unless said otherwise. A
// page has the resource table of its own webview only.
// "plugin NAME: no resource has the id N"
std::string no_resource(std::string_view plugin, std::uint64_t rid);

// The calling webview's resource table; `error_text::not_a_window` once it has closed.
Result<ResourceTable*> caller_resources(Invocation& call);

// The resource with that id if it is a T; otherwise the no-resource text, or "plugin NAME:
// the resource N is not KIND" for a resource of another kind. `kind` has its article
// ("an image").
template <class T>
Result<std::shared_ptr<T>> find_resource(ResourceTable& table, std::uint64_t rid,
                                         std::string_view plugin, std::string_view kind) {
    if (rid <= std::numeric_limits<ResourceTable::Id>::max()) {
        if (auto found = table.get<T>(ResourceTable::Id(rid))) return found;
        if (table.contains(ResourceTable::Id(rid)))
            return err("plugin " + std::string(plugin) + ": the resource " + std::to_string(rid) +
                       " is not " + std::string(kind));
    }
    return err(no_resource(plugin, rid));
}

// The same for the id given in the argument `key`.
template <class T>
Result<std::shared_ptr<T>> resource_arg(Invocation& call, std::string_view key,
                                        std::string_view plugin, std::string_view kind) {
    auto rid = call.args().required_count(key);
    if (!rid) return Err{rid.error()};
    auto table = caller_resources(call);
    if (!table) return Err{table.error()};
    return find_resource<T>(**table, *rid, plugin, kind);
}

// Geometry as pages get it: physical pixels, the logical ones times the scale factor.
nlohmann::json size_json(Size logical, int scale);
nlohmann::json position_json(Position logical, int scale);
nlohmann::json monitor_json(const Monitor& m);

// A Result<T> turned into a JSON answer.
template <class T, class F>
Result<nlohmann::json> as_json(Result<T> r, F&& to_json) {
    if (!r) return Err{r.error()};
    return to_json(*r);
}
template <class T>
Result<nlohmann::json> as_json(Result<T> r) {
    if (!r) return Err{r.error()};
    return nlohmann::json(*r);
}

}  // namespace fw::detail
