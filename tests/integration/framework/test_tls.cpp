// TLS in the shared webview context with one extra trusted certificate, against real HTTPS
// servers on 127.0.0.1: the trusted certificate's own servers and servers it issued load,
// for the listed hosts only; everything else stays refused.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "gui_harness.hpp"

namespace {

using namespace fwt;
namespace fs = std::filesystem;

fs::path g_dir;

std::mutex g_mu;
std::set<std::string> g_failed;  // addresses whose load failed

void run(const std::string& cmd) {
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + cmd);
}

// A certificate authority, a server certificate it issued, a self-signed server certificate
// (both trusted), and another self-signed one that is not.
void make_certificates() {
    const std::string d = g_dir.string();
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2";
    const std::string san = "subjectAltName=IP:127.0.0.1,DNS:localhost";
    run("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d +
        "/ca.pem -subj /CN=fw-test-ca -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign");
    run("openssl req" + ec + " -keyout " + d + "/issued.key -out " + d +
        "/issued.csr -subj /CN=127.0.0.1");
    std::ofstream(g_dir / "ext.cnf") << san << "\nbasicConstraints=CA:FALSE\n"
                                     << "extendedKeyUsage=serverAuth\n";
    run("openssl x509 -req -in " + d + "/issued.csr -CA " + d + "/ca.pem -CAkey " + d +
        "/ca.key -CAcreateserial -days 2 -out " + d + "/issued.pem -extfile " + d + "/ext.cnf");
    for (const char* name : {"self", "stranger"})
        run("openssl req -x509" + ec + " -keyout " + d + "/" + name + ".key -out " + d + "/" +
            name + ".pem -subj /CN=127.0.0.1 -addext " + san);
    std::ofstream trust(g_dir / "trusted.pem");
    for (const char* name : {"ca.pem", "self.pem"}) trust << std::ifstream(g_dir / name).rdbuf();
}

struct Server {
    httplib::SSLServer server;
    std::thread thread;
    int port = 0;
    Server(const std::string& name)
        : server((g_dir / (name + ".pem")).c_str(), (g_dir / (name + ".key")).c_str()) {
        server.Get("/", [name](const httplib::Request&, httplib::Response& res) {
            res.set_content("<!doctype html><title>" + name + "</title>", "text/html");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~Server() {
        server.stop();
        thread.join();
    }
    std::string url(const std::string& host = "127.0.0.1") const {
        return "https://" + host + ":" + std::to_string(port) + "/";
    }
};

// Opens a window on the address; true when the page's title shows, false when the load
// failed.
bool loads(const std::string& label, const std::string& url, const std::string& title) {
    fw::WindowOptions o;
    o.label = label;
    o.address = fw::WindowAddress::external(url);
    auto w = app().create_window(o);
    if (!w) throw std::runtime_error(w.error());
    bool failed = false, shown = false;
    wait_until(
        [&] {
            {
                std::lock_guard lock(g_mu);
                failed = g_failed.count(url) > 0;
            }
            auto t = eval(*w, "document.title", false, 2s);
            shown = t && *t == "\"" + title + "\"";
            return failed || shown;
        },
        20s);
    (void)w->close();
    return shown && !failed;
}

TEST(Tls, TheTrustedCertificateAndWhatItIssuedLoadForTheListedHosts) {
    Server self("self"), issued("issued");
    EXPECT_TRUE(loads("self", self.url(), "self"));
    EXPECT_TRUE(loads("issued", issued.url(), "issued"));
    // Once allowed, later loads of that server go through at once.
    EXPECT_TRUE(loads("issued-again", issued.url(), "issued"));
}

TEST(Tls, EverythingElseStaysRefused) {
    Server stranger("stranger"), issued("issued");
    EXPECT_FALSE(loads("stranger", stranger.url(), "stranger"));
    // The same trusted server under a host that is not listed.
    EXPECT_FALSE(loads("other-host", issued.url("localhost"), "issued"));
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/fw-tls.XXXXXX";
    if (!::mkdtemp(templ.data())) return 2;
    g_dir = templ;
    make_certificates();

    fw::Application::Builder b;
    b.trust_certificate((g_dir / "trusted.pem").string(), {"127.0.0.1"});
    b.webview_hook([](const fw::Window&, WebKitWebView* view, WebKitUserContentManager*) {
        g_signal_connect(view, "load-failed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*,
                                        gpointer) -> gboolean {
                             std::lock_guard lock(g_mu);
                             g_failed.insert(uri);
                             return FALSE;
                         }),
                         nullptr);
    });
    int status = fwt::run_gui_tests(argc, argv, std::move(b));
    fs::remove_all(g_dir);
    return status;
}
