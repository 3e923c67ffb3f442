// Signing the main window out when any program of the user signs out everywhere: the newest
// signed-out stamp is checked every 1.5 s and whenever the window gains focus.
#pragma once

#include <cstdint>
#include <string>

#include "fw/window.hpp"

namespace orvex {

// Acts once on a stamp newer than any this process has acted on: clears the webview's
// website data and loads the start address. Answers whether to keep watching.
bool on_signed_out_elsewhere(fw::Window& main_window, const std::string& start_address);

// Held while this process signs its own window out: that sign-out writes a stamp and only
// then marks it seen, and no check in between may act on it a second time.
class OwnSignOut {
public:
    OwnSignOut();
    ~OwnSignOut();
    OwnSignOut(const OwnSignOut&) = delete;
    OwnSignOut& operator=(const OwnSignOut&) = delete;
};

// Clears the window's website data and then, once that is done (or could not be started),
// loads address; nothing is loaded when address is empty. A page loaded before the clearing
// ends would still see the signed-out session's storage.
void clear_then_load(fw::Window window, std::string address);

// Marks a stamp as acted on; never lowers the mark (a stamp read while another program
// rewrites the file reads as 0).
void mark_signed_out_seen(std::int64_t stamp);

struct WatchContext {
    fw::Window window;
    std::string start_address;
};

// The watcher thread's body: a check every 1.5 s until one answers false.
void signed_out_watcher(WatchContext context);

// The main window's event hook: a check on every gain of focus.
void on_main_window_focus(const WatchContext& context, const fw::WindowEvent& event);

// Registers both triggers when shared sign-in is on; nothing otherwise.
void register_signed_out_checks(fw::Window main_window, const std::string& start_address);

}  // namespace orvex
