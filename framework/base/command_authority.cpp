#include "base/command_authority.hpp"

namespace fw {
namespace {

bool any_matches(const std::vector<Glob>& patterns, std::string_view label) {
    for (const auto& p : patterns)
        if (p.matches(label)) return true;
    return false;
}

}  // namespace

CommandAuthority::CommandAuthority(AuthorityTables tables)
    : mutex_(std::make_unique<std::mutex>()), tables_(std::move(tables)) {}

CommandAuthority::CommandAuthority(CommandAuthority&&) noexcept = default;
CommandAuthority& CommandAuthority::operator=(CommandAuthority&&) noexcept = default;

std::optional<std::vector<ResolvedCommand>> CommandAuthority::resolve_access(
    std::string_view command, std::string_view window, std::string_view webview,
    const CallOrigin& origin) const {
    // The address is parsed once for all grants, outside the lock; one that does not parse
    // matches no remote grant.
    std::optional<Url> address;
    if (!origin.is_local()) {
        if (auto parsed = parse_url(origin.address())) address = std::move(*parsed);
    }

    std::lock_guard lock(*mutex_);
    std::string key(command);
    if (tables_.denied_commands.count(key)) return std::nullopt;
    auto found = tables_.allowed_commands.find(key);
    if (found == tables_.allowed_commands.end()) return std::nullopt;

    std::vector<ResolvedCommand> granted;
    for (const auto& entry : found->second) {
        bool origin_covered = std::visit(
            [&](const auto& context) {
                using T = std::decay_t<decltype(context)>;
                if constexpr (std::is_same_v<T, LocalContext>)
                    return origin.is_local();
                else
                    return address.has_value() && context.url.matches(*address);
            },
            entry.context);
        if (!origin_covered) continue;
        if (any_matches(entry.webviews, webview) || any_matches(entry.windows, window))
            granted.push_back(entry);
    }
    if (granted.empty()) return std::nullopt;
    return granted;
}

}  // namespace fw
