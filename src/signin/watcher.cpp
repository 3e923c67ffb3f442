#include "signin/watcher.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

#include "base/url.hpp"
#include "shared_signin/shared_dir.hpp"
#include "signin/log.hpp"

namespace orvex {

using namespace std::chrono_literals;

namespace {

std::atomic<int> own_sign_outs{0};

// Claims `stamp` when it is newer than every stamp acted on so far. The watcher thread and
// the focus hook may check at the same moment: only the one whose exchange lands acts.
bool claim_stamp(std::int64_t stamp) {
    std::int64_t seen = signin::last_seen_signed_out_at.load();
    while (stamp > seen) {
        if (signin::last_seen_signed_out_at.compare_exchange_weak(seen, stamp)) return true;
    }
    return false;
}

}  // namespace

void clear_then_load(fw::Window window, std::string address) {
    auto load = [window, address](const fw::Result<void>&) mutable {
        if (!address.empty()) (void)window.navigate(address);
    };
    fw::Window target = window;
    if (auto started = target.clear_website_data(load); !started) load(started);
}

void mark_signed_out_seen(std::int64_t stamp) { (void)claim_stamp(stamp); }

OwnSignOut::OwnSignOut() { own_sign_outs.fetch_add(1); }
OwnSignOut::~OwnSignOut() { own_sign_outs.fetch_sub(1); }

bool on_signed_out_elsewhere(fw::Window& main_window, const std::string& start_address) {
    const std::int64_t stamp = signin::read_signed_out_at(signin::shared_dir());
    const auto window_alive = [&] { return main_window.current_address().ok(); };
    // Read after the stamp: a stamp that this process's own sign-out wrote was written while
    // the count was up, and is marked seen before the count goes down.
    if (own_sign_outs.load() > 0 || !claim_stamp(stamp)) return window_alive();

    signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    clear_then_load(main_window, fw::parse_url(start_address) ? start_address : std::string());
    return window_alive();
}

void signed_out_watcher(WatchContext context) {
    do {
        std::this_thread::sleep_for(1500ms);
    } while (on_signed_out_elsewhere(context.window, context.start_address));
}

void on_main_window_focus(const WatchContext& context, const fw::WindowEvent& event) {
    if (event.kind != fw::WindowEvent::Kind::focus_changed || !event.focused) return;
    fw::Window window = context.window;
    (void)on_signed_out_elsewhere(window, context.start_address);
}

void register_signed_out_checks(fw::Window main_window, const std::string& start_address) {
    if (!signin::shared_signin_enabled()) return;

    WatchContext on_focus{main_window, start_address};
    main_window.add_event_hook([on_focus](const fw::Window&, const fw::WindowEvent& event) {
        on_main_window_focus(on_focus, event);
    });

    try {
        std::thread(signed_out_watcher, WatchContext{main_window, start_address}).detach();
    } catch (const std::system_error&) {
        // Without the thread the focus check still signs the window out.
    }
}

}  // namespace orvex
