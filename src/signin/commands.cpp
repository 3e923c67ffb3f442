#include "signin/commands.hpp"

#include "app_commands.hpp"
#include "platform.hpp"
#include "record.hpp"
#include "shared_dir.hpp"
#include "signin/jobs.hpp"
#include "signin/log.hpp"
#include "signin/watcher.hpp"
#include "vault.hpp"

namespace orvex {

namespace {

using JobFn = Result<bool> (*)(std::filesystem::path, std::string);

// A job's answer as the page sees it: a job that threw or never ran is "worker".
Result<bool> joined(fw::Job<Result<bool>> job) {
    auto result = job.join();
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

// Mint and share: the caller, its one argument, the guard, the switch, then the job.
void run_session_command(fw::Invocation& call, std::string_view key, JobFn job) {
    auto window = call.window();
    if (!window) return (void)call.reject(window.error());
    auto value = call.args().required_text(key);
    if (!value) return (void)call.reject(value.error());
    if (!is_own_page(call)) return (void)call.reject("no");
    if (!signin::shared_signin_enabled()) return (void)call.resolve(false);

    auto dir = signin::shared_dir();
    answer(call, joined(call.app().spawn_blocking(
                     [dir = std::move(dir), text = std::move(value).value(), job]() mutable {
                         return job(std::move(dir), std::move(text));
                     })));
}

}  // namespace

void orvex_signin_state(fw::Invocation& call) {
    auto window = call.window();
    if (!window) return (void)call.reject(window.error());
    if (!is_own_page(call)) return (void)call.reject("no");
    bool signed_in = false;
    if (signin::shared_signin_enabled()) {
        signin::Vault vault;
        auto loaded = signin::load_shared_record(vault);
        // A secret store that cannot be reached reads as signed out.
        signed_in = loaded && loaded->has_value();
    }
    call.resolve(nlohmann::json{{"signed_in", signed_in}});
}

void orvex_signin_mint(fw::Invocation call) { run_session_command(call, "access", run_mint_job); }

void orvex_signin_share(fw::Invocation call) { run_session_command(call, "ticket", run_adopt_job); }

Result<bool> sign_out_everywhere_async(fw::Application& app) {
    if (!signin::shared_signin_enabled()) return false;
    return joined(
        app.spawn_blocking([dir = signin::shared_dir()]() { return run_forget_job(dir); }));
}

void orvex_signin_forget(fw::Invocation call) {
    answer(call, sign_out_everywhere_async(call.app()));
}

void orvex_signin_forget_here(fw::Invocation call) {
    auto window = call.window();
    if (!window) return (void)call.reject(window.error());
    if (!is_own_page(call)) return (void)call.reject("no");

    // This window signs itself out below: the watcher must not do it a second time for the
    // stamp this sign-out writes, neither before it is marked seen nor after.
    OwnSignOut own;
    auto removed = sign_out_everywhere_async(call.app());
    if (!removed) return (void)call.reject(removed.error());
    mark_signed_out_seen(signin::read_signed_out_at(signin::shared_dir()));
    signin_log("forget: this app clears its cookies now");
    clear_then_load(*window, panel_address());
    call.resolve(*removed);
}

}  // namespace orvex
