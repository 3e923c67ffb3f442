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

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;  // absolute paths of the build tree
    bool global_page_api = true;
    // Off: the GTK application has no id, so every process runs its own window.
    bool identifier_as_application_id = false;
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
