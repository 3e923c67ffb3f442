// install_then_close: a small application whose event loop is gone when the exit thread of an
// install wakes. Its only window closes at once (the loop ends with it); the install of a
// finished download (through the "xdg-open" on PATH, under TMPDIR) then starts the exit thread,
// the application is destroyed, and the program lives on past the exit delay. The exit thread
// must end the process itself with status 0, touching nothing of the application; status 10
// means that it did not.
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "dispatcher.hpp"
#include "fw/application.hpp"
#include "updater.hpp"

int main() {
    orvex::UpdateSlot slot;
    fw::Application::Builder builder;
    builder.setup([&slot](fw::Application& app) -> fw::Result<void> {
        fw::WindowOptions options;
        options.label = "main";
        options.address = fw::WindowAddress::external("about:blank");
        auto window = app.create_window(std::move(options));
        if (!window) return fw::err(window.error());
        auto begun = orvex::orvex_update_begin(slot, "probe.deb", 3);
        if (!begun) return fw::err(begun.error());
        auto received = orvex::orvex_update_chunk(slot, "QUJD", {});
        if (!received) return fw::err(received.error());
        return window->close();
    });
    auto app = builder.build();
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().c_str());
        return 20;
    }
    if ((*app)->run() != 0) return 21;
    // As the dispatcher asks for the exit.
    auto installed =
        orvex::orvex_update_install(slot, orvex::exit_request(**app), fw::end_process_now);
    if (!installed) {
        std::fprintf(stderr, "%s\n", installed.error().c_str());
        return 22;
    }
    app->reset();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return 10;
}
