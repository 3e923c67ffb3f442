// The shell's own permission manifest, "__app-acl__": an allow- and a deny- permission for
// each of the shell's commands. The capability grants every allow- permission.
#pragma once

#include <span>
#include <string_view>

#include "base/acl.hpp"

namespace orvex {

struct ShellCommand {
    std::string_view name;  // the bare name, as the dispatcher matches it and the page calls it
    bool handled;           // false for the three "kelo_" commands: granted, but no handler
};

// The 20 commands, in byte order of their names.
std::span<const ShellCommand> shell_commands();

// The manifest stored under fw::kAppManifestKey.
fw::PermissionManifest app_acl_manifest();

}  // namespace orvex
