// Monitors, the pointer and the theme, read from GDK and GTK on the main thread.
#include "fw/screen.hpp"

#include <cstring>

#include "fw/gobject.hpp"
#include "fw/main_thread.hpp"
#include "screen_internal.hpp"

namespace fw {

namespace detail {

Monitor monitor_of(GdkMonitor* m) {
    Monitor out;
    const char* model = gdk_monitor_get_model(m);
    out.name = model ? model : "";
    GdkRectangle g, w;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &w);
    out.position = {g.x, g.y};
    out.size = {g.width, g.height};
    out.work_area_position = {w.x, w.y};
    out.work_area_size = {w.width, w.height};
    out.scale_factor = gdk_monitor_get_scale_factor(m);
    return out;
}

}  // namespace detail

namespace {

Result<GdkDisplay*> display() {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return err("there is no display");
    return d;
}

}  // namespace

Result<std::vector<Monitor>> monitors() {
    return run_on_main([]() -> Result<std::vector<Monitor>> {
        auto d = display();
        if (!d) return Err{d.error()};
        std::vector<Monitor> out;
        int n = gdk_display_get_n_monitors(*d);
        for (int i = 0; i < n; ++i)
            if (GdkMonitor* m = gdk_display_get_monitor(*d, i))
                out.push_back(detail::monitor_of(m));
        return out;
    });
}

Result<std::optional<Monitor>> primary_monitor() {
    return run_on_main([]() -> Result<std::optional<Monitor>> {
        auto d = display();
        if (!d) return Err{d.error()};
        GdkMonitor* m = gdk_display_get_primary_monitor(*d);
        if (!m) return std::optional<Monitor>();
        return std::optional<Monitor>(detail::monitor_of(m));
    });
}

Result<std::optional<Monitor>> monitor_at(Position point) {
    return run_on_main([point]() -> Result<std::optional<Monitor>> {
        auto d = display();
        if (!d) return Err{d.error()};
        // gdk_display_get_monitor_at_point falls back to the nearest monitor; a point
        // outside every monitor is on none.
        int n = gdk_display_get_n_monitors(*d);
        for (int i = 0; i < n; ++i) {
            GdkMonitor* m = gdk_display_get_monitor(*d, i);
            if (!m) continue;
            GdkRectangle g;
            gdk_monitor_get_geometry(m, &g);
            if (point.x >= g.x && point.x < g.x + g.width && point.y >= g.y &&
                point.y < g.y + g.height)
                return std::optional<Monitor>(detail::monitor_of(m));
        }
        return std::optional<Monitor>();
    });
}

Result<Position> cursor_position() {
    return run_on_main([]() -> Result<Position> {
        auto d = display();
        if (!d) return Err{d.error()};
        GdkSeat* seat = gdk_display_get_default_seat(*d);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return err("the display has no pointer");
        Position p;
        gdk_device_get_position(pointer, nullptr, &p.x, &p.y);
        return p;
    });
}

Result<Theme> theme() {
    return run_on_main([]() -> Result<Theme> {
        GtkSettings* settings = gtk_settings_get_default();
        if (!settings) return err("there are no GTK settings");
        gboolean prefer_dark = FALSE;
        GStr name;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                     name.out(), nullptr);
        std::string theme_name = to_string(name);
        bool dark = prefer_dark || theme_name.ends_with("-dark") || theme_name.ends_with(":dark");
        return dark ? Theme::dark : Theme::light;
    });
}

}  // namespace fw
