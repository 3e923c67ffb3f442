// What the core plugins share: a table of commands, the window a command is about, and the
// JSON forms of sizes, positions and monitors.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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

// A plugin whose every command rejects with "plugin NAME: not available yet".
PluginHandler unavailable_plugin(std::string name);

// The window a command is about: the one named by the optional "label" argument, or else
// the caller's own.
Result<Window> target_window(Invocation& call, std::string_view plugin);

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
