// The one record from which the application is built: identity, configuration, package
// information, the default window icon and the packaged pages. Everything is compiled in.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/semver.hpp"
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

struct PackageInfo {
    std::string name;
    fw::Version version;
    std::string authors;
    std::string description;
    std::string code_name;
};

struct WindowIcon {
    std::span<const std::uint8_t> rgba;  // a constant of the program, referred to in place
    int width = 0;
    int height = 0;
};

struct AppContext {
    AppConfig config;
    PackageInfo package_info;
    WindowIcon default_window_icon;
    std::unique_ptr<fw::AssetTable> assets;
};

// Assembles the context from the program's constants and the embedded asset table.
Result<AppContext> build_app_context(fw::AssetTable assets);

// The 32 x 32 RGBA icon of windows that set none.
WindowIcon default_window_icon();

}  // namespace orvex
