/*
 * Turns command names into permission entries and into a default set that refers to them. Manifest
 * and set take their identifiers from the same functions, so for the same commands the set's names
 * match the manifest's keys.
 */
#include "base/permission_tables.hpp"

namespace fw {

std::string kebab_case(std::string_view command) {
    std::string out(command);
    for (char& c : out)
        if (c == '_') c = '-';
    return out;
}

std::string allow_permission_id(std::string_view command) { return "allow-" + kebab_case(command); }
std::string deny_permission_id(std::string_view command) { return "deny-" + kebab_case(command); }

PermissionManifest command_manifest(std::span<const std::string_view> commands) {
    PermissionManifest manifest;
    for (auto command : commands) {
        CommandPermission allow;
        allow.identifier = allow_permission_id(command);
        // The command keeps its own spelling; the identifier alone is in kebab case:
        // "allow-read-dir" allows "read_dir".
        allow.allowed_commands = {std::string(command)};
        // A command listed twice replaces its earlier entry.
        manifest.permissions.insert_or_assign(allow.identifier, allow);

        CommandPermission deny;
        deny.identifier = deny_permission_id(command);
        deny.denied_commands = {std::string(command)};
        manifest.permissions.insert_or_assign(deny.identifier, deny);
    }
    return manifest;
}

PermissionSet default_set_of_commands(std::span<const std::string_view> commands) {
    PermissionSet set{"default", "", {}};
    for (auto command : commands) set.permissions.push_back(allow_permission_id(command));
    return set;
}

}  // namespace fw
