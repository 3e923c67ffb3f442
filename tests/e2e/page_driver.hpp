// A page that the test drives one command at a time: the page's scenario asks the fake platform
// for its next command ("/e2e/next", held open until there is one), invokes it through the page
// API and reports the settlement as kind "answer" with the command's number. A test can then
// break something between two commands (end the secret store, take the shared directory away)
// and see how the shell answers the next one.
//
//   PageDriver page(server);          // before the shell starts: sets the server's default script
//   auto r = page.call("orvex_signin_state");   // {ok, value} or {ok, error}
//   auto n = page.send("orvex_signin_mint", {{"access", "..."}});  ... page.answer(n)
//
// A command goes only to a page at least as new as the newest page load reported when it was
// sent, so a page that is being replaced cannot take it: a test that lets the window navigate
// waits for the new page's load before it sends the next command.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "panel_server.hpp"

namespace orvex::e2e {

class PageDriver {
public:
    explicit PageDriver(test::PanelServer& server)
        : server_(server), queue_(std::make_shared<Queue>()) {
        auto q = queue_;
        server.platform().on_get("/e2e/next", [q](const test::RecordedRequest& req) {
            const int load = std::atoi(test::query_params(req.target)["load"].c_str());
            nlohmann::json next = {{"n", 0}};
            {
                std::unique_lock lock(q->mu);
                const auto mine = [&] {
                    return !q->closed && !q->commands.empty() &&
                           load >= q->commands.front().value("min_load", 0);
                };
                // Held for a while so the page is not polling all the time; an empty answer
                // makes it ask again.
                q->changed.wait_for(lock, std::chrono::seconds(1),
                                    [&] { return q->closed || mine(); });
                if (mine()) {
                    next = std::move(q->commands.front());
                    q->commands.pop_front();
                }
            }
            test::Reply r = test::Reply::json(next);
            r.headers.emplace_back("Cache-Control", "no-store");
            return r;
        });
        server.set_script(R"JS(
            (function next() {
                fetch("/e2e/next?load=" + e2e.load, {cache: "no-store"}).then(function (r) { return r.json(); }).then(function (c) {
                    if (!c.n) return next();
                    return e2e.invoke(c.command, c.args).then(function (r) {
                        return e2e.report("answer", {n: c.n, r: r});
                    }).then(next);
                }, function () { setTimeout(next, 200); });
            })();
        )JS");
    }

    ~PageDriver() {
        {
            std::lock_guard lock(queue_->mu);
            queue_->closed = true;
        }
        queue_->changed.notify_all();
    }

    PageDriver(const PageDriver&) = delete;
    PageDriver& operator=(const PageDriver&) = delete;

    // Queues a command; its number for answer().
    int send(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
        int newest_load = 0;
        for (const auto& r : server_.reports()) {
            if (r.value("kind", "") == "load")
                newest_load = std::max(newest_load, r.value("load", 0));
        }
        int n = 0;
        {
            std::lock_guard lock(queue_->mu);
            n = ++queue_->sent;
            queue_->commands.push_back(
                {{"n", n}, {"command", command}, {"args", args}, {"min_load", newest_load}});
        }
        queue_->changed.notify_all();
        return n;
    }

    // The settlement of command n ({ok, value} or {ok, error}), or nothing on time-out.
    std::optional<nlohmann::json> answer(
        int n, std::chrono::milliseconds timeout = std::chrono::seconds(45)) {
        auto report = server_.wait_report(
            [n](const nlohmann::json& r) {
                return r.value("kind", "") == "answer" && r["data"].value("n", 0) == n;
            },
            timeout);
        if (!report) return std::nullopt;
        return report->at("data").at("r");
    }

    // send() and answer() in one; a discarded value on time-out, which no expectation matches.
    nlohmann::json call(const std::string& command,
                        const nlohmann::json& args = nlohmann::json::object()) {
        return answer(send(command, args))
            .value_or(nlohmann::json(nlohmann::json::value_t::discarded));
    }

private:
    struct Queue {
        std::mutex mu;
        std::condition_variable changed;
        std::deque<nlohmann::json> commands;
        int sent = 0;
        bool closed = false;
    };
    test::PanelServer& server_;
    std::shared_ptr<Queue> queue_;
};

// Settlements as tests compare them.
inline nlohmann::json resolved(const nlohmann::json& value) {
    return {{"ok", true}, {"value", value}};
}
inline nlohmann::json rejected(const std::string& error) {
    return {{"ok", false}, {"error", error}};
}

}  // namespace orvex::e2e
