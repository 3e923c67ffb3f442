// The window commands of the panel page: `orvex_window_ctl` changes the caller's own window,
// `orvex_open_window` opens a further window on a page of the panel's host (or brings the
// window of that label to the front), and `orvex_open_app_window` starts a further shell
// process on such a page.
//
// The bodies take their arguments already read from the call; the dispatcher runs them as
// tasks off the main thread, and every window operation goes through the framework, which
// carries it to the main thread. Both resolve with null, hence `Result<void>`. The rules they
// follow are functions of their own below.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/url.hpp"
#include "fw/application.hpp"
#include "fw/window.hpp"

namespace orvex {

struct WindowCtlArgs {
    std::string op;
    std::optional<double> width, height;  // logical pixels; "size" only
};

struct OpenWindowArgs {
    std::string url;
    std::optional<double> width, height;  // logical pixels, for a new window
    std::optional<std::string> label, title;
};

// "size", "close", "front", "framed", "frameless", "maximize" or "fullscreen" (compared
// exactly); any other op rejects with "orvex_window_ctl: unknown op" before the window is
// touched. Failures of the secondary steps (leaving fullscreen and unmaximizing before a
// resize, centring after it, showing before focusing) are ignored; a failure of the main
// operation rejects with the framework's error text. "size" waits (a second at most, each)
// for the window manager to leave fullscreen or the maximized state and to apply the size
// before it centres the window; it is meant for a task off the main thread.
Result<void> orvex_window_ctl(fw::Window caller, const WindowCtlArgs& args);

// Opens an https page on the panel's host in a new window labelled by `window_label`, or,
// when a window of that label is open, shows and focuses it and changes nothing else.
// Rejects with "orvex_open_window: no panel address", "orvex_open_window: bad address",
// "orvex_open_window: foreign host refused", or the framework's text of a failed build.
Result<void> orvex_open_window(fw::Application& app, const OpenWindowArgs& args);

// Starts this program again with the normalised address as its only argument: an https page on
// the panel's host. Rejects with "orvex_open_app_window: no panel address", "bad address",
// "foreign host refused", or the text of a failed start.
Result<void> orvex_open_app_window(std::string_view url);

// ---- The rules, on their own ----

// Defaults and bounds of a window size, in logical pixels.
struct SizeRule {
    double default_width, default_height;
    double min_width, max_width;
    double min_height, max_height;
};
// `orvex_window_ctl` "size".
inline constexpr SizeRule resize_rule{1280, 800, 320, 7680, 240, 4320};
// A window that `orvex_open_window` builds.
inline constexpr SizeRule new_window_rule{1280, 800, 480, 7680, 360, 4320};

// A value not given takes the default; each is raised to its lower bound, then lowered to its
// upper bound, and rounded to whole pixels. A NaN counts as below every bound and gets the
// lower bound; the infinities get the bound on their side.
fw::Size bounded_size(const SizeRule& rule, std::optional<double> width,
                      std::optional<double> height);

// The label of a window that `orvex_open_window` opens: the ASCII letters, digits, "-" and "_"
// of `label` in order, at most 48 of them; "orvex-game" when none is given, it is empty, or
// nothing is kept.
std::string window_label(const std::optional<std::string>& label);

// The title of a new window without one: the platform's name in Persian script (five letters,
// ten bytes of UTF-8). Not the display name, which depends on the locale.
const std::string& default_window_title();

// The text a failed window build rejects with: the framework's own.
std::string window_build_error_text(const std::string& framework_error);

// The address `url` parsed, when it may be opened: it parses as an absolute address, its
// scheme is https and its host is byte for byte the host of `panel_address` (port, path and
// query are free). Otherwise the rejection text of `orvex_open_window`.
Result<fw::Url> checked_window_address(std::string_view url, std::string_view panel_address);

// The one initialization script of a new window: the panel address as `window.__QV_PANEL_URL`
// (no boot language), then the bridge script.
std::string new_window_script(std::string_view panel_address);

// Everything a new window is built with, from the call's arguments, the label, the checked
// address and the panel address.
fw::WindowOptions new_window_options(const OpenWindowArgs& args, std::string label,
                                     const fw::Url& address, std::string_view panel_address);

}  // namespace orvex
