/*
 * Decides whether a page's command call may run. CallOrigin parses the caller's address up front.
 * resolve_access then checks denial, looks up the command's grants and filters them by origin and
 * labels. The surviving entries leave as a Grants that points into the shared tables, so the
 * tables travel with them.
 */
#include "base/command_authority.hpp"

namespace fw {
namespace {

bool any_matches(const std::vector<Glob>& patterns, std::string_view label) {
    for (const auto& p : patterns)
        if (p.matches(label)) return true;
    return false;
}

}  // namespace

CallOrigin CallOrigin::remote(std::string address) {
    auto page = std::make_shared<Page>();
    // One that does not parse matches no remote grant.
    if (auto parsed = parse_url(address)) page->url = std::move(*parsed);
    // The move has to follow the parse, which still reads this string.
    page->address = std::move(address);
    return CallOrigin(std::move(page));
}

const std::string& CallOrigin::address() const {
    // Static, so the returned reference stays valid for a local page, which has no Page to point
    // into.
    static const std::string none;
    return page_ ? page_->address : none;
}

CommandAuthority::CommandAuthority(AuthorityTables tables)
    : mutex_(std::make_unique<std::mutex>()),
      tables_(std::make_shared<const AuthorityTables>(std::move(tables))) {}

CommandAuthority::CommandAuthority(CommandAuthority&&) noexcept = default;
CommandAuthority& CommandAuthority::operator=(CommandAuthority&&) noexcept = default;

std::optional<Grants> CommandAuthority::resolve_access(std::string_view command,
                                                       std::string_view window,
                                                       std::string_view webview,
                                                       const CallOrigin& origin) const {
    const Url* address = origin.url();
    std::vector<const ResolvedCommand*> granted;
    std::lock_guard lock(*mutex_);
    // Denial looks at the command name alone, so it wins over any grant, whatever the origin or
    // labels.
    if (tables_->denied_commands.contains(command)) return std::nullopt;
    auto found = tables_->allowed_commands.find(command);
    if (found == tables_->allowed_commands.end()) return std::nullopt;

    for (const auto& entry : found->second) {
        bool origin_covered = std::visit(
            [&](const auto& context) {
                using T = std::decay_t<decltype(context)>;
                if constexpr (std::is_same_v<T, LocalContext>)
                    return origin.is_local();
                else
                    return address != nullptr && context.url.matches(*address);
            },
            entry.context);
        if (!origin_covered) continue;
        // One matching label is enough: a grant with a matching webview pattern passes even if no
        // window pattern fits.
        if (any_matches(entry.webviews, webview) || any_matches(entry.windows, window))
            granted.push_back(&entry);
    }
    if (granted.empty()) return std::nullopt;
    Grants grants;
    // The entries are raw pointers into *tables_, so they are stored beside a shared owner of it.
    grants.shared_ = std::make_shared<const Grants::Shared>(tables_, std::move(granted));
    return grants;
}

}  // namespace fw
