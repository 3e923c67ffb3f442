// The access check over a small hand-built authority: origins, window and webview labels,
// denials, and every covering grant returned.
#include <gtest/gtest.h>

#include "base/command_authority.hpp"

namespace {

// Builds a small table of grants and denials and asks it, for a command key, window label, webview
// label and origin, which grants cover the caller. The helpers compile patterns, make_authority
// fills the tables, and granted turns an answer into a string of positions that a table of cases
// can compare. The other tests look at how an origin is made from an address, at the scope carried
// by a grant, and at how long grants stay readable.
fw::Glob glob(const char* text) { return std::move(fw::Glob::compile(text).value()); }
fw::ExecutionContext remote(const char* pattern) {
    return fw::RemoteContext{std::move(fw::UrlPattern::compile(pattern).value())};
}

fw::CommandAuthority make_authority() {
    fw::AuthorityTables t;
    t.allowed_commands["cmd"] = {
        {fw::LocalContext{}, {glob("main")}, {}, std::nullopt},
        {remote("https://a.test"), {glob("w-*")}, {}, std::nullopt},
        {remote("https://*.a.test"), {}, {glob("view-1")}, std::nullopt},
    };
    t.allowed_commands["both"] = {
        {remote("https://a.test"), {glob("main")}, {}, std::nullopt},
        {remote("https://*"), {glob("main")}, {}, 7},
    };
    t.allowed_commands["blocked"] = {{fw::LocalContext{}, {glob("*")}, {}, std::nullopt}};
    // The denial names a window that no case uses, while the grant above covers every local
    // window; the refusal can therefore come only from the denial being there.
    t.denied_commands["blocked"] = {{fw::LocalContext{}, {glob("nobody")}, {}, std::nullopt}};
    return fw::CommandAuthority(std::move(t));
}

// Which entries of the key's list were granted, by position; "none" for a refusal.
std::string granted(const fw::CommandAuthority& a, const char* key, const char* window,
                    const char* webview, const fw::CallOrigin& origin) {
    auto result = a.resolve_access(key, window, webview, origin);
    if (!result) return "none";
    // Reached only after a grant, so the key is in the table and at() does not throw.
    const auto& all = a.tables().allowed_commands.at(key);
    std::string out;
    for (const auto& entry : *result) {
        for (size_t i = 0; i < all.size(); ++i) {
            bool same_context = entry.context.index() == all[i].context.index();
            if (same_context && entry.context.index() == 1)
                same_context = std::get<fw::RemoteContext>(entry.context).url.text() ==
                               std::get<fw::RemoteContext>(all[i].context).url.text();
            if (same_context) out += std::to_string(i + 1);
        }
    }
    return out;
}

TEST(CommandAuthority, GrantsOnlyCoveredCallers) {
    auto a = make_authority();
    auto local = fw::CallOrigin::local();
    auto page = [](const char* address) { return fw::CallOrigin::remote(address); };
    struct Case {
        const char* key;
        const char* window;
        const char* webview;
        fw::CallOrigin origin;
        const char* expected;
    };
    const Case cases[] = {
        {"cmd", "main", "main", local, "1"},
        {"cmd", "w-1", "w-1", local, "none"},  // local grant is for "main" only
        {"cmd", "w-1", "w-1", page("https://a.test/x?y"), "2"},
        {"cmd", "main", "main", page("https://a.test/"), "none"},
        {"cmd", "w-1", "w-1", page("http://a.test/"), "none"},
        {"cmd", "zzz", "view-1", page("https://b.a.test/"), "3"},  // by webview label
        {"cmd", "view-1", "zzz", page("https://b.a.test/"), "none"},
        {"cmd", "w-1", "w-1", page("not an address"), "none"},
        {"cmd", "main", "main", page("app://localhost/"), "none"},  // remote, though local-looking
        {"both", "main", "main", page("https://a.test/"), "12"},    // every covering grant
        {"both", "main", "main", page("https://other.test/"), "2"},
        {"missing", "main", "main", local, "none"},
        {"blocked", "main", "main", local, "none"},  // a denial wins whoever it names
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.window + " " + c.origin.address());
        EXPECT_EQ(granted(a, c.key, c.window, c.webview, c.origin), c.expected);
    }
}

TEST(CommandAuthority, CallerDecidesWhatIsLocal) {
    // The test supplies this rule; of_page asks it about the address text.
    auto is_local = [](std::string_view address) {
        return address.starts_with("app://localhost/");
    };
    EXPECT_TRUE(fw::CallOrigin::of_page("app://localhost/index.html", is_local).is_local());
    auto remote = fw::CallOrigin::of_page("https://A.test:443/p?q", is_local);
    EXPECT_FALSE(remote.is_local());
    EXPECT_EQ(remote.address(), "https://A.test:443/p?q");
    // Parsed once, when the origin is made, for the check and the handlers alike.
    ASSERT_NE(remote.url(), nullptr);
    // The parsed form is normalized, with the host in lower case and the default port 443 dropped,
    // while address() keeps the text as the page gave it.
    EXPECT_EQ(remote.url()->serialize(), "https://a.test/p?q");
    EXPECT_EQ(fw::CallOrigin::local().url(), nullptr);
    auto unparsed = fw::CallOrigin::remote("not an address");
    // An origin whose address does not parse still exists but has no URL, so code that uses url()
    // must check for null even when the origin is remote.
    EXPECT_EQ(unparsed.url(), nullptr);
    EXPECT_EQ(unparsed.address(), "not an address");
}

TEST(CommandAuthority, ReturnsTheGrantsWithTheirScope) {
    auto a = make_authority();
    auto result =
        a.resolve_access("both", "main", "main", fw::CallOrigin::remote("https://x.test"));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ((*result)[0].scope_id, std::optional<fw::ScopeId>(7));
    EXPECT_EQ((*result)[0].windows.at(0).text(), "main");
}

TEST(CommandAuthority, GrantsAreTheTablesOwnEntriesAndOutliveTheAuthority) {
    // Declared outside the block so that it lives on after the authority is destroyed.
    std::optional<fw::Grants> grants;
    {
        auto a = make_authority();
        grants =
            a.resolve_access("both", "main", "main", fw::CallOrigin::remote("https://a.test/"));
        ASSERT_TRUE(grants.has_value());
        ASSERT_EQ(grants->size(), 2u);
        const auto& list = a.tables().allowed_commands.at("both");
        EXPECT_EQ(&(*grants)[0], &list[0]);  // not copies
        EXPECT_EQ(&*std::next(grants->begin()), &list[1]);
    }
    // The authority is gone here, so the grants themselves must keep the table entries alive;
    // plain pointers into the table would dangle.
    EXPECT_EQ((*grants)[1].scope_id, std::optional<fw::ScopeId>(7));
    EXPECT_EQ((*grants)[1].windows.at(0).text(), "main");
}

}  // namespace
