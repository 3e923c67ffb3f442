// Pages that the test drives step by step, each page addressed by its load number, so that one
// test can drive the pages of several windows at once. Each page asks the fake platform for the
// next step of its own load ("/e2e/load-step", held open a little), runs it without waiting for
// the one before (so several can be in flight at once) and reports kind "answer" with the step's
// id, its settlement ({ok, value} or {ok, error}), the milliseconds it took and its place among
// this page's answers in the order they came. A step is a command through the page API, a
// script expression (its value, or the value of the promise it gives, as the result), or a
// navigation (which reports nothing: the next page load does).
//
//   LoadDriver pages(server);                // before the shell starts: the default script
//   int load = pages.wait_next_load();       // the first page
//   pages.call(load, "plugin:menu|new", {{"kind", "menu"}});
//   pages.eval(load, "document.title");
//   pages.go(load, server.subdomain_origin() + "/app/zuzave");
#pragma once

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shell_test.hpp"

namespace orvex::e2e {

class LoadDriver {
public:
    // `page_setup`: script that every page runs before it asks for its first step.
    explicit LoadDriver(PanelServer& server, const std::string& page_setup = "") : server_(server) {
        server.set_script(page_setup + kScript);
        server.platform().on_post(
            "/e2e/load-step", [steps = steps_](const test::RecordedRequest& req) {
                const int load = std::atoi(test::query_params(req.target)["load"].c_str());
                std::unique_lock lock(steps->mu);
                auto& queue = steps->queued[load];
                // Held a little, so the page does not poll in a tight loop; short, so the server
                // can stop at any time.
                if (!steps->changed.wait_for(lock, 500ms, [&] { return !queue.empty(); }))
                    return Reply::text(204, "");
                json step = std::move(queue.front());
                queue.pop_front();
                return Reply::json(step);
            });
    }

    LoadDriver(const LoadDriver&) = delete;
    LoadDriver& operator=(const LoadDriver&) = delete;

    // Queues a step for the page of this load; the step's id for answer().
    int send(int load, json step) {
        std::lock_guard lock(steps_->mu);
        step["id"] = ++steps_->last_id;
        steps_->queued[load].push_back(step);
        steps_->changed.notify_all();
        return step["id"];
    }

    // Queues a command through the page API; the step's id for answer() or report().
    int send_command(int load, const std::string& command, const json& args = json::object()) {
        return send(load, {{"cmd", command}, {"args", args}});
    }

    // The page's report of step id: {id, result, ms, settled}; a rejection naming the step as
    // its result when it did not come.
    json report(int id) {
        auto r = server_.wait_report(
            [&](const json& rep) {
                return rep.value("kind", "") == "answer" && rep["data"].value("id", 0) == id;
            },
            kWait);
        if (!r) {
            ADD_FAILURE() << "no answer to step " << id;
            return {{"id", id}, {"result", {{"ok", false}, {"error", "<no answer>"}}}, {"ms", 0}};
        }
        return r->at("data");
    }
    // The settlement of step id.
    json answer(int id) { return report(id).at("result"); }

    json call(int load, const std::string& command, const json& args = json::object()) {
        return answer(send_command(load, command, args));
    }
    json eval(int load, const std::string& expression) {
        return answer(send(load, {{"js", expression}}));
    }
    void go(int load, const std::string& address) { send(load, {{"go", address}}); }

    // The number of the first page load after load `after` (0: any), or -1 (a failure) when
    // none came; its report into *report.
    int wait_next_load(int after = 0, json* report = nullptr) {
        auto r = server_.wait_report(
            [&](const json& rep) {
                return rep.value("kind", "") == "load" && rep.value("load", 0) > after;
            },
            kWait);
        if (!r) {
            ADD_FAILURE() << "no page load after load " << after;
            return -1;
        }
        if (report) *report = *r;
        return r->at("load");
    }

private:
    static constexpr const char* kScript = R"JS(
        function settled(promise) {
            return promise.then(function (v) { return {ok: true, value: v === undefined ? null : v}; },
                                function (e) { return {ok: false, error: String(e)}; });
        }
        var answered = 0;  // this page's answers so far, in the order they came
        function run(step) {
            if (step.go) return e2e.go(step.go);
            var started = Date.now();
            var done = step.js !== undefined
                ? settled(Promise.resolve().then(function () { return (0, eval)(step.js); }))
                : e2e.invoke(step.cmd, step.args);
            done.then(function (r) {
                e2e.report("answer", {id: step.id, result: r, ms: Date.now() - started,
                                      settled: ++answered});
            });
        }
        function poll() {
            fetch("/e2e/load-step?load=" + e2e.load, {method: "POST", cache: "no-store"})
                .then(function (r) { return r.status === 200 ? r.json() : null; })
                .then(function (step) { if (step) run(step); poll(); },
                      function () { setTimeout(poll, 200); });
        }
        poll();
    )JS";

    struct Steps {
        std::mutex mu;
        std::condition_variable changed;
        std::map<int, std::deque<json>> queued;
        int last_id = 0;
    };
    PanelServer& server_;
    // Shared with the server's handler, which may outlive the driver.
    std::shared_ptr<Steps> steps_ = std::make_shared<Steps>();
};

}  // namespace orvex::e2e
