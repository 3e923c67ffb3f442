// The shell's own manifest "__app-acl__" and the ten core-plugin tables: what they hold, in
// which order, and what granting "core:default" through them yields.
#include <gtest/gtest.h>

#include <algorithm>

#include "app_capability.hpp"
#include "app_permissions.hpp"
#include "base/capability.hpp"
#include "core_permissions.hpp"
#include "expected_keys.hpp"

namespace {

using Keys = std::vector<std::string>;

Keys keys_of(const auto& map) {
    Keys out;
    for (const auto& [key, value] : map) out.push_back(key);
    return out;
}

// The permission's command, read back from its identifier alone.
std::string command_of(std::string id) {
    id.erase(0, id.find('-') + 1);
    std::replace(id.begin(), id.end(), '-', '_');
    return id;
}

bool only_commands(const fw::CommandPermission& p) {
    return !p.description && !p.version && !p.allowed_scope && !p.denied_scope && !p.platforms;
}

TEST(AppAclManifest, HoldsAnAllowAndADenyPermissionPerShellCommand) {
    auto commands = orvex::shell_commands();
    ASSERT_EQ(commands.size(), 20u);
    Keys names;
    for (const auto& c : commands) {
        names.emplace_back(c.name);
        EXPECT_EQ(c.handled, !c.name.starts_with("kelo_")) << c.name;
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    auto m = orvex::app_acl_manifest();
    EXPECT_FALSE(m.default_set.has_value());
    EXPECT_TRUE(m.permission_sets.empty());
    EXPECT_FALSE(m.global_scope_schema.has_value());

    // The map's byte order puts the 20 allow- permissions first, in command order, then the
    // 20 deny- ones; "...-forget" comes before "...-forget-here".
    Keys expected;
    for (const char* prefix : {"allow-", "deny-"})
        for (const auto& name : names) {
            std::string kebab = name;
            std::replace(kebab.begin(), kebab.end(), '_', '-');
            expected.push_back(prefix + kebab);
        }
    EXPECT_EQ(keys_of(m.permissions), expected);
    EXPECT_EQ(expected[8], "allow-orvex-signin-forget");
    EXPECT_EQ(expected[9], "allow-orvex-signin-forget-here");

    for (const auto& [id, p] : m.permissions) {
        SCOPED_TRACE(id);
        EXPECT_EQ(p.identifier, id);
        EXPECT_TRUE(only_commands(p));
        Keys own{command_of(id)};
        bool allow = id.starts_with("allow-");
        EXPECT_EQ(p.allowed_commands, allow ? own : Keys{});
        EXPECT_EQ(p.denied_commands, allow ? Keys{} : own);
    }
}

TEST(CoreManifests, TablesHaveTheirSizesAndShape) {
    auto all = orvex::permission_manifests();
    EXPECT_EQ(keys_of(all),
              (Keys{"__app-acl__", "core", "core:app", "core:event", "core:image", "core:menu",
                    "core:path", "core:resources", "core:tray", "core:webview", "core:window"}));
    auto core = orvex::core_manifests();
    EXPECT_EQ(core.size(), 10u);
    EXPECT_EQ(core.count("__app-acl__"), 0u);

    struct Size {
        const char* key;
        size_t commands;
        size_t defaults;
    };
    const Size sizes[] = {{"core:app", 15, 8},   {"core:event", 4, 4},    {"core:image", 5, 5},
                          {"core:menu", 22, 22}, {"core:path", 8, 8},     {"core:resources", 1, 1},
                          {"core:tray", 12, 12}, {"core:webview", 18, 4}, {"core:window", 78, 28}};
    size_t total = 0;
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.key);
        const auto& m = core.at(s.key);
        ASSERT_EQ(m.permissions.size(), 2 * s.commands);
        total += m.permissions.size();
        for (const auto& [id, p] : m.permissions) {
            SCOPED_TRACE(id);
            EXPECT_EQ(p.identifier, id);
            EXPECT_TRUE(only_commands(p));
            EXPECT_EQ(p.allowed_commands.size() + p.denied_commands.size(), 1u);
            // Each command has its twin: the same command under the other prefix.
            auto cmd = command_of(id);
            std::string twin =
                (id.starts_with("allow-") ? "deny-" : "allow-") + id.substr(id.find('-') + 1);
            EXPECT_EQ(m.permissions.count(twin), 1u);
            EXPECT_EQ(id.starts_with("allow-") ? p.allowed_commands : p.denied_commands, Keys{cmd});
        }
        ASSERT_TRUE(m.default_set.has_value());
        EXPECT_EQ(m.default_set->identifier, "default");
        EXPECT_EQ(m.default_set->description, "");
        EXPECT_EQ(m.default_set->permissions.size(), s.defaults);
        for (const auto& member : m.default_set->permissions) {
            EXPECT_TRUE(member.starts_with("allow-")) << member;
            EXPECT_EQ(m.permissions.count(member), 1u) << member;
        }
        EXPECT_TRUE(m.permission_sets.empty());
        EXPECT_FALSE(m.global_scope_schema.has_value());
    }
    EXPECT_EQ(total, 326u);

    const auto& root = core.at("core");
    EXPECT_TRUE(root.permissions.empty());
    ASSERT_TRUE(root.default_set.has_value());
    EXPECT_EQ(root.default_set->description, "");
    EXPECT_EQ(root.default_set->permissions,
              (Keys{"core:path:default", "core:event:default", "core:window:default",
                    "core:webview:default", "core:app:default", "core:image:default",
                    "core:resources:default", "core:menu:default", "core:tray:default"}));

    const auto& menu = core.at("core:menu").permissions;
    EXPECT_EQ(menu.at("allow-set-as-windows-menu-for-nsapp").allowed_commands,
              Keys{"set_as_windows_menu_for_nsapp"});
    EXPECT_EQ(menu.at("deny-set-as-windows-menu-for-nsapp").denied_commands,
              Keys{"set_as_windows_menu_for_nsapp"});
}

TEST(CoreManifests, CoreDefaultExpandsToTheDefaultSetsOnly) {
    auto e = fw::expand_permission(orvex::core_manifests(), "core:default");
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_TRUE(e->denied.empty());
    ASSERT_EQ(e->allowed.size(), 92u);
    // Reached in the order of the sets: path's default first, its first member first.
    EXPECT_EQ(e->allowed.front(), "plugin:path|resolve_directory");
    Keys sorted = e->allowed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, orvex::test::core_default_keys());
    for (const char* outside : {"plugin:window|set_title", "plugin:window|close",
                                "plugin:webview|create_webview_window", "plugin:app|app_hide"})
        EXPECT_EQ(std::count(sorted.begin(), sorted.end(), outside), 0) << outside;
}

}  // namespace
