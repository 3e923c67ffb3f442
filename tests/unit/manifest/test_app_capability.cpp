// The shell's capability and the command authority resolved from it: the 112 keys with their
// four grants, and the access check for the windows and pages the shell meets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "app_capability.hpp"
#include "base/url.hpp"
#include "expected_keys.hpp"
#include "fw/assets.hpp"
#include "orvex/build_config.hpp"

namespace {

using Keys = std::vector<std::string>;
namespace build = orvex::build;

std::string https(std::string_view host, std::string_view rest = "/") {
    return "https://" + std::string(host) + std::string(rest);
}

const fw::CommandAuthority& authority() {
    static const fw::CommandAuthority a = [] {
        auto built = orvex::build_command_authority();
        if (!built) throw std::runtime_error(built.error());
        return std::move(*built);
    }();
    return a;
}

// The framework's rule for the application's own pages: its asset scheme and host.
bool is_own_page(std::string_view address) {
    auto url = fw::parse_url(address);
    return url && url->scheme() == fw::kAssetScheme && url->host() == std::string(fw::kAssetHost);
}

std::optional<fw::Grants> check(std::string_view command, std::string_view window,
                                std::string_view page) {
    return authority().resolve_access(command, window, window,
                                      fw::CallOrigin::of_page(page, is_own_page));
}

TEST(AppCapability, FieldsAsGranted) {
    auto c = orvex::app_capability();
    EXPECT_EQ(c.windows, (Keys{"main", "orvex-battle-*", "private-*"}));
    EXPECT_TRUE(c.webviews.empty());
    EXPECT_TRUE(c.local);
    EXPECT_EQ(c.remote, (Keys{https(build::panel_host, ""), https(build::second_host, ""),
                              https("*." + std::string(build::platform_domain), "")}));
    Keys permissions{"core:default"};
    for (const auto& name : orvex::test::shell_command_keys()) {
        std::string kebab = name;
        std::replace(kebab.begin(), kebab.end(), '_', '-');
        permissions.push_back("allow-" + kebab);
    }
    EXPECT_EQ(c.permissions, permissions);
    // The panel's host lies under the platform's domain, which pattern 3 stands for.
    std::string dot_domain = ".";
    dot_domain += build::platform_domain;
    EXPECT_TRUE(build::panel_host.ends_with(dot_domain));
}

TEST(AppCapability, ResolvesToFourGrantsForEachOf112Keys) {
    const auto& t = authority().tables();
    Keys expected = orvex::test::shell_command_keys();
    for (auto& k : orvex::test::core_default_keys()) expected.push_back(k);
    std::sort(expected.begin(), expected.end());
    Keys keys;
    for (const auto& [key, list] : t.allowed_commands) keys.push_back(key);
    ASSERT_EQ(keys.size(), 112u);
    EXPECT_EQ(keys, expected);

    const auto remote = orvex::app_capability().remote;
    for (const auto& [key, list] : t.allowed_commands) {
        SCOPED_TRACE(key);
        ASSERT_EQ(list.size(), 4u);
        EXPECT_TRUE(std::holds_alternative<fw::LocalContext>(list[0].context));
        for (size_t i = 1; i < 4; ++i) {
            ASSERT_TRUE(std::holds_alternative<fw::RemoteContext>(list[i].context));
            EXPECT_EQ(std::get<fw::RemoteContext>(list[i].context).url.text(), remote[i - 1]);
        }
        for (const auto& entry : list) {
            ASSERT_EQ(entry.windows.size(), 3u);
            EXPECT_EQ(entry.windows[0].text(), "main");
            EXPECT_EQ(entry.windows[1].text(), "orvex-battle-*");
            EXPECT_EQ(entry.windows[2].text(), "private-*");
            EXPECT_TRUE(entry.webviews.empty());
            EXPECT_FALSE(entry.scope_id.has_value());
        }
    }
    EXPECT_TRUE(t.denied_commands.empty());
    EXPECT_TRUE(t.command_scopes.empty());
    EXPECT_TRUE(t.global_scope.empty());
    EXPECT_TRUE(t.has_app_manifest);
    EXPECT_EQ(t.manifests.size(), 11u);
    EXPECT_EQ(t.manifests.begin()->first, "__app-acl__");
}

TEST(AppCapability, AccessByCommandWindowAndPage) {
    const std::string domain(build::platform_domain);
    const std::string panel_host(build::panel_host);
    const std::string upper_panel_host = [&] {
        std::string s = panel_host;
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }();
    const std::string panel(build::panel_address);
    const std::string own = fw::asset_url("index.html");
    struct Case {
        std::string command, window, page;
        bool granted;
    };
    const Case cases[] = {
        // Every key from "main" on the panel page; the kelo_ commands and tray pass the check
        // (they are answered later as not found).
        {"tts_available", "main", panel, true},
        {"orvex_signin_mint", "main", panel, true},
        {"plugin:window|is_maximized", "main", panel, true},
        {"plugin:window|internal_toggle_maximize", "main", panel, true},
        {"plugin:resources|close", "main", panel, true},
        {"kelo_devtools", "main", panel, true},
        {"plugin:tray|new", "main", panel, true},
        // Keys outside the map, even for "main" on the panel page.
        {"plugin:window|set_title", "main", panel, false},
        {"plugin:window|close", "main", panel, false},
        {"plugin:webview|create_webview_window", "main", panel, false},
        {"plugin:app|app_hide", "main", panel, false},
        {"orvex_unknown", "main", panel, false},
        {"TTS_AVAILABLE", "main", panel, false},
        {"window|is_maximized", "main", panel, false},
        {"", "main", panel, false},
        // The shell's own packaged page; the asset scheme on another host is not its own.
        {"tts_available", "main", own, true},
        {"plugin:event|listen", "private-x", fw::asset_url("/"), true},
        {"tts_available", "main", "app://elsewhere/index.html", false},
        // Labels: whole, case significant; the star takes the empty run and a "/".
        {"tts_available", "orvex-game", panel, false},
        {"tts_available", "orvex-game", own, false},
        {"kelo_devtools", "orvex-game", panel, false},
        {"tts_available", "orvex-battle-7", panel, true},
        {"tts_available", "orvex-battle-", panel, true},
        {"tts_available", "orvex-battle", panel, false},
        {"tts_available", "orvex-battle-a/b", https(build::second_host), true},
        {"tts_available", "private-abc", own, true},
        {"tts_available", "private-", panel, true},
        {"tts_available", "private", panel, false},
        {"tts_available", "private-x/y", panel, true},
        {"tts_available", "my-private-x", panel, false},
        {"tts_available", "xmain", panel, false},
        {"tts_available", "main2", panel, false},
        {"tts_available", "Main", panel, false},
        {"tts_available", "MAIN", panel, false},
        {"tts_available", "", panel, false},
        // The panel's host: any path, query and fragment; default port only; https only.
        {"tts_available", "main", https(panel_host), true},
        {"tts_available", "main", https(panel_host, ""), true},
        {"tts_available", "main", https(panel_host, "/sso/start?next=%2Fapp&x=1#top"), true},
        {"tts_available", "main", https(panel_host, ":443/app"), true},
        {"tts_available", "main", https(upper_panel_host), true},
        {"tts_available", "main", https(panel_host, ":8443/app"), false},
        {"tts_available", "main", "http" + panel.substr(5), false},
        {"tts_available", "main", "wss://" + panel_host + "/", false},
        // User information does not change the host; the pattern leaves it open.
        {"tts_available", "main", https("user:pw@" + panel_host), true},
        // The second host, sub-domains at any depth, and not the domain itself.
        {"tts_available", "main", https(build::second_host, "/any/path?q=1"), true},
        {"tts_available", "main", https("a." + domain), true},
        {"tts_available", "main", https("a.b." + domain, "/x"), true},
        {"tts_available", "main", https("a." + domain, ":444/"), false},
        {"tts_available", "main", https(domain), false},
        // Hosts outside the domain, however they resemble it.
        {"tts_available", "main", https("example.test"), false},
        {"tts_available", "main", https(panel_host + ".example.test"), false},
        {"tts_available", "main", https(domain + ".example.test"), false},
        {"tts_available", "main", https("evil" + domain), false},
        {"tts_available", "main", https(panel_host + "."), false},
        {"tts_available", "main", "about:blank", false},
        {"tts_available", "main", "file:///tmp/index.html", false},
        {"tts_available", "main", "not an address", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " | " + c.window + " | " + c.page);
        EXPECT_EQ(check(c.command, c.window, c.page).has_value(), c.granted);
    }
}

// Which of the four grants a page matches, by position.
std::string matching(std::string_view page) {
    auto granted = check("tts_available", "main", page);
    if (!granted) return "";
    std::string out;
    for (const auto& g : *granted) {
        if (std::holds_alternative<fw::LocalContext>(g.context)) {
            out += '1';
            continue;
        }
        auto remote = orvex::app_capability().remote;
        auto text = std::get<fw::RemoteContext>(g.context).url.text();
        out += static_cast<char>('2' +
                                 (std::find(remote.begin(), remote.end(), text) - remote.begin()));
    }
    return out;
}

TEST(AppCapability, EveryMatchingGrantIsSelected) {
    const std::string domain(build::platform_domain);
    EXPECT_EQ(matching(fw::asset_url("index.html")), "1");
    EXPECT_EQ(matching(build::panel_address), "24");
    std::string dot_domain = ".";
    dot_domain += domain;
    bool second_is_sub = build::second_host.ends_with(dot_domain);
    EXPECT_EQ(matching(https(build::second_host)), second_is_sub ? "34" : "3");
    EXPECT_EQ(matching(https("a.b." + domain)), "4");
}

TEST(AppCapability, WebviewLabelGrantsNothing) {
    // No webview-label pattern: only the window's label decides.
    auto origin = fw::CallOrigin::remote(std::string(build::panel_address));
    EXPECT_FALSE(authority().resolve_access("tts_available", "orvex-game", "main", origin));
    EXPECT_TRUE(authority().resolve_access("tts_available", "main", "orvex-game", origin));
}

TEST(AppCapability, PatternThatDoesNotCompileStopsTheBuilding) {
    auto bad_url = orvex::app_capability();
    bad_url.remote.push_back("https://:host.example.test");
    auto a = orvex::build_command_authority(bad_url);
    ASSERT_FALSE(a.ok());
    EXPECT_NE(a.error().find("https://:host.example.test"), std::string::npos) << a.error();

    auto bad_label = orvex::app_capability();
    bad_label.windows.push_back("orvex-[battle");
    a = orvex::build_command_authority(bad_label);
    ASSERT_FALSE(a.ok());
    EXPECT_NE(a.error().find("orvex-[battle"), std::string::npos) << a.error();
}

}  // namespace
