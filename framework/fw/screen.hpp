// The screen around the windows: monitors, the pointer and the desktop's colour theme. Every
// function may be called from any thread (it is carried to the main thread). Geometry is in
// logical pixels, as GDK gives it; `scale_factor` turns it into physical pixels.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fw/result.hpp"
#include "fw/window.hpp"

namespace fw {

struct Monitor {
    std::string name;  // the model the monitor reports, or its connector; may be empty
    Position position;
    Size size;
    Position work_area_position;  // the part not taken by panels and docks
    Size work_area_size;
    int scale_factor = 1;
};

// The monitors of the default display, in GDK's order.
Result<std::vector<Monitor>> monitors();
// The primary monitor; none when the display names none.
Result<std::optional<Monitor>> primary_monitor();
// The monitor that holds the point; none when no monitor does.
Result<std::optional<Monitor>> monitor_at(Position point);
// The pointer's position on the screen.
Result<Position> cursor_position();

enum class Theme { light, dark };
// The desktop's theme as GTK sees it: dark when the settings prefer a dark theme or the
// theme's name ends in "-dark" / ":dark".
Result<Theme> theme();

}  // namespace fw
