// The command keys that the shell's pages may call, written out once more for the tests to
// compare the resolved tables with.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace orvex::test {

inline std::vector<std::string> shell_command_keys() {
    return {"kelo_devtools",
            "kelo_private_window",
            "kelo_set_options",
            "orvex_app_ready",
            "orvex_gate_open",
            "orvex_gate_show",
            "orvex_open_app_window",
            "orvex_open_window",
            "orvex_signin_forget",
            "orvex_signin_forget_here",
            "orvex_signin_mint",
            "orvex_signin_share",
            "orvex_signin_state",
            "orvex_update_begin",
            "orvex_update_chunk",
            "orvex_update_install",
            "orvex_window_ctl",
            "tts_available",
            "tts_speak",
            "tts_stop"};
}

// The 92 core keys a page may call, as the capability's resolution lists them.
inline std::vector<std::string> core_default_keys() {
    std::vector<std::string> keys;
    auto add = [&](const char* plugin, std::initializer_list<const char*> commands) {
        for (const char* c : commands) keys.push_back(std::string("plugin:") + plugin + "|" + c);
    };
    add("app", {"bundle_type", "framework_version", "identifier", "name", "register_listener",
                "remove_listener", "supports_multiple_windows", "version"});
    add("event", {"emit", "emit_to", "listen", "unlisten"});
    add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
    add("menu", {"append",
                 "create_default",
                 "get",
                 "insert",
                 "is_checked",
                 "is_enabled",
                 "items",
                 "new",
                 "popup",
                 "prepend",
                 "remove",
                 "remove_at",
                 "set_accelerator",
                 "set_as_app_menu",
                 "set_as_help_menu_for_nsapp",
                 "set_as_window_menu",
                 "set_as_windows_menu_for_nsapp",
                 "set_checked",
                 "set_enabled",
                 "set_icon",
                 "set_text",
                 "text"});
    add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                 "resolve_directory"});
    add("resources", {"close"});
    add("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                 "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                 "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
    add("webview",
        {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
    add("window",
        {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
         "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
         "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
         "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
         "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
         "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
         "scale_factor",       "scene_identifier",   "theme",           "title"});
    return keys;
}

}  // namespace orvex::test
