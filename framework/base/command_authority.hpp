// The command authority: every call a page makes is checked here, before any handler runs.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/acl.hpp"
#include "base/url.hpp"

namespace fw {

// Where a call comes from: one of the application's own pages, or a remote page with its
// full address. Which addresses are the application's own is the caller's knowledge (the
// asset scheme and host it serves its pages from), hence the predicate.
//
// A remote address is parsed once, when the origin is made; the access check and every
// handler that judges the page read that one parse. Copies share it, so a copy costs no
// more than a shared pointer's.
class CallOrigin {
public:
    static CallOrigin local() { return CallOrigin(nullptr); }
    static CallOrigin remote(std::string address);
    static CallOrigin of_page(std::string_view address,
                              const std::function<bool(std::string_view)>& is_local_page) {
        return is_local_page(address) ? local() : remote(std::string(address));
    }

    bool is_local() const { return page_ == nullptr; }
    // The page's full address; empty for a local page.
    const std::string& address() const;
    // The page's address as parsed; nullptr for a local page and for an address that does not
    // parse, which no remote grant covers.
    const Url* url() const { return page_ && page_->url ? &*page_->url : nullptr; }

private:
    struct Page {
        std::string address;
        std::optional<Url> url;
    };
    explicit CallOrigin(std::shared_ptr<const Page> page) : page_(std::move(page)) {}
    std::shared_ptr<const Page> page_;  // none for a local page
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

// The grants of one command that let a call through: the authority's own entries, in the
// order of the command's list, not copies of them. They stay valid as long as the grants do,
// whatever becomes of the authority they came from. Copies share the list, so a copy (one
// with every call) costs no more than a shared pointer's.
class Grants {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ResolvedCommand;
        using difference_type = std::ptrdiff_t;
        using pointer = const ResolvedCommand*;
        using reference = const ResolvedCommand&;
        iterator() = default;
        reference operator*() const { return **at_; }
        pointer operator->() const { return *at_; }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) {
            iterator was = *this;
            ++at_;
            return was;
        }
        bool operator==(const iterator&) const = default;

    private:
        friend class Grants;
        explicit iterator(const ResolvedCommand* const* at) : at_(at) {}
        const ResolvedCommand* const* at_ = nullptr;
    };

    Grants() = default;
    std::size_t size() const { return shared_ ? shared_->entries.size() : 0; }
    bool empty() const { return size() == 0; }
    const ResolvedCommand& operator[](std::size_t i) const { return *shared_->entries[i]; }
    iterator begin() const { return iterator(shared_ ? shared_->entries.data() : nullptr); }
    iterator end() const {
        return iterator(shared_ ? shared_->entries.data() + shared_->entries.size() : nullptr);
    }

private:
    friend class CommandAuthority;
    struct Shared {
        std::shared_ptr<const AuthorityTables> tables;  // holds the entries
        std::vector<const ResolvedCommand*> entries;
    };
    std::shared_ptr<const Shared> shared_;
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
    std::optional<Grants> resolve_access(std::string_view command, std::string_view window,
                                         std::string_view webview, const CallOrigin& origin) const;

    // The tables as built. They never change after construction.
    const AuthorityTables& tables() const { return *tables_; }

private:
    // Guards the check; held only for the lookup and the filtering, never while a command runs.
    std::unique_ptr<std::mutex> mutex_;
    // Shared with the grants that the check hands out.
    std::shared_ptr<const AuthorityTables> tables_;
};

}  // namespace fw
