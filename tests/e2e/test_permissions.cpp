// The permission policy as pages meet it: location, camera and microphone are granted while the
// window shows a page on the start address's host (any port), refused on any other host, and
// notifications are refused everywhere.
//
// The virtual display has no camera or microphone; the fake capture devices (a GStreamer
// plugin of the tests) stand in, since WebKit raises no permission request at all when there
// is no device. Location has no provider on the private bus: a granted request fails with
// "position unavailable" (code 2), a refused one with "permission denied" (code 1).
#include "shell_test.hpp"

namespace orvex::e2e {
namespace {

constexpr int kPermissionDenied = 1;  // GeolocationPositionError.PERMISSION_DENIED

// Asks for everything, reports, then waits for a click (notifications need a user gesture)
// and goes on to the page named by the query parameter "then".
constexpr const char* kAskEverything = R"(
    Promise.all([e2e.geolocation(), e2e.camera(), e2e.microphone()]).then(function (r) {
        return e2e.report("asked", {geolocation: r[0], camera: r[1], microphone: r[2]});
    }).then(function () {
        e2e.on_click(function () {
            e2e.notification().then(function (n) {
                return e2e.report("notification", n);
            }).then(function () {
                var then = new URLSearchParams(location.search).get("then");
                if (then) e2e.go(then);
            });
        });
        e2e.report("ready");
    });
)";

class PermissionTest : public ShellTest {
protected:
    // What the pages reported, for a failure that is a missing report: which step went quiet.
    void TearDown() override {
        if (HasFailure()) {
            for (const auto& r : server.reports()) {
                std::fprintf(stderr, "report %s at %s: %s\n", r.value("kind", "").c_str(),
                             r.value("href", "").c_str(), r.value("data", json()).dump().c_str());
            }
        }
        ShellTest::TearDown();
    }

    // The "asked" and "notification" reports of the page on host (after clicking into it).
    std::pair<json, json> answers_on(const PanelServer& s, const AppProcess& shell,
                                     const std::string& host) {
        auto on_host = [&](const std::string& kind) {
            return s.wait_report(
                [&](const json& r) {
                    return r.value("kind", "") == kind &&
                           r["href"].get<std::string>().find("://" + host + ":") !=
                               std::string::npos;
                },
                kWait);
        };
        auto asked = on_host("asked");
        EXPECT_TRUE(asked) << "no answers from " << host;
        if (!asked || !on_host("ready")) return {};
        auto window = wait_window(shell);
        EXPECT_TRUE(window);
        if (!window) return {};
        // The click may land before the page listens; click until it answers.
        std::optional<json> notification;
        bool clicked = false;
        for (int i = 0; i < 10 && !notification; ++i) {
            clicked = test::click_centre(*window) || clicked;
            notification = s.wait_report(
                [&](const json& r) {
                    return r.value("kind", "") == "notification" &&
                           r["href"].get<std::string>().find("://" + host + ":") !=
                               std::string::npos;
                },
                3s);
        }
        EXPECT_TRUE(notification) << "no notification answer from " << host
                                  << (clicked ? "" : " (no click was delivered)");
        return {asked->at("data"), notification ? notification->at("data") : json()};
    }
};

TEST_F(PermissionTest, GrantedOnThePanelHostAtAnyPortRefusedElsewhereNotificationsNever) {
    if (!test::fake_capture_devices_dir()) GTEST_SKIP() << "built without the fake capture devices";
    PanelServer other_port;
    for (auto* s : {&server, &other_port}) s->set_script("ask", kAskEverything);

    // panel (localhost:P) -> foreign host (127.0.0.1:P) -> panel host, other port (localhost:Q)
    const std::string third = other_port.page_address("/app/zuzave?standalone=1", "ask");
    const std::string second = server.foreign_origin() + "/app/zuzave?standalone=1&e2e=ask&then=" +
                               test::percent_encode(third);
    const std::string first =
        server.panel_address() + "&e2e=ask&then=" + test::percent_encode(second);

    EnvChanges env = trust_both(other_port);
    env["ORVEX_SHARED_SIGNIN"] = "0";
    auto& shell = start_shell({first}, env);

    auto [panel, panel_notification] = answers_on(server, shell, "localhost");
    ASSERT_FALSE(panel.is_null());
    EXPECT_NE(panel["geolocation"].value("code", 0), kPermissionDenied) << panel["geolocation"];
    EXPECT_EQ(panel["camera"], json({{"ok", true}}));
    EXPECT_EQ(panel["microphone"], json({{"ok", true}}));
    EXPECT_EQ(panel_notification.value("result", ""), "denied");

    auto [foreign, foreign_notification] = answers_on(server, shell, "127.0.0.1");
    ASSERT_FALSE(foreign.is_null());
    EXPECT_EQ(foreign["geolocation"].value("code", 0), kPermissionDenied) << foreign["geolocation"];
    EXPECT_EQ(foreign["camera"].value("name", ""), "NotAllowedError") << foreign["camera"];
    EXPECT_EQ(foreign["microphone"].value("name", ""), "NotAllowedError") << foreign["microphone"];
    EXPECT_EQ(foreign_notification.value("result", ""), "denied");

    auto [port, port_notification] = answers_on(other_port, shell, "localhost");
    ASSERT_FALSE(port.is_null());
    EXPECT_NE(port["geolocation"].value("code", 0), kPermissionDenied) << port["geolocation"];
    EXPECT_EQ(port["camera"], json({{"ok", true}}));
    EXPECT_EQ(port["microphone"], json({{"ok", true}}));
    EXPECT_EQ(port_notification.value("result", ""), "denied");
}

// Embeds the page named by "frame" (with the permissions delegated to it) and, once that frame
// has asked and reported, goes on to "then"; without "frame" it goes on at once.
constexpr const char* kEmbed = R"(
    var params = new URLSearchParams(location.search);
    if (!params.get("frame")) {
        e2e.go(params.get("then"));
        return;
    }
    window.addEventListener("message", function (ev) {
        if (ev.data === "asked" && params.get("then")) e2e.go(params.get("then"));
    });
    var frame = document.createElement("iframe");
    frame.allow = "geolocation; camera; microphone";
    frame.src = params.get("frame");
    // The scenario runs in the head, before there is a body to take the frame.
    document.addEventListener("DOMContentLoaded", function () { document.body.appendChild(frame); });
)";

constexpr const char* kAskInFrame = R"(
    Promise.all([e2e.geolocation(), e2e.camera()]).then(function (r) {
        return e2e.report("frame-asked", {geolocation: r[0], camera: r[1]});
    }).then(function () { window.parent.postMessage("asked", "*"); });
)";

// The decision rests on the address of the window's page, not on the asking frame's origin.
TEST_F(PermissionTest, AFramesRequestIsDecidedByTheWindowsPage) {
    if (!test::fake_capture_devices_dir()) GTEST_SKIP() << "built without the fake capture devices";
    server.set_script("embed", kEmbed);
    server.set_script("inframe", kAskInFrame);
    // The testing build trusts the test server's certificate for a host only once a page of
    // that host failed on it as the window's page (a frame's failure raises nothing), so each
    // host is the window's page before it is a frame: panel -> foreign page with a panel-host
    // frame -> panel with a foreign frame.
    const std::string foreign_frame = server.foreign_origin() + "/app/zuzave?e2e=inframe";
    const std::string panel_frame = server.origin() + "/app/zuzave?e2e=inframe";
    const std::string panel_top =
        server.panel_address() + "&e2e=embed&frame=" + test::percent_encode(foreign_frame);
    const std::string foreign_top = server.foreign_origin() + "/app/zuzave?e2e=embed&frame=" +
                                    test::percent_encode(panel_frame) +
                                    "&then=" + test::percent_encode(panel_top);
    const std::string start =
        server.panel_address() + "&e2e=embed&then=" + test::percent_encode(foreign_top);
    start_shell({start}, {{"ORVEX_SHARED_SIGNIN", "0"}});

    auto asked_from = [&](const std::string& host) {
        return server.wait_report(
            [&](const json& r) {
                return r.value("kind", "") == "frame-asked" &&
                       r["href"].get<std::string>().find("://" + host + ":") != std::string::npos;
            },
            kWait);
    };
    auto in_foreign = asked_from("localhost");
    ASSERT_TRUE(in_foreign) << "the frame inside the foreign page did not answer";
    EXPECT_EQ(in_foreign->at("data")["geolocation"].value("code", 0), kPermissionDenied)
        << in_foreign->at("data");
    EXPECT_EQ(in_foreign->at("data")["camera"].value("name", ""), "NotAllowedError")
        << in_foreign->at("data");

    auto in_panel = asked_from("127.0.0.1");
    ASSERT_TRUE(in_panel) << "the frame inside the panel did not answer";
    EXPECT_NE(in_panel->at("data")["geolocation"].value("code", 0), kPermissionDenied)
        << in_panel->at("data");
    EXPECT_EQ(in_panel->at("data")["camera"], json({{"ok", true}}));
}

}  // namespace
}  // namespace orvex::e2e
