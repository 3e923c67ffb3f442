/*
 * Turns a BaseDirectory value into a path, from environment variables, the user-dirs.dirs file or
 * the location of the running program. resolve_base_directory picks a helper for each value;
 * under_home and user_dir build on home, and app_dir adds the application's identifier to a base
 * found by under_home. A missing home directory travels up through them as an error result.
 * Variables are read through the caller's EnvReader, and a single table serves the lookups between
 * values and names. Nothing here creates the resulting directory or checks that it exists.
 */
#include "base/base_dirs.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "base/path_text.hpp"

namespace fw {
namespace {

struct Named {
    BaseDirectory dir;
    std::string_view name;
};

// Each enumerator needs a row here: the array's size is deduced, so a forgotten one still compiles
// but has no name and cannot be looked up. The names must stay unique, as the first match wins.
// Row order is also the order of the list in base_directory_names.
constexpr std::array kNames{
    Named{BaseDirectory::home, "home"},
    Named{BaseDirectory::config, "config"},
    Named{BaseDirectory::data, "data"},
    Named{BaseDirectory::local_data, "local_data"},
    Named{BaseDirectory::cache, "cache"},
    Named{BaseDirectory::state, "state"},
    Named{BaseDirectory::runtime, "runtime"},
    Named{BaseDirectory::executable, "executable"},
    Named{BaseDirectory::font, "font"},
    Named{BaseDirectory::temp, "temp"},
    Named{BaseDirectory::resource, "resource"},
    Named{BaseDirectory::desktop, "desktop"},
    Named{BaseDirectory::document, "document"},
    Named{BaseDirectory::download, "download"},
    Named{BaseDirectory::audio, "audio"},
    Named{BaseDirectory::picture, "picture"},
    Named{BaseDirectory::public_share, "public"},
    Named{BaseDirectory::template_, "template"},
    Named{BaseDirectory::video, "video"},
    Named{BaseDirectory::app_config, "app_config"},
    Named{BaseDirectory::app_data, "app_data"},
    Named{BaseDirectory::app_local_data, "app_local_data"},
    Named{BaseDirectory::app_cache, "app_cache"},
    Named{BaseDirectory::app_log, "app_log"},
};

using R = orvex::Result<std::string>;

// An absolute value of the variable, else none.
std::optional<std::string> absolute_var(const EnvReader& env, const char* name) {
    auto v = env(name);
    // A relative value is treated just like an unset variable, so callers have a single case to
    // fall back from.
    if (!v || !path_text::is_absolute(*v)) return std::nullopt;
    std::string p = path_text::normalize(*v);
    // Drops a trailing slash still there after normalizing, but keeps the root directory "/"
    // whole.
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// HOME is the only source; the user database is not consulted.
R home(const EnvReader& env) {
    if (auto h = absolute_var(env, "HOME")) return *h;
    return orvex::err("the home directory is not known: HOME is not set to an absolute path");
}

// HOME matters only when the variable gives no absolute path. With XDG_CACHE_HOME set to the
// relative "cache" and HOME to /home/u, the result is /home/u/.cache.
R under_home(const EnvReader& env, const char* var, const char* fallback) {
    if (auto v = absolute_var(env, var)) return *v;
    auto h = home(env);
    if (!h) return h;
    return path_text::join({*h, fallback});
}

// One entry of CONFIG/user-dirs.dirs: lines XDG_NAME_DIR="$HOME/path" or "/path".
R user_dir(const EnvReader& env, const char* key, std::string_view what) {
    auto config = under_home(env, "XDG_CONFIG_HOME", ".config");
    if (!config) return config;
    // Home is required even if the entry turns out to be an absolute path, because both $HOME
    // entries and the desktop default need it.
    auto h = home(env);
    if (!h) return h;
    // A file that cannot be opened is no error of its own: the loop reads no line and the code
    // after it decides.
    std::ifstream in(path_text::join({*config, "user-dirs.dirs"}));
    // The "=" is part of the prefix, so a longer key that merely begins the same way does not
    // match, and neither does a line with a space before the sign.
    std::string line, prefix = std::string(key) + "=";
    std::optional<std::string> found;
    while (std::getline(in, line)) {
        std::string_view l = line;
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        if (!l.starts_with(prefix)) continue;
        l.remove_prefix(prefix.size());
        if (l.size() < 2 || l.front() != '"') continue;
        auto close = l.find('"', 1);
        if (close == std::string_view::npos) continue;
        // The length is close - 1 because the text starts at index 1. For "$HOME/Music" in its
        // quotes, close is 12 and the 11 characters between the quotes remain.
        std::string_view raw = l.substr(1, close - 1);
        std::string value;
        if (raw.starts_with("$HOME")) {
            std::string_view rest = raw.substr(5);
            // $HOME must be the whole value or be followed by a slash; "$HOMEwork" would name
            // another variable and the line is skipped.
            if (!rest.empty() && rest.front() != '/') continue;
            value = *h + std::string(rest);
        } else if (path_text::is_absolute(raw)) {
            value = std::string(raw);
        } else {
            // Other relative values are skipped, leaving an earlier usable entry in force.
            continue;
        }
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            unescaped += value[i];
        }
        found = path_text::normalize(unescaped);  // the last entry wins, as in a shell
    }
    if (found) return *found;
    // The view makes this compare the text; two char pointers would be compared by address.
    if (std::string_view(key) == "XDG_DESKTOP_DIR") return path_text::join({*h, "Desktop"});
    return orvex::err("no " + std::string(what) + " directory is configured (" + key +
                      " in user-dirs.dirs)");
}

R program_dir() {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    // The test must come before the cast below, which would turn a failure's -1 into a huge size.
    if (n <= 0) return orvex::err("the program's folder is not known");
    // readlink writes no terminating NUL, so its count is the only sign of where the path ends.
    buf.resize(std::size_t(n));
    return path_text::dirname(buf);
}

// Takes the base as a result, so callers can pass a lookup straight in; the base's error is
// reported before a missing identifier. With base /home/u/.local/state, identifier "demo" and tail
// "logs", the parts join to /home/u/.local/state/demo/logs.
R app_dir(const R& base, std::string_view identifier, const char* tail = nullptr) {
    if (!base) return base;
    // Without an identifier the path could not be told apart from the base directory that all
    // applications share.
    if (identifier.empty()) return orvex::err("the application has no identifier");
    std::vector<std::string> parts{*base, std::string(identifier)};
    if (tail) parts.push_back(tail);
    return path_text::join(parts);
}

}  // namespace

// The view points at a string literal, so it stays valid for the whole run. An empty view means
// that the value has no row in the table.
std::string_view base_directory_name(BaseDirectory dir) {
    for (const auto& n : kNames)
        if (n.dir == dir) return n.name;
    return "";
}

std::optional<BaseDirectory> base_directory_named(std::string_view name) {
    for (const auto& n : kNames)
        if (n.name == name) return n.dir;
    return std::nullopt;
}

std::string base_directory_names() {
    std::string out;
    for (const auto& n : kNames) {
        if (!out.empty()) out += ", ";
        out += n.name;
    }
    return out;
}

EnvReader process_env() {
    return [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        // Copies the value, since a later change to the environment may invalidate getenv's
        // pointer. A variable set to nothing gives an empty string, not none.
        return std::string(v);
    };
}

orvex::Result<std::string> resolve_base_directory(BaseDirectory dir, std::string_view identifier,
                                                  const EnvReader& env) {
    // There is no default case, so a compiler that checks switches over enums can report an
    // enumerator without a branch. The error after the switch catches values outside the enum.
    switch (dir) {
        case BaseDirectory::home:
            return home(env);
        case BaseDirectory::config:
            return under_home(env, "XDG_CONFIG_HOME", ".config");
        case BaseDirectory::data:
        case BaseDirectory::local_data:
            return under_home(env, "XDG_DATA_HOME", ".local/share");
        case BaseDirectory::cache:
            return under_home(env, "XDG_CACHE_HOME", ".cache");
        case BaseDirectory::state:
            return under_home(env, "XDG_STATE_HOME", ".local/state");
        case BaseDirectory::runtime:
            if (auto v = absolute_var(env, "XDG_RUNTIME_DIR")) return *v;
            // There is no fallback under the home directory, and a relative value ends here as
            // well.
            return orvex::err("the runtime directory is not known: XDG_RUNTIME_DIR is not set");
        case BaseDirectory::executable: {
            auto h = home(env);
            if (!h) return h;
            return path_text::join({*h, ".local/bin"});
        }
        case BaseDirectory::font: {
            auto d = under_home(env, "XDG_DATA_HOME", ".local/share");
            if (!d) return d;
            return path_text::join({*d, "fonts"});
        }
        case BaseDirectory::temp:
            if (auto v = absolute_var(env, "TMPDIR")) return *v;
            return std::string("/tmp");
        case BaseDirectory::resource:
            return program_dir();
        case BaseDirectory::desktop:
            return user_dir(env, "XDG_DESKTOP_DIR", "desktop");
        case BaseDirectory::document:
            return user_dir(env, "XDG_DOCUMENTS_DIR", "document");
        case BaseDirectory::download:
            return user_dir(env, "XDG_DOWNLOAD_DIR", "download");
        case BaseDirectory::audio:
            // The last argument is only wording for the error, and follows the variable's name
            // rather than the name pages use ("audio").
            return user_dir(env, "XDG_MUSIC_DIR", "music");
        case BaseDirectory::picture:
            return user_dir(env, "XDG_PICTURES_DIR", "pictures");
        case BaseDirectory::public_share:
            return user_dir(env, "XDG_PUBLICSHARE_DIR", "public");
        case BaseDirectory::template_:
            return user_dir(env, "XDG_TEMPLATES_DIR", "templates");
        case BaseDirectory::video:
            return user_dir(env, "XDG_VIDEOS_DIR", "videos");
        case BaseDirectory::app_config:
            return app_dir(under_home(env, "XDG_CONFIG_HOME", ".config"), identifier);
        case BaseDirectory::app_data:
        case BaseDirectory::app_local_data:
            return app_dir(under_home(env, "XDG_DATA_HOME", ".local/share"), identifier);
        case BaseDirectory::app_cache:
            return app_dir(under_home(env, "XDG_CACHE_HOME", ".cache"), identifier);
        case BaseDirectory::app_log:
            return app_dir(under_home(env, "XDG_STATE_HOME", ".local/state"), identifier, "logs");
    }
    return orvex::err("unknown directory");
}

}  // namespace fw
