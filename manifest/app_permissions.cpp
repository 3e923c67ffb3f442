#include "app_permissions.hpp"

#include <array>
#include <vector>

#include "base/permission_tables.hpp"

namespace orvex {
namespace {

constexpr std::array<ShellCommand, 20> kShellCommands{{
    {"kelo_devtools", false},
    {"kelo_private_window", false},
    {"kelo_set_options", false},
    {"orvex_app_ready", true},
    {"orvex_gate_open", true},
    {"orvex_gate_show", true},
    {"orvex_open_app_window", true},
    {"orvex_open_window", true},
    {"orvex_signin_forget", true},
    {"orvex_signin_forget_here", true},
    {"orvex_signin_mint", true},
    {"orvex_signin_share", true},
    {"orvex_signin_state", true},
    {"orvex_update_begin", true},
    {"orvex_update_chunk", true},
    {"orvex_update_install", true},
    {"orvex_window_ctl", true},
    {"tts_available", true},
    {"tts_speak", true},
    {"tts_stop", true},
}};

}  // namespace

std::span<const ShellCommand> shell_commands() { return kShellCommands; }

fw::PermissionManifest app_acl_manifest() {
    std::vector<std::string_view> names;
    for (const auto& c : kShellCommands) names.push_back(c.name);
    return fw::command_manifest(names);
}

}  // namespace orvex
