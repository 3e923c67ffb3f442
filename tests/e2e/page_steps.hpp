// Scenarios that wait for the test between their steps, so that the test can look at windows,
// files and processes while the page holds still: the page's `step(n)` resolves once the test
// has called allow(n) (or a later step). It asks the fake platform every 100 ms.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "shell_test.hpp"

namespace orvex::e2e {

class PageSteps {
public:
    explicit PageSteps(PanelServer& server) {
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

private:
    std::shared_ptr<std::atomic<int>> allowed_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace orvex::e2e
