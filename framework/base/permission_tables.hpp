// Building permission manifests from command lists. By convention every command of a plugin
// (or of the application) has two permissions: "allow-NAME" allows it alone, "deny-NAME"
// denies it alone, NAME being the command in kebab case. A default set names the permissions
// that a grant of "MANIFEST:default" gives.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/acl.hpp"

namespace fw {

// The command with every "_" replaced by "-".
std::string kebab_case(std::string_view command);
std::string allow_permission_id(std::string_view command);  // "allow-" + kebab form
std::string deny_permission_id(std::string_view command);   // "deny-" + kebab form

// A manifest holding the allow- and deny- permission of each command, with no default set,
// no other permission set and no scope schema.
PermissionManifest command_manifest(std::span<const std::string_view> commands);

// The set "default" (empty description) of the allow- permissions of `commands`, in order.
PermissionSet default_set_of_commands(std::span<const std::string_view> commands);

}  // namespace fw
