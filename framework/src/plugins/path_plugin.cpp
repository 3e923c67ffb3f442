// The core plugin "path": the user's and the application's directories (XDG base
// directories) and POSIX path text. Nothing here touches the file system.
#include <unistd.h>

#include "base/base_dirs.hpp"
#include "base/path_text.hpp"
#include "plugin_util.hpp"

namespace fw::detail {
namespace {

Result<nlohmann::json> one_path(Invocation& call, std::string (*op)(std::string_view)) {
    auto path = call.args().required_text("path");
    if (!path) return Err{path.error()};
    return nlohmann::json(op(*path));
}

std::string current_dir() {
    std::string buf(4096, '\0');
    if (!::getcwd(buf.data(), buf.size())) return "/";
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

CommandTable commands() {
    CommandTable t;
    t["resolve_directory"] = [](Invocation& call) -> Result<nlohmann::json> {
        auto name = call.args().required_text("directory");
        if (!name) return Err{name.error()};
        auto path = call.args().optional_text("path");
        if (!path) return Err{path.error()};
        auto dir = base_directory_named(*name);
        if (!dir)
            return err(error_text::invalid_args(
                call.command(), "directory",
                "unknown directory \"" + *name + "\", expected one of " + base_directory_names()));
        auto base = resolve_base_directory(*dir, call.app().identity().identifier);
        if (!base) return err("plugin path: " + base.error());
        if (!*path || (*path)->empty()) return nlohmann::json(*base);
        return nlohmann::json(path_text::join({*base, **path}));
    };
    t["resolve"] = [](Invocation& call) -> Result<nlohmann::json> {
        auto paths = call.args().required_text_list("paths");
        if (!paths) return Err{paths.error()};
        return nlohmann::json(path_text::resolve(*paths, current_dir()));
    };
    t["join"] = [](Invocation& call) -> Result<nlohmann::json> {
        auto paths = call.args().required_text_list("paths");
        if (!paths) return Err{paths.error()};
        return nlohmann::json(path_text::join(*paths));
    };
    t["normalize"] = [](Invocation& call) { return one_path(call, &path_text::normalize); };
    t["dirname"] = [](Invocation& call) { return one_path(call, &path_text::dirname); };
    t["extname"] = [](Invocation& call) { return one_path(call, &path_text::extname); };
    t["basename"] = [](Invocation& call) -> Result<nlohmann::json> {
        auto path = call.args().required_text("path");
        if (!path) return Err{path.error()};
        auto ext = call.args().optional_text("ext");
        if (!ext) return Err{ext.error()};
        return nlohmann::json(path_text::basename(*path, ext->value_or("")));
    };
    t["is_absolute"] = [](Invocation& call) -> Result<nlohmann::json> {
        auto path = call.args().required_text("path");
        if (!path) return Err{path.error()};
        return nlohmann::json(path_text::is_absolute(*path));
    };
    return t;
}

}  // namespace

PluginHandler path_plugin() { return table_plugin(commands()); }

}  // namespace fw::detail
