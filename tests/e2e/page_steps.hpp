// Scenarios that wait for the test between their steps, so that the test can look at windows,
// files and processes while the page holds still: the page's `step(n)` resolves once the test
// has called allow(n) (or a later step). It asks the fake platform every 100 ms.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "shell_test.hpp"

namespace orvex::e2e {

// A command's settlement as the page's e2e.invoke reports it.
inline json resolved(json value) { return {{"ok", true}, {"value", std::move(value)}}; }
inline json rejected(const std::string& error) { return {{"ok", false}, {"error", error}}; }

// [command, args]: one call of a step.
inline json call(const std::string& command, json args = json::object()) {
    return json::array({command, std::move(args)});
}

class PageSteps {
public:
    explicit PageSteps(PanelServer& server) : server_(server) {
        server.platform().on_get("/e2e/step", [allowed = allowed_](const test::RecordedRequest&) {
            Reply r = Reply::json({{"allowed", allowed->load()}});
            r.headers.emplace_back("Cache-Control", "no-store");
            return r;
        });
    }

    void allow(int step) { allowed_->store(step); }

    // The scenario with the page's side of the steps in front of it.
    static std::string scenario(const std::string& js) {
        return R"JS(
            function step(n) {
                return fetch("/e2e/step", {cache: "no-store"}).then(function (r) { return r.json(); })
                    .then(function (j) { return j.allowed >= n; }, function () { return false; })
                    .then(function (go) {
                        return go ? null : e2e.sleep(100).then(function () { return step(n); });
                    });
            }
        )JS" + js;
    }

    // A scenario of calls: step n (a list of calls, made one after the other) runs once the
    // test has let it go, and reports as "step" with {n, answers, extra}. The prelude may
    // define `ready`, a promise to wait for before the first step, and `settle(n)`, a promise
    // of the extra data of step n's report.
    static std::string calls(const json& steps, const std::string& prelude = {}) {
        return scenario("var STEPS = " + steps.dump() + ";\n" + prelude + R"JS(
            function run(calls, answers) {
                if (!calls.length) return Promise.resolve(answers);
                return e2e.invoke(calls[0][0], calls[0][1]).then(function (r) {
                    return run(calls.slice(1), answers.concat([r]));
                });
            }
            function from(n) {
                if (n > STEPS.length) return;
                step(n).then(function () {
                    return run(STEPS[n - 1], []);
                }).then(function (answers) {
                    var extra = typeof settle === "function" ? settle(n) : null;
                    return Promise.resolve(extra).then(function (extra) {
                        return e2e.report("step", {n: n, answers: answers, extra: extra});
                    });
                }).then(function () { from(n + 1); });
            }
            Promise.resolve(typeof ready === "undefined" ? null : ready).then(function () { from(1); });
        )JS");
    }

    // Lets step n of a calls() scenario go and returns its report's data ({n, answers, extra}),
    // or null when it did not report.
    json run(int n) {
        allow(n);
        auto r = server_.wait_report(
            [&](const json& r) { return r.value("kind", "") == "step" && r["data"]["n"] == n; },
            kWait);
        EXPECT_TRUE(r) << "step " << n << " did not report";
        return r ? r->at("data") : json();
    }

private:
    PanelServer& server_;
    std::shared_ptr<std::atomic<int>> allowed_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace orvex::e2e
