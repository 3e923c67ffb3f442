/*
 * Turns the app's window labels, page origins and permission ids into a command authority, by
 * resolving them against the core manifests plus the app's own. The overloads without a capability
 * or origins supply the built-in ones and pass them on.
 */
#include "app_capability.hpp"

#include <string>

#include "app_permissions.hpp"
#include "base/permission_tables.hpp"
#include "core_permissions.hpp"
#include "orvex/build_config.hpp"

namespace orvex {

AppCapability app_capability() {
    // Hosts only: the pattern compiler opens the path, query and fragment, so every page of
    // these origins is covered, and only on the https default port.
    return app_capability({
        "https://" + std::string(build::panel_host),
        "https://" + std::string(build::second_host),
        "https://*." + std::string(build::platform_domain),
    });
}

AppCapability app_capability(std::vector<std::string> remote_origins) {
    AppCapability capability;
    capability.windows = {"main", "orvex-battle-*", "private-*"};
    capability.local = true;
    capability.remote = std::move(remote_origins);
    capability.permissions = {"core:default"};
    // Each entry of shell_commands() gets its allow id here, so a command added there is granted
    // to local and remote pages alike.
    for (const auto& command : shell_commands())
        capability.permissions.push_back(fw::allow_permission_id(command.name));
    return capability;
}

fw::ManifestMap permission_manifests() {
    auto manifests = core_manifests();
    // Replaces an entry already under the app's key, where insert would keep the old one.
    manifests.insert_or_assign(std::string(fw::kAppManifestKey), app_acl_manifest());
    return manifests;
}

Result<fw::CommandAuthority> build_command_authority(const AppCapability& capability) {
    // The single capability is passed as a span of one; if resolving fails, no authority is built.
    auto tables = fw::resolve_capabilities(permission_manifests(), std::span(&capability, 1));
    if (!tables) return err("command authority: " + tables.error());
    return fw::CommandAuthority(std::move(*tables));
}

Result<fw::CommandAuthority> build_command_authority() {
    return build_command_authority(app_capability());
}

}  // namespace orvex
