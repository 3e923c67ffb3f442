#include "window_commands.hpp"

#include <chrono>
#include <cmath>
#include <thread>

#include "app_commands.hpp"
#include "bridge_script.hpp"
#include "fw/main_thread.hpp"
#include "page_script.hpp"
#include "platform.hpp"

namespace orvex {

namespace {

enum class WindowOp { size, close, front, framed, frameless, maximize, fullscreen };

std::optional<WindowOp> window_op(std::string_view op) {
    if (op == "size") return WindowOp::size;
    if (op == "close") return WindowOp::close;
    if (op == "front") return WindowOp::front;
    if (op == "framed") return WindowOp::framed;
    if (op == "frameless") return WindowOp::frameless;
    if (op == "maximize") return WindowOp::maximize;
    if (op == "fullscreen") return WindowOp::fullscreen;
    return std::nullopt;
}

// Written so that a NaN fails the first test and lands on the lower bound: it must never
// reach the conversion to int, where it would be undefined.
int bounded(double value, double lo, double hi) {
    if (!(value >= lo)) value = lo;
    if (value > hi) value = hi;
    return static_cast<int>(std::lround(value));
}

bool holds(const Result<bool>& state) { return state.ok() && state.value(); }

// Polls `done` until it holds or the bound has passed. The window manager answers the
// requests below some time after they were made, and never, when it refuses one; the
// command must not hang on it. On the main thread its answer could not even arrive while
// we wait, so there the command goes on at once.
template <class P>
void await_window_manager(P done) {
    if (fw::is_main_thread()) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

constexpr std::size_t max_label_length = 48;
constexpr const char* kMainLabel = "main";
constexpr const char* kMainWindowGone = "orvex_open_window: the main window is closed";
constexpr const char* default_label = "orvex-game";

bool is_label_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

}  // namespace

fw::Size bounded_size(const SizeRule& rule, std::optional<double> width,
                      std::optional<double> height) {
    return {bounded(width.value_or(rule.default_width), rule.min_width, rule.max_width),
            bounded(height.value_or(rule.default_height), rule.min_height, rule.max_height)};
}

std::string window_label(const std::optional<std::string>& label) {
    std::string kept;
    if (label) {
        // Byte by byte is character by character here: every byte of a multi-byte UTF-8
        // character is outside ASCII and dropped with it.
        for (char c : *label) {
            if (kept.size() == max_label_length) break;
            if (is_label_char(c)) kept.push_back(c);
        }
    }
    return kept.empty() ? default_label : kept;
}

const std::string& default_window_title() {
    static const std::string title = "\u0627\u0631\u0648\u06a9\u0633";  // اروکس
    return title;
}

std::string window_build_error_text(const std::string& framework_error) {
    // The page must never see an empty rejection.
    return framework_error.empty() ? "the window could not be built" : framework_error;
}

Result<fw::Url> checked_window_address(std::string_view url, std::string_view panel_address) {
    auto panel = fw::parse_url(panel_address);
    if (!panel) return err("orvex_open_window: no panel address");
    auto parsed = fw::parse_url(url);
    if (!parsed) return err("orvex_open_window: bad address");
    auto host = fw::url_host(*parsed);
    if (parsed->scheme() != "https" || !host || host != fw::url_host(*panel))
        return err("orvex_open_window: foreign host refused");
    return std::move(*parsed);
}

std::string new_window_script(std::string_view panel_address) {
    return new_window_script_prefix(panel_address) + bridge_script();
}

fw::WindowOptions new_window_options(const OpenWindowArgs& args, std::string label,
                                     const fw::Url& address, std::string_view panel_address) {
    fw::WindowOptions o;
    o.label = std::move(label);
    o.address = fw::WindowAddress::external(address.serialize());
    // An empty title is a title too.
    o.title = args.title ? *args.title : default_window_title();
    o.inner_size = bounded_size(new_window_rule, args.width, args.height);
    o.focused = true;
    o.init_scripts.push_back({new_window_script(panel_address), true});
    return o;
}

Result<void> orvex_window_ctl(fw::Window caller, const WindowCtlArgs& args) {
    auto op = window_op(args.op);
    if (!op) return err("orvex_window_ctl: unknown op");
    switch (*op) {
        case WindowOp::size: {
            auto size = bounded_size(resize_rule, args.width, args.height);
            // The size is the window's own, not the screen's: leave both full-screen states
            // first. The window manager puts back the geometry the window had before them
            // when it carries that out, which would override a size and a position asked
            // for in the meantime; so wait until the window has left them.
            const bool was_full = holds(caller.is_fullscreen()) || holds(caller.is_maximized());
            (void)caller.set_fullscreen(false);
            (void)caller.unmaximize();
            if (was_full)
                await_window_manager([&] {
                    return !holds(caller.is_fullscreen()) && !holds(caller.is_maximized());
                });
            if (auto r = caller.set_inner_size(size); !r) return r;
            // Centring measures the window's frame: measure it at the new size. A size the
            // window cannot take (below its minimum) ends the wait at its bound.
            await_window_manager([&] {
                auto now = caller.inner_size();
                return !now || *now == size;
            });
            (void)caller.center();
            return {};
        }
        case WindowOp::close:
            return caller.close();
        case WindowOp::front:
            (void)caller.show();
            return caller.focus();
        case WindowOp::framed:
            return caller.set_decorations(true);
        case WindowOp::frameless:
            return caller.set_decorations(false);
        case WindowOp::maximize:
            return caller.maximize();
        case WindowOp::fullscreen:
            return caller.set_fullscreen(true);
    }
    return err("orvex_window_ctl: unknown op");
}

Result<void> orvex_open_window(fw::Application& app, const OpenWindowArgs& args) {
    const std::string panel = panel_address();
    auto address = checked_window_address(args.url, panel);
    if (!address) return err(address.error());

    std::string label = window_label(args.label);
    if (label == kMainLabel) {
        // "main" is the window that start-up made; once it has closed, no page may build
        // another window under its name.
        auto main = startup_window(app);
        if (!main) return err(kMainWindowGone);
        (void)main->show();
        (void)main->focus();
        return {};
    }
    if (auto existing = app.window(label)) {
        // The call's address, size and title are for a new window only.
        (void)existing->show();
        (void)existing->focus();
        return {};
    }
    auto built = app.create_window(new_window_options(args, std::move(label), *address, panel));
    if (!built) return err(window_build_error_text(built.error()));
    (void)built->focus();
    return {};
}

}  // namespace orvex
