// What the window manager shows of a program's windows, read from the X server (DISPLAY) the
// way a desktop reads it: the managed client list, each window's _NET_WM_PID, _NET_WM_NAME and
// _NET_WM_STATE, and its place on the screen.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvex::test {

struct XWindow {
    unsigned long id = 0;
    std::string name;                         // _NET_WM_NAME (UTF-8), else WM_NAME
    std::vector<std::string> state;           // _NET_WM_STATE atom names
    int x = 0, y = 0, width = 0, height = 0;  // on the root window
    int min_width = 0, min_height = 0;        // WM_NORMAL_HINTS, 0 when not set

    bool has_state(const std::string& atom) const;
    bool maximized() const;  // both _NET_WM_STATE_MAXIMIZED_VERT and _HORZ
};

// The managed windows (_NET_CLIENT_LIST) whose _NET_WM_PID is pid; empty without a display.
std::vector<XWindow> windows_of(int pid);

// Waits until one window of pid satisfies pred (any window when pred is empty).
std::optional<XWindow> wait_window_of(int pid, std::chrono::milliseconds timeout,
                                      const std::function<bool(const XWindow&)>& pred = {});

// Asks the window manager to add or remove both maximized states (a _NET_WM_STATE message),
// as a user's double click on the title bar does.
bool set_maximized(const XWindow& w, bool maximized);

// Clicks the first mouse button at the window's centre (through xdotool): a user gesture for
// the page inside it.
bool click_centre(const XWindow& w);

// Raises the window and gives it the keyboard focus, as the window manager does for a user
// who picks it (through xdotool, which asks by _NET_ACTIVE_WINDOW and waits until it is).
bool activate(const XWindow& w);

// Presses and releases the keys one after the other, into the window that has the focus, as
// a user types them (through xdotool): key names as X names them ("s", "Return").
bool type_keys(const std::vector<std::string>& keys);

// The window that the window manager has given the focus (_NET_ACTIVE_WINDOW), or nothing.
std::optional<unsigned long> active_window();

// Asks the window manager to give the focus to w (a _NET_ACTIVE_WINDOW message, as a pager
// or task bar sends it).
bool activate(unsigned long window);

// A small window of the test's own in the top left corner, shown for the object's life: a
// second program's window that can take the focus from the shell's.
class OtherWindow {
public:
    OtherWindow();
    ~OtherWindow();
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;
    unsigned long id() const { return window_; }

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
};

// A strip along the bottom edge of the screen, held clear of other windows by the window
// manager (a dock with a strut), with the pointer moved into it, for the object's life. No
// other program's window lies under the pointer then, maximised or not: none of them gets
// crossing events, nor GTK's tooltip query half a second after one.
class PointerParking {
public:
    PointerParking();
    ~PointerParking();
    PointerParking(const PointerParking&) = delete;
    PointerParking& operator=(const PointerParking&) = delete;
    // False when there was no display, or the strip or the pointer did not get into place.
    bool parked() const { return parked_; }

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
    bool parked_ = false;
};

}  // namespace orvex::test
