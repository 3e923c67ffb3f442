// The signed-out-elsewhere check on a real window: a stamp newer than any acted on clears the
// window and loads the start address once; a stamp written while this process signs its own
// window out is never acted on, whether the check comes before that sign-out marks it seen or
// after. Pages come from a local fake platform over HTTPS.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "fake_platform.hpp"
#include "gui_harness.hpp"
#include "shared_signin/shared_dir.hpp"
#include "signin/watcher.hpp"

namespace {

using namespace fwt;
using fw::Window;
using orvex::test::FakePlatform;
using orvex::test::RecordedRequest;
using orvex::test::Reply;

FakePlatform* g_server = nullptr;

std::string origin() { return "https://localhost:" + std::to_string(g_server->port()); }
std::string start_address() { return origin() + "/start"; }

std::size_t starts() { return g_server->requests_to("/start").size(); }

class WatcherTest : public ::testing::Test {
protected:
    std::optional<Window> w;
    std::int64_t stamp = 0;

    void SetUp() override {
        std::filesystem::create_directories(orvex::signin::shared_dir());
        stamp = orvex::signin::last_seen_signed_out_at.load();
        fw::WindowOptions o;
        o.label = "main";
        o.title = "main";
        o.address = fw::WindowAddress::external(origin() + "/panel");
        auto r = app().create_window(std::move(o));
        ASSERT_TRUE(r) << r.error();
        w = *r;
        ASSERT_TRUE(wait_loaded(*w, origin() + "/panel"));
    }
    void TearDown() override {
        if (w) (void)w->close();
    }

    // A sign-out everywhere by some program: a stamp newer than every one so far.
    void sign_out_elsewhere() {
        const auto dir = orvex::signin::shared_dir();
        stamp = std::max(stamp, orvex::signin::read_signed_out_at(dir)) + 1;
        orvex::signin::write_signed_out_at(dir, stamp);
    }
    bool check() { return orvex::on_signed_out_elsewhere(*w, start_address()); }
};

TEST_F(WatcherTest, ANewStampSignsTheWindowOutOnce) {
    const auto before = starts();
    sign_out_elsewhere();
    EXPECT_TRUE(check());
    EXPECT_TRUE(wait_loaded(*w, start_address()));
    EXPECT_TRUE(check());  // the same stamp again: nothing
    EXPECT_EQ(starts(), before + 1);
}

TEST_F(WatcherTest, ThisProcesssOwnSignOutIsNeverActedOnAgain) {
    const auto before = starts();
    {
        orvex::OwnSignOut own;
        sign_out_elsewhere();  // the stamp that this process's own sign-out writes
        EXPECT_TRUE(check());  // a check before it is marked seen
        orvex::mark_signed_out_seen(orvex::signin::read_signed_out_at(orvex::signin::shared_dir()));
    }
    EXPECT_TRUE(check());  // and after
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(starts(), before);
    EXPECT_EQ(*w->current_address(), origin() + "/panel");

    // A sign-out that failed before marking its stamp: the next check acts on it.
    {
        orvex::OwnSignOut own;
        sign_out_elsewhere();
    }
    EXPECT_TRUE(check());
    EXPECT_TRUE(wait_loaded(*w, start_address()));
    EXPECT_EQ(starts(), before + 1);
}

}  // namespace

int main(int argc, char** argv) {
    FakePlatform server;
    server.set_fallback([](const RecordedRequest& r) {
        return Reply::text(200, "<!doctype html><title>" + r.path + "</title><p>page</p>",
                           "text/html; charset=utf-8");
    });
    g_server = &server;
    fw::Application::Builder builder;
    builder.trust_certificate(server.ca_file().string(), {"localhost"});
    return fwt::run_gui_tests(argc, argv, std::move(builder));
}
