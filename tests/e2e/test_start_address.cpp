// The start address: the panel address, or the first command-line argument when it is an
// https address on the panel's host, kept exactly as given.
#include "shell_test.hpp"

namespace orvex::e2e {
namespace {

class StartAddressTest : public ShellTest {};

struct AddressCase {
    std::string what;
    std::vector<std::string> args;
    std::string start;          // the expected start address: __QV_PANEL_URL
    bool on_second = false;     // the page is served by the second server
    bool href_is_start = true;  // WebKit shows the address as given (nothing to normalise)
};

TEST_F(StartAddressTest, OnlyAnHttpsAddressOnThePanelHostReplacesThePanelAddress) {
    PanelServer second;  // another port on the panel's host
    const std::string p = std::to_string(server.port());
    const std::string panel = server.panel_address();
    const std::string quoted = "https://localhost:" + p + "/app/zuzave?note=a\"b\\c'd";
    const std::vector<AddressCase> cases = {
        {"path, query and fragment of its own",
         {"https://localhost:" + p + "/app/zuzave?standalone=1&from=arg#part"},
         "https://localhost:" + p + "/app/zuzave?standalone=1&from=arg#part"},
        {"another port", {second.panel_address()}, second.panel_address(), true},
        {"quotes and a backslash reach the page exactly", {quoted}, quoted, false, false},
        // (A scheme in capitals is a start address too, but the window's own test of "http"
        // is case-sensitive, so that window shows the packaged page: nothing to see here.)
        {"a host in capitals keeps its capitals",
         {"https://LOCALHOST:" + p + "/app/zuzave?caps=1"},
         "https://LOCALHOST:" + p + "/app/zuzave?caps=1",
         false,
         false},
        {"another host", {server.foreign_origin() + "/app/zuzave?standalone=1"}, panel},
        {"http on the panel host", {"http://localhost:" + p + "/app/zuzave?standalone=1"}, panel},
        {"not an absolute address", {"/app/zuzave?x=1"}, panel},
        {"an empty argument", {""}, panel},
        {"something that only resembles a flag", {"--orvex-signout=1"}, panel},
        {"a valid address behind another argument",
         {"--verbose", "https://localhost:" + p + "/app/zuzave?second=1"},
         panel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.clear();
        second.clear();
        EnvChanges env = trust_both(second);
        env["ORVEX_SHARED_SIGNIN"] = "0";
        auto& shell = start_shell(c.args, env);
        auto load = wait_load({}, kWait, c.on_second ? &second : &server);
        ASSERT_TRUE(load) << "no page reported";
        EXPECT_EQ(load->at("first").at("panel_url"), c.start);
        if (c.href_is_start) {
            EXPECT_EQ(load->at("href"), c.start);
        }
        shell.stop();
    }
    // The flag look-alike started the window; it signed nothing out.
    EXPECT_FALSE(std::filesystem::exists(signin_dir / "signed-out-at"));
}

}  // namespace
}  // namespace orvex::e2e
