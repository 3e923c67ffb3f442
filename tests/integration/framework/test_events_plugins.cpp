// Events between the program and its pages, and the core plugins' answers, read from the real
// GTK windows, the application's configuration and the environment.
#include <map>
#include <mutex>

#include "base/base_dirs.hpp"
#include "channel_fixture.hpp"
#include "fw/main_thread.hpp"
#include "fw/screen.hpp"
#include "stub_page.hpp"

namespace {

using namespace fwt;
using nlohmann::json;

// Windows one and two get pages that may listen, the third one that may not, and the program
// listens as well. Each thing that must not arrive is checked after a later event has been seen to
// arrive, since an absence can't be waited for.
TEST(Events, ReachTheListeningPagesAndTheProgramsListeners) {
    ScopedWindow first("main", own_page());
    ScopedWindow second("private-2", granted_page());
    ScopedWindow stranger("other", own_page());
    EXPECT_EQ(listen(first.w, "fw-test:news"), "listening");
    EXPECT_EQ(listen(second.w, "fw-test:news"), "listening");
    // Listening is a command like any other: an ungranted window hears nothing.
    EXPECT_EQ(listen(stranger.w, "fw-test:news"),
              rejected("Command plugin:event|listen not allowed by ACL"));

    // The listener writes `heard` and `all_on_main` while the test polls `heard`, so each access
    // takes this lock. `all_on_main` is and-ed with every call: one delivery off the main thread
    // leaves it false for good.
    std::mutex mu;
    std::vector<json> heard;
    bool all_on_main = true;
    auto id = app().listen("fw-test:news", [&](const fw::Event& e) {
        std::lock_guard lock(mu);
        heard.push_back(e.payload);
        all_on_main = all_on_main && fw::is_main_thread();
    });
    // Compares the whole list, so a duplicate, a surplus event or a wrong order keeps the
    // condition false until the wait gives up.
    auto program_heard = [&](std::vector<json> expected) {
        return wait_until([&] {
            std::lock_guard lock(mu);
            return heard == expected;
        });
    };

    ASSERT_TRUE(app().emit("fw-test:news", {{"n", 1}}));
    EXPECT_TRUE(arrives(first.w, "fw-test:news", json::parse(R"([{"n":1}])")));
    EXPECT_TRUE(arrives(second.w, "fw-test:news", json::parse(R"([{"n":1}])")));
    // Read the braces from the outside in: the vector, one json object in it, and that object's
    // single key and value.
    EXPECT_TRUE(program_heard({{{"n", 1}}}));
    // Read once, without waiting. It stands after the arrivals above so that the same event has
    // already reached both pages and the program.
    EXPECT_EQ(got(stranger.w, "fw-test:news"), json::array());

    // A page's own emit reaches the program and every listening page, itself included.
    auto r =
        eval(first.w, "await window.__SHELL__.event.emit('fw-test:news', {n: 2}); return 1;", true);
    // The script awaits the emit, so a refused command would show here with its own text instead
    // of later as an event that fails to arrive.
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(arrives(second.w, "fw-test:news", json::parse(R"([{"n":1},{"n":2}])")));
    EXPECT_TRUE(arrives(first.w, "fw-test:news", json::parse(R"([{"n":1},{"n":2}])")));
    EXPECT_TRUE(program_heard({{{"n", 1}}, {{"n", 2}}}));

    // emit_to reaches the target window only.
    EXPECT_EQ(listen(first.w, "fw-test:aimed"), "listening");
    // Both pages listen to the aimed name. Without the first page's listener its empty list
    // further down would prove nothing about targeting.
    EXPECT_EQ(listen(second.w, "fw-test:aimed"), "listening");
    ASSERT_TRUE(app().emit_to("private-2", "fw-test:aimed", "from the program"));
    r = eval(first.w,
             "await window.__SHELL__.event.emit_to('private-2', 'fw-test:aimed', 'from main'); "
             "return 1;",
             true);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(
        arrives(second.w, "fw-test:aimed", json::parse(R"(["from the program","from main"])")));
    // Events arrive in order: once a later one has come, the aimed ones would have too.
    ASSERT_TRUE(app().emit("fw-test:news", {{"n", 3}}));
    // The third news event serves as the marker for the first window: it was sent after both aimed
    // events, so the empty list read next is final.
    EXPECT_TRUE(arrives(first.w, "fw-test:news", json::parse(R"([{"n":1},{"n":2},{"n":3}])")));
    EXPECT_EQ(got(first.w, "fw-test:aimed"), json::array());

    // After unlistening, the page hears no more; the program's listener goes the same way.
    r = eval(second.w, "await window.__stop['fw-test:news'](); return 1;", true);
    ASSERT_TRUE(r) << r.error();
    // Must come before the next emit: `heard` then stays at the payloads 1, 2 and 3.
    app().unlisten(id);
    ASSERT_TRUE(app().emit("fw-test:news", {{"n", 4}}));
    // Marker for the second window, sent after n = 4. Once "last" has arrived there, a news event
    // still missing from its list was not delivered and is not merely late.
    ASSERT_TRUE(app().emit_to("private-2", "fw-test:aimed", "last"));
    EXPECT_TRUE(arrives(second.w, "fw-test:aimed",
                        json::parse(R"(["from the program","from main","last"])")));
    EXPECT_TRUE(
        arrives(first.w, "fw-test:news", json::parse(R"([{"n":1},{"n":2},{"n":3},{"n":4}])")));
    EXPECT_EQ(got(second.w, "fw-test:news"), json::parse(R"([{"n":1},{"n":2},{"n":3}])"));
    {
        std::lock_guard lock(mu);
        // Three payloads: two from the program and n = 2 from a page. The thread check therefore
        // covers events of both origins.
        EXPECT_EQ(heard.size(), 3u);
        EXPECT_TRUE(all_on_main);
    }

    // The spaces break the name rule. The program learns it from the false result, a page from a
    // rejected promise.
    EXPECT_FALSE(app().emit("not a name", 1));
    r = eval(
        first.w,
        "try { await window.__SHELL__.event.listen('bad name', () => {}); return 'listening'; }"
        " catch (e) { return e; }",
        true);
    ASSERT_TRUE(r);
    // The script catches the rejection, so the evaluation itself succeeds and returns the message.
    // The result is JSON text and has to be parsed before the comparison; a listen that went
    // through would give "listening" here.
    EXPECT_EQ(json::parse(*r),
              R"(invalid event name: use ASCII letters, digits, "-", "/", ":" and "_")");
}

// One window is maximized and one has a fixed size, so each query has two different right answers.
// What a page is told is compared with what the program's own window handle reports.
TEST(CorePlugins, WindowQueriesReadTheRealWindow) {
    fw::WindowOptions maximized;
    maximized.maximized = true;
    ScopedWindow big("main", own_page(), maximized);
    fw::WindowOptions sized;
    sized.inner_size = {640, 480};
    ScopedWindow small("private-small", granted_page(), sized);
    // The window manager applies the state and size some time after creation. Without these waits
    // the queries could be compared with a window that is still changing.
    ASSERT_TRUE(wait_until([&] { return big.w.is_maximized().value(); }));
    ASSERT_TRUE(wait_until([&] { return small.w.inner_size().value() == fw::Size{640, 480}; }));

    EXPECT_EQ(invoke(big.w, "plugin:window|is_maximized"), ok(true));
    EXPECT_EQ(invoke(small.w, "plugin:window|is_maximized"), ok(false));
    // Pages get sizes multiplied by the scale factor, while the program's `inner_size()` is
    // unscaled. At a scale of 2 the 640 by 480 window answers 1280 by 960.
    int scale = small.w.scale_factor().value();
    json small_size = {{"width", 640 * scale}, {"height", 480 * scale}};
    EXPECT_EQ(invoke(small.w, "plugin:window|inner_size"), ok(small_size));
    // The maximized size depends on the display and the window manager, so it is read and not
    // written down. The small window's scale serves here too, both being on the same single
    // monitor.
    auto big_size = big.w.inner_size().value();
    EXPECT_EQ(invoke(big.w, "plugin:window|inner_size"),
              ok({{"width", big_size.width * scale}, {"height", big_size.height * scale}}));
    // Another window, by label.
    EXPECT_EQ(invoke(big.w, "plugin:window|inner_size", "{label: 'private-small'}"),
              ok(small_size));
    EXPECT_EQ(invoke(big.w, "plugin:window|is_maximized", "{label: 'nope'}"),
              rejected("plugin window: no window labelled \"nope\""));
    EXPECT_EQ(invoke(big.w, "plugin:window|title"), ok("main"));

    auto all = invoke(big.w, "plugin:window|get_all_windows");
    ASSERT_TRUE(all.contains("ok")) << all;
    // Searched for and not compared as a list, so the test relies neither on the order of the
    // labels nor on these two being the sole windows.
    EXPECT_NE(std::find(all["ok"].begin(), all["ok"].end(), "private-small"), all["ok"].end());
    EXPECT_NE(std::find(all["ok"].begin(), all["ok"].end(), "main"), all["ok"].end());

    // The null answer says the request was taken, not that the window has changed; hence the wait
    // before the page's own query is checked.
    EXPECT_EQ(invoke(small.w, "plugin:window|internal_toggle_maximize"), ok(nullptr));
    EXPECT_TRUE(wait_until([&] { return small.w.is_maximized().value(); }));
    EXPECT_EQ(invoke(small.w, "plugin:window|is_maximized"), ok(true));
    // Toggles back, so the labelled call below starts from a window known not to be maximized and
    // its effect can be seen.
    EXPECT_EQ(invoke(small.w, "plugin:window|internal_toggle_maximize"), ok(nullptr));
    EXPECT_TRUE(wait_until([&] { return !small.w.is_maximized().value(); }));
    // The toggle changes the caller's own window only: its own label is the same call, any
    // other is refused and that window keeps its state.
    EXPECT_EQ(invoke(small.w, "plugin:window|internal_toggle_maximize", "{label: 'private-small'}"),
              ok(nullptr));
    EXPECT_TRUE(wait_until([&] { return small.w.is_maximized().value(); }));
    EXPECT_EQ(invoke(small.w, "plugin:window|internal_toggle_maximize"), ok(nullptr));
    EXPECT_TRUE(wait_until([&] { return !small.w.is_maximized().value(); }));
    // An existing window and an unknown label get the same refusal: ownership is decided before
    // the label is looked up, unlike the queries above, where "nope" is reported as missing.
    for (const char* other : {"main", "nope"}) {
        EXPECT_EQ(invoke(small.w, "plugin:window|internal_toggle_maximize",
                         "{label: '" + std::string(other) + "'}"),
                  rejected("plugin window: a page may act on its own window only, not on \"" +
                           std::string(other) + "\""));
    }
    // The same rule the other way round. The small window is not maximized at this point, so a
    // toggle that slipped through would turn its state to true in the query below.
    EXPECT_EQ(
        invoke(big.w, "plugin:window|internal_toggle_maximize", "{label: 'private-small'}"),
        rejected("plugin window: a page may act on its own window only, not on \"private-small\""));
    // Asked for the state of both, the window manager has carried out anything asked before.
    EXPECT_EQ(invoke(big.w, "plugin:window|is_maximized"), ok(true));
    EXPECT_EQ(invoke(big.w, "plugin:window|is_maximized", "{label: 'private-small'}"), ok(false));

    auto theme = fw::theme().value();
    EXPECT_EQ(invoke(big.w, "plugin:window|theme"),
              ok(theme == fw::Theme::dark ? "dark" : "light"));
    // The virtual display: one monitor of 1920 by 1080.
    auto monitors = invoke(big.w, "plugin:window|available_monitors");
    ASSERT_TRUE(monitors.contains("ok")) << monitors;
    // The count must hold before element 0 is read in the next lines.
    ASSERT_EQ(monitors["ok"].size(), 1u);
    EXPECT_EQ(monitors["ok"][0]["size"], json::parse(R"({"width":1920,"height":1080})"));
    EXPECT_EQ(invoke(big.w, "plugin:window|current_monitor")["ok"]["size"],
              monitors["ok"][0]["size"]);
    // A command of another platform is answered with its reason; it isn't treated as an unknown
    // command.
    EXPECT_EQ(invoke(big.w, "plugin:window|activity_name"),
              rejected("plugin window: activity_name is only available on Android"));
}

// The first answers are the identity given to the builder in `main()`; changing it there means
// changing the strings here.
TEST(CorePlugins, AppAndPathAnswerFromTheConfigurationAndTheEnvironment) {
    ScopedWindow own("main", own_page());
    EXPECT_EQ(invoke(own.w, "plugin:app|version"), ok("3.4.5"));
    EXPECT_EQ(invoke(own.w, "plugin:app|name"), ok("Fw-Test-App"));
    EXPECT_EQ(invoke(own.w, "plugin:app|identifier"), ok("org.example.fwtest"));
    EXPECT_EQ(invoke(own.w, "plugin:app|framework_version"),
              ok(std::string(fw::kFrameworkVersion)));
    EXPECT_EQ(invoke(own.w, "plugin:app|supports_multiple_windows"), ok(true));

    const char* home = std::getenv("HOME");
    // Has to stop the test when HOME is unset: the expected answer is built from this pointer,
    // which must not be null.
    ASSERT_TRUE(home);
    EXPECT_EQ(invoke(own.w, "plugin:path|resolve_directory", "{directory: 'home'}"), ok(home));
    // The application's directory is the user's configuration directory plus the identifier. With
    // /home/u/.config the answer is /home/u/.config/org.example.fwtest.
    auto config = fw::resolve_base_directory(fw::BaseDirectory::config, "").value();
    EXPECT_EQ(invoke(own.w, "plugin:path|resolve_directory", "{directory: 'app_config'}"),
              ok(config + "/org.example.fwtest"));
    // The path is worked out as text: ".." cancels "a", which leaves b.json, and no directory "a"
    // has to exist.
    EXPECT_EQ(invoke(own.w, "plugin:path|resolve_directory",
                     "{directory: 'app_config', path: 'a/../b.json'}"),
              ok(config + "/org.example.fwtest/b.json"));
    auto unknown = invoke(own.w, "plugin:path|resolve_directory", "{directory: 'attic'}");
    ASSERT_TRUE(unknown.contains("err"));
    // Compares the beginning alone, so whatever the message says after the unknown name can change
    // without breaking this test.
    EXPECT_TRUE(unknown["err"].get<std::string>().starts_with(
        "invalid args `directory` for command `plugin:path|resolve_directory`: unknown directory "
        "\"attic\""));
    // The parts give a/../b/c, which is then reduced to b/c.
    EXPECT_EQ(invoke(own.w, "plugin:path|join", "{paths: ['a', '../b', 'c']}"), ok("b/c"));
    EXPECT_EQ(invoke(own.w, "plugin:path|basename", "{path: '/x/y.txt', ext: '.txt'}"), ok("y"));
}

// Follows resources by their ids through the three ways they matter here: closed by the page that
// owns them, asked for by another page, and dropped along with their webview.
TEST(CorePlugins, ResourcesWebviewsAndTheDeveloperTools) {
    ScopedWindow own("main", own_page());
    // The table takes a shared pointer to an arbitrary type. The program adds the resource and the
    // page receives just its number.
    auto rid = own.w.resources().add(std::make_shared<int>(5));
    auto args = "{rid: " + std::to_string(rid) + "}";
    const std::string unknown = "plugin resources: no resource has the id " + std::to_string(rid);
    {
        // Each webview has its own table: another page's id is unknown there, and closing it
        // from there leaves it in place.
        ScopedWindow other("private-other", granted_page());
        EXPECT_EQ(invoke(other.w, "plugin:resources|close", args), rejected(unknown));
        EXPECT_TRUE(own.w.resources().contains(rid));
        // The other table is empty, so the id cannot match something there by chance.
        EXPECT_EQ(other.w.resources().size(), 0u);
    }
    EXPECT_EQ(invoke(own.w, "plugin:resources|close", args), ok(nullptr));
    // A second close gets the error of an id that never existed; the number has not been handed
    // out again.
    EXPECT_EQ(invoke(own.w, "plugin:resources|close", args), rejected(unknown));
    {
        // A webview's resources go when it closes.
        ScopedWindow closing("private-closing", own_page());
        auto kept = std::make_shared<int>(6);
        std::weak_ptr<int> watch = kept;
        // Moved and not copied: the table becomes the sole owner. A copy kept here would hold the
        // object alive and `expired()` would stay false.
        closing.w.resources().add(std::move(kept));
        ASSERT_TRUE(closing.w.close());
        // Checked without waiting: the table has let go of its contents by the time `close()`
        // returns. The handle can still be asked afterwards and shows an empty table.
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(closing.w.resources().size(), 0u);
    }

    auto views = invoke(own.w, "plugin:webview|get_all_webviews");
    ASSERT_TRUE(views.contains("ok")) << views;
    EXPECT_NE(std::find(views["ok"].begin(), views["ok"].end(),
                        json{{"label", "main"}, {"windowLabel", "main"}}),
              views["ok"].end());
    // The webview fills its window.
    auto size = own.w.inner_size().value();
    int scale = own.w.scale_factor().value();
    EXPECT_EQ(invoke(own.w, "plugin:webview|webview_size"),
              ok({{"width", size.width * scale}, {"height", size.height * scale}}));
    // The command is among those granted in `main()`, so the refusal is the plugin's own answer
    // and not the access list's.
    EXPECT_EQ(invoke(own.w, "plugin:webview|internal_toggle_devtools"),
              rejected("plugin webview: the developer tools are off in this application"));
}

// The core plugins' default commands, by plugin.
std::vector<std::string> default_commands() {
    // Used twice: `main()` grants these commands and the sweep below calls them. A command added
    // to a plugin belongs in this table, and the count in the sweep must then follow.
    const std::map<std::string, std::vector<std::string>> sets = {
        {"app",
         {"version", "name", "framework_version", "identifier", "bundle_type", "register_listener",
          "remove_listener", "supports_multiple_windows"}},
        {"event", {"listen", "unlisten", "emit", "emit_to"}},
        {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
        {"menu",
         {"new",
          "append",
          "prepend",
          "insert",
          "remove",
          "remove_at",
          "items",
          "get",
          "popup",
          "create_default",
          "set_as_app_menu",
          "set_as_window_menu",
          "text",
          "set_text",
          "is_enabled",
          "set_enabled",
          "set_accelerator",
          "set_as_windows_menu_for_nsapp",
          "set_as_help_menu_for_nsapp",
          "is_checked",
          "set_checked",
          "set_icon"}},
        {"path",
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
          "is_absolute"}},
        {"resources", {"close"}},
        {"tray",
         {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
          "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
          "set_show_menu_on_left_click"}},
        {"webview",
         {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
        {"window", {"get_all_windows",    "scale_factor",
                    "inner_position",     "outer_position",
                    "inner_size",         "outer_size",
                    "is_fullscreen",      "is_minimized",
                    "is_maximized",       "is_focused",
                    "is_decorated",       "is_resizable",
                    "is_maximizable",     "is_minimizable",
                    "is_closable",        "is_visible",
                    "is_enabled",         "title",
                    "current_monitor",    "primary_monitor",
                    "monitor_from_point", "available_monitors",
                    "cursor_position",    "theme",
                    "is_always_on_top",   "activity_name",
                    "scene_identifier",   "internal_toggle_maximize"}},
    };
    std::vector<std::string> out;
    // Builds the full key, for instance "plugin:app|version", as both the access list and `invoke`
    // expect it. The map hands out the plugins sorted by name, so "window" comes last.
    for (const auto& [plugin, commands] : sets)
        for (const auto& c : commands) out.push_back("plugin:" + plugin + "|" + c);
    return out;
}

TEST(CorePlugins, EveryDefaultCommandIsAnswered) {
    ScopedWindow own("main", own_page());
    auto all = default_commands();
    // 8 app, 4 event, 5 image, 22 menu, 8 path, 1 resources, 12 tray, 4 webview and 28 window
    // commands. The number catches an entry lost from the table by accident.
    ASSERT_EQ(all.size(), 92u);
    for (const auto& key : all) {
        SCOPED_TRACE(key);
        // No arguments are passed, so many commands answer with an argument error. That counts as
        // answered: what matters is that a handler exists.
        auto r = invoke(own.w, key);
        ASSERT_TRUE(r.contains("ok") || r.contains("err")) << r;
        // This program has no tray plugin. Its commands are granted all the same, so the call gets
        // past the access list and reports the plugin as missing.
        if (key.starts_with("plugin:tray|"))
            EXPECT_EQ(r, rejected("plugin tray not found"));
        else
            EXPECT_NE(r, rejected("Command " + key + " not found"));
    }
    // The sweep toggled the window's maximized state once: put it back.
    (void)invoke(own.w, "plugin:window|internal_toggle_maximize");
}

}  // namespace

int main(int argc, char** argv) {
    return fwt::run_channel_tests(argc, argv, [](fwt::Servers& servers) {
        fw::Application::Builder b;
        // The authority needs the origin of the server with the granted pages, which arrives with
        // the callback's argument; so the builder is put together in here.
        b.assets(fw_test::stub_page())
            .identity({"Fw-Test-App", "3.4.5", "org.example.fwtest"})
            .command_authority(fwt::test_authority(servers.granted.origin(), default_commands()));
        return b;
    });
}
