// The one record from which the application is built: identity, configuration, package
// information, the default window icon, the packaged pages and the command authority.
// Everything is compiled in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app_icons.hpp"
#include "app_identity.hpp"
#include "base/command_authority.hpp"
#include "fw/assets.hpp"
#include "result.hpp"

namespace orvex {

// The settings that the program reads. The rest of the configuration is fixed where it acts: the
// stub page's folder (manifest/dist-stub) is the one src/CMakeLists.txt embeds; the framework
// always defines its page API in the shell's pages and creates the GTK application without an
// id, so that every process runs its own windows.
struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<std::string> bundle_icons;  // absolute paths of the build tree
};

struct AppContext {
    AppConfig config;
    PackageInfo package_info;
    WindowIcon default_window_icon;
    std::unique_ptr<fw::AssetTable> assets;
    std::unique_ptr<fw::CommandAuthority> authority;
};

// Assembles the context from the program's constants and the embedded asset table.
Result<AppContext> build_app_context(fw::AssetTable assets);

}  // namespace orvex
