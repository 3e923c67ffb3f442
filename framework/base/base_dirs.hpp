// The user's directories by the XDG base directory rules, and the application's own below
// them, for "plugin:path|resolve_directory". Read from the environment at each call (a
// test, or a program that changes HOME, sees the change), never from a cache.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace fw {

enum class BaseDirectory {
    home,
    config,      // $XDG_CONFIG_HOME, else ~/.config
    data,        // $XDG_DATA_HOME, else ~/.local/share
    local_data,  // the same as data on this system
    cache,       // $XDG_CACHE_HOME, else ~/.cache
    state,       // $XDG_STATE_HOME, else ~/.local/state
    runtime,     // $XDG_RUNTIME_DIR; an error when it is not set
    executable,  // ~/.local/bin
    font,        // DATA/fonts
    temp,        // $TMPDIR, else /tmp
    resource,    // the folder of the running program
    // The user's folders of user-dirs.dirs (xdg-user-dirs); the desktop defaults to
    // ~/Desktop, the others are an error when the file does not name them.
    desktop,
    document,
    download,
    audio,
    picture,
    public_share,
    template_,
    video,
    // The application's own, named by its identifier.
    app_config,      // CONFIG/IDENTIFIER
    app_data,        // DATA/IDENTIFIER
    app_local_data,  // DATA/IDENTIFIER
    app_cache,       // CACHE/IDENTIFIER
    app_log,         // STATE/IDENTIFIER/logs
};

// The directory's name as pages write it ("home", "app_config", "public", "template", ...),
// and back.
std::string_view base_directory_name(BaseDirectory dir);
std::optional<BaseDirectory> base_directory_named(std::string_view name);
// Every name, comma-separated, for error texts.
std::string base_directory_names();

// Reads one environment variable; none when unset.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;
// The process's environment.
EnvReader process_env();

// The directory's absolute path. Relative values of the variables are ignored, as the rules
// say. `identifier` serves the app_ directories.
orvex::Result<std::string> resolve_base_directory(BaseDirectory dir, std::string_view identifier,
                                                  const EnvReader& env = process_env());

}  // namespace fw
