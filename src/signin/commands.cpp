#include "signin/commands.hpp"

#include <memory>
#include <utility>

#include "guard/own_page.hpp"
#include "platform.hpp"
#include "shared_signin/record.hpp"
#include "shared_signin/shared_dir.hpp"
#include "shared_signin/vault.hpp"
#include "signin/jobs.hpp"
#include "signin/log.hpp"
#include "signin/watcher.hpp"

namespace orvex {

namespace {

using JobFn = Result<bool> (*)(std::filesystem::path, std::string);

// A job's answer as the page sees it: a job that threw or never ran is "worker".
Result<bool> joined(Result<Result<bool>> result) {
    if (!result) return err("worker");
    return std::move(result).value();
}

void answer(fw::Invocation& call, const Result<bool>& result) {
    if (result) {
        call.resolve(*result);
    } else {
        call.reject(result.error());
    }
}

// Runs a sign-in job on the blocking pool; next(answer) goes on as an async task once the
// job's result is there, so no async worker waits out the lock or the network meanwhile.
template <class Job, class Next>
void after_job(fw::Application& app, Job job, Next next) {
    app.spawn_blocking(std::move(job))
        .then(app.async_pool(), [next = std::move(next)](Result<Result<bool>> result) mutable {
            next(joined(std::move(result)));
        });
}

// Sign-out everywhere as a job, shared by the two forget commands: next gets false at once
// when shared sign-in is off; otherwise it goes on as an async task with the job's result
// once that is there, or "worker" when the job threw or never ran.
template <class Next>
void sign_out_everywhere_async(fw::Application& app, Next next) {
    if (!signin::shared_signin_enabled()) return next(false);
    after_job(
        app, [dir = signin::shared_dir()]() { return run_forget_job(dir); }, std::move(next));
}

// Mint and share: the caller, its one argument, the guard, the switch, then the job.
void run_session_command(fw::Invocation& call, std::string_view key, JobFn job) {
    auto window = call.window();
    if (!window) return (void)call.reject(window.error());
    auto value = call.args().required_text(key);
    if (!value) return (void)call.reject(value.error());
    if (!is_own_page(call)) return (void)call.reject("no");
    if (!signin::shared_signin_enabled()) return (void)call.resolve(false);

    auto dir = signin::shared_dir();
    fw::Application& app = call.app();
    after_job(
        app,
        [dir = std::move(dir), text = std::move(value).value(), job]() mutable {
            return job(std::move(dir), std::move(text));
        },
        [call = std::move(call)](Result<bool> result) mutable { answer(call, result); });
}

}  // namespace

void orvex_signin_state(fw::Invocation& call) {
    auto window = call.window();
    if (!window) return (void)call.reject(window.error());
    if (!is_own_page(call)) return (void)call.reject("no");
    if (!signin::shared_signin_enabled()) {
        return (void)call.resolve(nlohmann::json{{"signed_in", false}});
    }
    // The secret store may be slow or stopped: the read and the answer happen on the blocking
    // pool, never on the main thread, where every other command would wait behind it.
    call.app().blocking_pool().spawn([call = std::move(call)]() mutable {
        signin::Vault vault;
        auto loaded = signin::load_shared_record(vault);
        // A secret store that cannot be reached reads as signed out.
        const bool signed_in = loaded && loaded->has_value();
        call.resolve(nlohmann::json{{"signed_in", signed_in}});
    });
}

void orvex_signin_mint(fw::Invocation call) { run_session_command(call, "access", run_mint_job); }

void orvex_signin_share(fw::Invocation call) { run_session_command(call, "ticket", run_adopt_job); }

void orvex_signin_forget(fw::Invocation call) {
    fw::Application& app = call.app();
    sign_out_everywhere_async(
        app, [call = std::move(call)](Result<bool> removed) mutable { answer(call, removed); });
}

void orvex_signin_forget_here(fw::Invocation call) {
    auto window = call.window();
    if (!window) return (void)call.reject(window.error());
    if (!is_own_page(call)) return (void)call.reject("no");

    // This window signs itself out below: the watcher must not do it a second time for the
    // stamp this sign-out writes, neither before it is marked seen nor after.
    auto own = std::make_unique<OwnSignOut>();
    fw::Application& app = call.app();
    sign_out_everywhere_async(app, [call = std::move(call), window = *window,
                                    own = std::move(own)](Result<bool> removed) mutable {
        if (!removed) return (void)call.reject(removed.error());
        mark_signed_out_seen(signin::read_signed_out_at(signin::shared_dir()));
        signin_log("forget: this app clears its cookies now");
        clear_then_load(window, panel_address());
        call.resolve(*removed);
    });
}

}  // namespace orvex
