// The framework's image and menu plugins as the panel page in the real shell reaches them: the
// capability's core default set grants them, and the plugins answer before the dispatcher
// would see the call.
#include "shell_test.hpp"

namespace orvex::e2e {
namespace {

class CorePluginsTest : public ShellTest {};

TEST_F(CorePluginsTest, ThePanelPageReachesTheImageAndMenuPlugins) {
    server.set_script(R"(
        var got = {};
        e2e.invoke("plugin:image|new", {rgba: [1, 2, 3, 4, 5, 6, 7, 8], width: 2, height: 1}).then(function (image) {
            return e2e.invoke("plugin:image|size", {rid: image.value});
        }).then(function (size) {
            got.size = size;
            return e2e.invoke("plugin:menu|create_default", {});
        }).then(function (menu) {
            got.menu = menu.ok;
            return e2e.invoke("plugin:menu|set_as_window_menu", {rid: menu.value});
        }).then(function (bar) {
            got.bar = bar;
            return e2e.invoke("plugin:menu|set_as_help_menu_for_nsapp", {rid: 1});
        }).then(function (mac) {
            got.mac = mac;
            e2e.report("plugins", got);
        });
    )");
    auto& shell = start_shell({}, {{"ORVEX_SHARED_SIGNIN", "0"}});
    auto report = wait_kind("plugins");
    ASSERT_TRUE(report) << shell.err();
    const json& got = report->at("data");
    EXPECT_EQ(got["size"], json::parse(R"({"ok":true,"value":{"width":2,"height":1}})"));
    EXPECT_EQ(got["menu"], true);
    EXPECT_EQ(got["bar"], json::parse(R"({"ok":true,"value":null})"));
    EXPECT_EQ(got["mac"],
              json::parse(R"({"ok":false,"error":"plugin menu: set_as_help_menu_for_nsapp is not supported on this platform"})"));
}

}  // namespace
}  // namespace orvex::e2e
