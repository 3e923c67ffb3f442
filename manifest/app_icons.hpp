// The icons compiled into the program: the default window icon's pixels, and where the build
// put the five bundle icon files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvex {

struct WindowIcon {
    std::span<const std::uint8_t> rgba;  // a constant of the program, referred to in place
    int width = 0;
    int height = 0;
};

// The 32 x 32 RGBA icon of windows that set none.
WindowIcon default_window_icon();

// The five bundle icons, as absolute paths of the build tree, in their fixed order.
std::vector<std::string> bundle_icon_paths();

}  // namespace orvex
