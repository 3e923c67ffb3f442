// The records of command permissions: what a permission allows or denies, how permissions are
// gathered into manifests and sets, and what a granted command resolves to.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/glob.hpp"
#include "base/url_pattern.hpp"

namespace fw {

// A scope value, as JSON text; the commands that honour scopes read it.
using ScopeValue = std::string;

// One permission: the commands it allows or denies, and optional scope values.
struct CommandPermission {
    std::string identifier;
    std::optional<std::string> description;
    std::optional<std::uint32_t> version;  // above 0 when present
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<ScopeValue>> allowed_scope;
    std::optional<std::vector<ScopeValue>> denied_scope;
    std::optional<std::vector<std::string>> platforms;  // target systems it applies to
};

// A named group of permissions. A member is an identifier of the same manifest, or a
// reference "MANIFEST:IDENTIFIER" to another manifest's permission or set.
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

// The permissions of one plugin or of the application. Maps are in byte order of their keys.
struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, CommandPermission> permissions;
    std::map<std::string, PermissionSet> permission_sets;
    std::optional<std::string> global_scope_schema;
};

using ManifestMap = std::map<std::string, PermissionManifest>;

// Where a granted call may come from: the application's own pages, or remote pages whose
// address matches a URL pattern (which keeps its text).
struct LocalContext {};
struct RemoteContext {
    UrlPattern url;
};
using ExecutionContext = std::variant<LocalContext, RemoteContext>;

using ScopeId = std::uint64_t;

// One grant of a command: the pages it covers and the windows or webviews, by label pattern.
struct ResolvedCommand {
    ExecutionContext context;
    std::vector<Glob> windows;
    std::vector<Glob> webviews;
    std::optional<ScopeId> scope_id;
};

// Command key ("name", or "plugin:PLUGIN|name") to its grants, in byte order of the key;
// looked up by a view of the key, without making a string of it.
using CommandMap = std::map<std::string, std::vector<ResolvedCommand>, std::less<>>;

struct ResolvedScope {
    std::vector<ScopeValue> allow;
    std::vector<ScopeValue> deny;
};
using CommandScopeMap = std::map<ScopeId, ResolvedScope>;
using GlobalScopeMap = std::map<std::string, ResolvedScope>;  // by manifest key

}  // namespace fw
