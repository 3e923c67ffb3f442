// Runs the fake platform from the command line, for trying the shell by hand or from a script.
//
//   fake_platform_server [ROUTES.json]
//
// The first line on standard output is the origin and the CA file, separated by one space;
// then every request that arrives is one JSON line {"method","path","target","headers","body"}.
// ROUTES.json maps "METHOD /path" (or "/path" for POST) to a reply:
//   {"POST /api/sso/ticket": {"status": 200, "json": {"ticket": "0123456789abcdef"}},
//    "/api/auth/refresh": {"status": 500, "body": "down", "content_type": "text/plain",
//                          "delay_headers_ms": 0, "delay_body_ms": 0, "never_answer": false}}
// Runs until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>

#include "fake_platform.hpp"

namespace {

using orvex::test::FakePlatform;
using orvex::test::RecordedRequest;
using orvex::test::Reply;

Reply reply_from(const nlohmann::json& route) {
    Reply r;
    r.status = route.value("status", 200);
    if (route.contains("json")) {
        r.body = route["json"].dump();
    } else {
        r.body = route.value("body", std::string());
    }
    r.content_type = route.value("content_type", std::string("application/json"));
    r.delay_headers = std::chrono::milliseconds(route.value("delay_headers_ms", 0));
    r.delay_body = std::chrono::milliseconds(route.value("delay_body_ms", 0));
    r.never_answer = route.value("never_answer", false);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    // Block the stop signals before any server thread exists, so only sigwait sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    nlohmann::json routes = nlohmann::json::object();
    if (argc > 1) {
        std::ifstream in(argv[1]);
        routes = nlohmann::json::parse(in, nullptr, false);
        if (!routes.is_object()) {
            std::cerr << "fake_platform_server: " << argv[1] << " is not a JSON object\n";
            return 2;
        }
    }

    FakePlatform platform;
    for (const auto& [key, route] : routes.items()) {
        const auto space = key.find(' ');
        const std::string method = space == std::string::npos ? "POST" : key.substr(0, space);
        const std::string path = space == std::string::npos ? key : key.substr(space + 1);
        const Reply reply = reply_from(route);
        platform.on(method, path, [reply](const RecordedRequest&) { return reply; });
    }
    std::mutex out_mu;
    platform.set_observer([&out_mu](const RecordedRequest& r) {
        nlohmann::json headers = nlohmann::json::object();
        for (const auto& [k, v] : r.headers) headers[k] = v;
        const nlohmann::json line = {{"method", r.method},
                                     {"path", r.path},
                                     {"target", r.target},
                                     {"headers", headers},
                                     {"body", r.body}};
        std::lock_guard lock(out_mu);
        std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  << std::endl;
    });
    {
        std::lock_guard lock(out_mu);
        std::cout << platform.origin() << ' ' << platform.ca_file().string() << std::endl;
    }

    int sig = 0;
    sigwait(&stop_signals, &sig);
    platform.stop();
    return 0;
}
