// Capabilities: which windows and pages may use which permissions, and their resolution into
// the maps of the command authority.
//
// A permission is named by a reference: "MANIFEST:IDENTIFIER", the manifest key being the text
// before the last colon ("core:window:allow-close"), or a bare identifier for a permission of
// the application's own manifest. The identifier "default" names the manifest's default set;
// otherwise it names a permission set or a permission of the manifest. Members of a set are
// references as well, a bare member naming a permission or set of the set's own manifest.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_authority.hpp"
#include "result.hpp"

namespace fw {

// The key of the application's own manifest. Its commands are keyed by their bare names;
// those of any other manifest by "plugin:PLUGIN|COMMAND".
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// The target system whose permissions apply: a permission restricted to other platforms
// grants and denies nothing here.
inline constexpr std::string_view kTargetPlatform = "linux";

struct Capability {
    std::vector<std::string> windows;      // glob patterns of window labels
    std::vector<std::string> webviews;     // glob patterns of webview labels
    bool local = false;                    // the application's own pages
    std::vector<std::string> remote;       // URL patterns of remote pages
    std::vector<std::string> permissions;  // references, as above
};

// The command key of `command` of manifest `manifest_key`: the bare name for the application's
// manifest, otherwise "plugin:", the key without a leading "core:", "|" and the command.
std::string command_key(std::string_view manifest_key, std::string_view command);

// The command keys that granting one permission reference allows and denies, each once, in
// the order first reached. An error for a reference to a missing manifest, set or permission,
// for sets that contain themselves, and for a permission with scope values (which the
// authority's scope maps do not carry yet).
struct PermissionExpansion {
    std::vector<std::string> allowed;
    std::vector<std::string> denied;
};
orvex::Result<PermissionExpansion> expand_permission(const ManifestMap& manifests,
                                                     std::string_view reference);

// The authority's tables: for each capability and each command that its permissions allow
// (or deny), one entry per page kind it covers, the local pages first, then each remote
// pattern in order, every entry carrying the capability's compiled label patterns. Patterns
// are compiled here, once. An error names the pattern or reference that failed, and is also
// given for a capability that covers no page or names no window or webview, since it could
// never grant a call.
orvex::Result<AuthorityTables> resolve_capabilities(ManifestMap manifests,
                                                    std::span<const Capability> capabilities);

}  // namespace fw
