// The command authority: every call a page makes is checked here, before any handler runs.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/acl.hpp"

namespace fw {

// Where a call comes from: one of the application's own pages, or a remote page with its
// full address. Which addresses are the application's own is the caller's knowledge (the
// asset scheme and host it serves its pages from), hence the predicate.
class CallOrigin {
public:
    static CallOrigin local() { return CallOrigin(true, {}); }
    static CallOrigin remote(std::string address) { return CallOrigin(false, std::move(address)); }
    static CallOrigin of_page(std::string_view address,
                              const std::function<bool(std::string_view)>& is_local_page) {
        return is_local_page(address) ? local() : remote(std::string(address));
    }

    bool is_local() const { return local_; }
    // The page's full address; empty for a local page.
    const std::string& address() const { return address_; }

private:
    CallOrigin(bool local, std::string address) : local_(local), address_(std::move(address)) {}
    bool local_;
    std::string address_;
};

struct AuthorityTables {
    ManifestMap manifests;
    CommandMap allowed_commands;
    CommandMap denied_commands;
    CommandScopeMap command_scopes;
    GlobalScopeMap global_scope;
    // True when the manifests hold the application's own: then every command call, the
    // application's commands included, goes through the check.
    bool has_app_manifest = false;
};

class CommandAuthority {
public:
    explicit CommandAuthority(AuthorityTables tables);
    // Moving is for building only, before the authority is shared; it is not thread-safe.
    CommandAuthority(CommandAuthority&&) noexcept;
    CommandAuthority& operator=(CommandAuthority&&) noexcept;

    // The access check. Safe from any thread. Yields every grant of `command` that covers the
    // origin and whose webview-label or window-label patterns match the caller, or nothing:
    // the call is refused when the command is denied, unknown, or no grant covers the caller.
    std::optional<std::vector<ResolvedCommand>> resolve_access(std::string_view command,
                                                               std::string_view window,
                                                               std::string_view webview,
                                                               const CallOrigin& origin) const;

    // The tables as built. They never change after construction.
    const AuthorityTables& tables() const { return tables_; }

private:
    // Guards the check; held only for the lookup and the filtering, never while a command runs.
    std::unique_ptr<std::mutex> mutex_;
    AuthorityTables tables_;
};

}  // namespace fw
