// Permission tables and the resolution of capabilities into the command authority's maps:
// references, sets, denials, platforms, and the failures that stop the building.
#include <gtest/gtest.h>

#include <array>

#include "base/capability.hpp"
#include "base/permission_tables.hpp"

namespace {

using Keys = std::vector<std::string>;

// An application manifest and two plugin manifests, one of them with a set of sets.
fw::ManifestMap sample_manifests() {
    fw::ManifestMap m;
    const std::array<std::string_view, 2> app{"do_it", "undo_it"};
    // Commands under this key keep their bare names when resolved; those of the other manifests
    // get a "plugin:" prefix.
    m[std::string(fw::kAppManifestKey)] = fw::command_manifest(app);

    const std::array<std::string_view, 3> window{"close", "is_shown", "set_title_bar"};
    // The chained assignment yields a reference to the element in the map, so the edits through w
    // change the stored manifest, not a copy.
    auto& w = m["core:window"] = fw::command_manifest(window);
    const std::array<std::string_view, 1> window_defaults{"is_shown"};
    w.default_set = fw::default_set_of_commands(window_defaults);
    // Mixes an allow and a deny in one set. Both members are bare names, looked up in the manifest
    // that holds the set.
    w.permission_sets["writers"] = {"writers", "", {"allow-close", "deny-set-title-bar"}};

    const std::array<std::string_view, 2> extra{"mac_only", "ping"};
    auto& x = m["extra"] = fw::command_manifest(extra);
    // Limits the permission to another platform than the one the expectations are written for:
    // expansion skips it silently instead of failing.
    x.permissions["allow-mac-only"].platforms = std::vector<std::string>{"macos"};
    x.permissions["allow-ping"].platforms = std::vector<std::string>{"macos", "linux"};
    // Joins bare members of this manifest with a qualified reference into another one.
    x.default_set = {"default", "", {"allow-mac-only", "allow-ping", "core:window:default"}};

    // Indexing creates "core" with a default set and no permissions of its own. It reaches
    // core:window:default twice, directly and through extra:default, yet the expansion must list
    // is_shown once: is_shown, then ping.
    m["core"].default_set = {"default", "", {"core:window:default", "extra:default"}};
    return m;
}

TEST(PermissionTables, EveryCommandHasItsAllowAndDenyPermission) {
    // The first name has underscores, which turn into hyphens in the permission identifiers but
    // stay in the command lists. The names are also out of alphabetical order, to tell sorted
    // results from those in input order.
    const std::array<std::string_view, 2> commands{"set_as_windows_menu_for_nsapp", "new"};
    auto m = fw::command_manifest(commands);
    ASSERT_EQ(m.permissions.size(), 4u);
    Keys ids;
    for (const auto& [id, p] : m.permissions) {
        EXPECT_EQ(id, p.identifier);
        ids.push_back(id);
    }
    // The map yields its identifiers sorted, so allow-new comes first although "new" was given
    // last. The default set further down keeps the order of the input instead.
    EXPECT_EQ(ids, (Keys{"allow-new", "allow-set-as-windows-menu-for-nsapp", "deny-new",
                         "deny-set-as-windows-menu-for-nsapp"}));
    const auto& allow = m.permissions.at("allow-set-as-windows-menu-for-nsapp");
    EXPECT_EQ(allow.allowed_commands, (Keys{"set_as_windows_menu_for_nsapp"}));
    EXPECT_TRUE(allow.denied_commands.empty());
    const auto& deny = m.permissions.at("deny-new");
    EXPECT_TRUE(deny.allowed_commands.empty());
    EXPECT_EQ(deny.denied_commands, (Keys{"new"}));
    // A command manifest starts without a default set; a caller that wants "default" to resolve
    // has to assign one, as sample_manifests does.
    EXPECT_FALSE(m.default_set.has_value());

    auto set = fw::default_set_of_commands(commands);
    EXPECT_EQ(set.identifier, "default");
    EXPECT_EQ(set.description, "");
    EXPECT_EQ(set.permissions, (Keys{"allow-set-as-windows-menu-for-nsapp", "allow-new"}));
}

TEST(Capability, CommandKeys) {
    EXPECT_EQ(fw::command_key(fw::kAppManifestKey, "do_it"), "do_it");
    EXPECT_EQ(fw::command_key("core:window", "close"), "plugin:window|close");
    EXPECT_EQ(fw::command_key("extra", "ping"), "plugin:extra|ping");
}

TEST(Capability, ExpandsReferences) {
    auto m = sample_manifests();
    // The expected keys are compared as lists, so their order counts as well as their content.
    struct Case {
        const char* reference;
        Keys allowed;
        Keys denied;
    };
    const Case cases[] = {
        {"allow-do-it", {"do_it"}, {}},  // bare: the application's manifest
        {"deny-undo-it", {}, {"undo_it"}},
        {"core:window:allow-close", {"plugin:window|close"}, {}},
        {"core:window:default", {"plugin:window|is_shown"}, {}},
        {"core:window:writers", {"plugin:window|close"}, {"plugin:window|set_title_bar"}},
        // Sets of sets, members bare or qualified, a set reached twice counted once, and a
        // permission for other platforms skipped.
        {"core:default", {"plugin:window|is_shown", "plugin:extra|ping"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        auto e = fw::expand_permission(m, c.reference);
        ASSERT_TRUE(e.ok()) << e.error();
        EXPECT_EQ(e->allowed, c.allowed);
        EXPECT_EQ(e->denied, c.denied);
    }
}

TEST(Capability, RefusesBrokenReferences) {
    auto m = sample_manifests();
    // A cycle through two sets, closed once by a bare name and once by a qualified one: a names b,
    // and b names loop:a. Expansion has to detect it rather than recurse for ever.
    m["loop"].permission_sets["a"] = {"a", "", {"b"}};
    m["loop"].permission_sets["b"] = {"b", "", {"loop:a"}};
    // The permission exists, but its one scope value "{}" makes expansion refuse it. The manifest
    // has no default set either, which serves the "scoped:default" case.
    m["scoped"].permissions["allow-read"] = {"allow-read", {},         {}, {"read"},
                                             {},           Keys{"{}"}, {}, {}};
    // The manifest name runs up to the last colon: "core:window:deny" finds the manifest
    // core:window and fails on "deny", while "nowhere:default" already fails on the manifest.
    const std::pair<const char*, const char*> cases[] = {
        {"allow-nothing", "unknown permission \"allow-nothing\""},
        {"nowhere:default", "no manifest \"nowhere\""},
        {"core:window:deny", "unknown permission \"core:window:deny\""},
        {"scoped:default", "has no default set"},
        {"loop:a", "permission set \"loop:a\" contains itself"},
        {"scoped:allow-read", "carries scope values"},
    };
    for (const auto& [reference, text] : cases) {
        SCOPED_TRACE(reference);
        auto e = fw::expand_permission(m, reference);
        ASSERT_FALSE(e.ok());
        EXPECT_NE(e.error().find(text), std::string::npos) << e.error();
    }
}

TEST(Capability, ResolvesIntoOrderedEntriesPerCommand) {
    // The fields are window patterns, webview patterns, whether local pages are covered, remote
    // URL patterns and permissions. This one covers three origins: local pages and two URL
    // patterns.
    fw::Capability pages{{"main", "w-*"},
                         {},
                         true,
                         {"https://a.test", "https://*.a.test"},
                         {"allow-do-it", "core:window:writers", "core:window:allow-close"}};
    fw::Capability views{{}, {"v"}, false, {"https://b.test"}, {"allow-do-it"}};
    const fw::Capability caps[] = {pages, views};
    auto t = fw::resolve_capabilities(sample_manifests(), caps);
    ASSERT_TRUE(t.ok()) << t.error();

    EXPECT_TRUE(t->has_app_manifest);
    EXPECT_EQ(t->manifests.size(), 4u);
    Keys allowed;
    for (const auto& [key, list] : t->allowed_commands) allowed.push_back(key);
    EXPECT_EQ(allowed, (Keys{"do_it", "plugin:window|close"}));
    ASSERT_EQ(t->denied_commands.count("plugin:window|set_title_bar"), 1u);
    // One entry for each origin that the first capability covers: local plus two URL patterns
    // makes 3. The second capability denies nothing.
    EXPECT_EQ(t->denied_commands.at("plugin:window|set_title_bar").size(), 3u);

    // close is allowed twice by one capability but gets its entries once.
    EXPECT_EQ(t->allowed_commands.at("plugin:window|close").size(), 3u);
    const auto& list = t->allowed_commands.at("do_it");
    // Three entries from the first capability and one from the second, in the order the
    // capabilities were passed, with the local entry ahead of the remote ones.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<fw::LocalContext>(list[0].context));
    const char* urls[] = {"https://a.test", "https://*.a.test", "https://b.test"};
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(std::get<fw::RemoteContext>(list[i].context).url.text(), urls[i - 1]);
    // Each entry carries all the window patterns of its capability, so the first three are alike
    // except for their context.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(list[i].windows.size(), 2u);
        EXPECT_EQ(list[i].windows[1].text(), "w-*");
        EXPECT_TRUE(list[i].webviews.empty());
        EXPECT_FALSE(list[i].scope_id.has_value());
    }
    EXPECT_TRUE(list[3].windows.empty());
    EXPECT_EQ(list[3].webviews.at(0).text(), "v");

    // Moves the tables out of the result; neither t's contents nor the list reference above may be
    // used from here on.
    fw::CommandAuthority authority(std::move(*t));
    // Window "w-2" matches "w-*", and that is enough: the entry names no webviews, so the label
    // "x" does not matter.
    EXPECT_TRUE(authority.resolve_access("do_it", "w-2", "x", fw::CallOrigin::local()));
    // The reverse case: no pattern fits window "x", but webview "v" does. The URL pattern has no
    // path and still covers "/p".
    EXPECT_TRUE(
        authority.resolve_access("do_it", "x", "v", fw::CallOrigin::remote("https://b.test/p")));
    EXPECT_FALSE(authority.resolve_access("plugin:window|set_title_bar", "main", "main",
                                          fw::CallOrigin::local()));
}

TEST(Capability, RefusesWhatCannotGrant) {
    // Each capability has a single fault, so the message shows which check stopped it. The "covers
    // no page" case has neither local pages nor a URL; the next one has neither a window nor a
    // webview.
    const std::pair<fw::Capability, const char*> cases[] = {
        {{{"[main"}, {}, true, {}, {"allow-do-it"}}, "window-label pattern \"[main\""},
        {{{"main"}, {"[v"}, true, {}, {"allow-do-it"}}, "webview-label pattern \"[v\""},
        {{{"main"}, {}, false, {"https://:id.a.test"}, {"allow-do-it"}},
         "URL pattern \"https://:id.a.test\""},
        {{{"main"}, {}, false, {"not a pattern"}, {"allow-do-it"}}, "URL pattern"},
        {{{"main"}, {}, false, {}, {"allow-do-it"}}, "covers no page"},
        {{{}, {}, true, {}, {"allow-do-it"}}, "names no window or webview"},
        {{{"main"}, {}, true, {}, {"allow-nothing"}}, "unknown permission"},
    };
    for (const auto& [capability, text] : cases) {
        SCOPED_TRACE(text);
        // Wraps the single capability in a span of length one, without copying it into an array.
        auto t = fw::resolve_capabilities(sample_manifests(), std::span(&capability, 1));
        ASSERT_FALSE(t.ok());
        EXPECT_NE(t.error().find(text), std::string::npos) << t.error();
    }
}

TEST(Capability, NoAppManifestNoFlag) {
    auto m = sample_manifests();
    // The flag follows the presence of this manifest. The capability below refers only to
    // core:window, so it still resolves; a bare reference would have no manifest to be looked up
    // in.
    m.erase(std::string(fw::kAppManifestKey));
    fw::Capability c{{"main"}, {}, true, {}, {"core:window:default"}};
    auto t = fw::resolve_capabilities(std::move(m), std::span(&c, 1));
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_FALSE(t->has_app_manifest);
}

}  // namespace
