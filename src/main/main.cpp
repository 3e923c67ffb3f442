// The shell's entry point: the flags, the environment for WebKit, the start address and the
// display name, the application context built on its own thread, then the event loop.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app_context.hpp"
#include "app_setup.hpp"
#include "dispatcher.hpp"
#include "display_name.hpp"
#include "embedded_assets.hpp"
#include "fw/application.hpp"
#include "platform.hpp"
#include "process_start.hpp"
#include "shared_signin/flags.hpp"
#include "start_address.hpp"

namespace {

// Every start-up failure ends the process with this status, after its message.
constexpr int kStartupFailure = 101;
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
    fw::AssetTable assets;
    std::optional<orvex::Result<orvex::AppContext>> result;
};

void* build_context(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    orvex::guard_thread_stack();
    job->result.emplace(orvex::build_app_context(std::move(job->assets)));
    return nullptr;
}

// Runs build_app_context on a thread with an 8 MiB stack and waits for it.
orvex::Result<orvex::AppContext> build_context_on_thread(fw::AssetTable assets) {
    ContextJob job{std::move(assets), std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attr, build_context, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        return orvex::err(std::string("unable to create thread with 8MiB stack: ") +
                          std::strerror(rc));
    }
    pthread_join(thread, nullptr);
    if (!job.result) return orvex::err("the application context was not built");
    return std::move(*job.result);
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::exit(kStartupFailure);
}

}  // namespace

int main(int argc, char** argv) {
    orvex::prepare_process();
    if (auto status = orvex::signin::run_signin_flags(argc, argv)) return *status;

    // Still one thread: nothing else can be reading the environment.
    orvex::settle_webkit_environment();

    std::string start_address = orvex::choose_start_address(argc, argv);
    std::string display_name = orvex::display_name_for_locale();

    fw::Application::Builder builder;
    builder.invoke_handler(orvex::invoke_dispatcher);
    builder.setup(
        [env = orvex::HookEnv{display_name, start_address}](fw::Application& app) mutable {
            return orvex::app_setup(std::move(env), app);
        });

    auto context = build_context_on_thread(orvex::embedded_assets());
    if (!context) fail(context.error());

    builder
        .identity(
            {context->config.product_name, context->config.version, context->config.identifier})
        .command_authority(std::move(*context->authority))
        .name("orvex-zuzave", display_name)
        .assets(*context->assets)
        .default_window_icon(context->default_window_icon.rgba, context->default_window_icon.width,
                             context->default_window_icon.height);
    if (auto ca = orvex::extra_ca_file()) {
        // Also "sub." before the panel's host: another host of the platform's domain, where the
        // end-to-end tests show pages that the capability covers and the own-page guard refuses.
        builder.trust_certificate(
            *ca, {orvex::panel_host(), "sub." + orvex::panel_host(), "127.0.0.1", "localhost"});
    }

    auto app = builder.build();
    if (!app) fail("error while running orvex desktop shell: " + app.error());
    const int status = (*app)->run();
    if ((*app)->setup_failed()) return kStartupFailure;
    return status;
}
