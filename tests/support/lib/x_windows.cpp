/*
 * Looks at and drives the windows of programs under test on an X display. Reading goes through
 * window properties that the window manager and the clients publish; changes are either messages
 * sent to the root window, which the window manager acts on, or input made by xdotool. The
 * functions that query or send messages open a connection of their own for the call, while the two
 * window classes at the end keep theirs for the object's life. A function that returns success
 * after sending a message says only that it was sent, so a caller that needs the effect has to
 * wait for it, for example with a predicate on the window's state.
 */
#include "x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <thread>

#include "process.hpp"

namespace orvex::test {

namespace {

// A window may go away between listing and reading it; such errors are not the test's.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// One connection for one scope; d stays null when no display can be opened, and users must test
// it. The error handler is set for the whole process and replaces Xlib's default, which would end
// the program on an error such as a window that has vanished.
struct DisplayHandle {
    Display* d = nullptr;
    DisplayHandle() : d(XOpenDisplay(nullptr)) {
        if (d) XSetErrorHandler(ignore_x_errors);
    }
    ~DisplayHandle() {
        if (d) XCloseDisplay(d);
    }
};

// The raw items of a property, or nothing; format is the item size in bits (8 or 32).
std::optional<std::vector<unsigned long>> property_items(Display* d, Window w, const char* name,
                                                         Atom type, std::string* bytes = nullptr) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length limit counts 32-bit units, so 1 << 20 allows 4 MiB. A property that does not
    // exist still returns Success but leaves data null, which is why both are tested.
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 20, False, type, &actual,
                           &format, &count, &after, &data) != Success ||
        !data) {
        return std::nullopt;
    }
    std::vector<unsigned long> items;
    if (format == 32) {
        // Xlib hands 32-bit items over as longs.
        auto* longs = reinterpret_cast<unsigned long*>(data);
        items.assign(longs, longs + count);
    } else if (format == 8 && bytes) {
        // Text goes to bytes only, and the returned list stays empty; callers that want text must
        // test whether there is a result, not whether it has items.
        bytes->assign(reinterpret_cast<char*>(data), count);
    }
    XFree(data);
    return items;
}

}  // namespace

bool XWindow::has_state(const std::string& atom) const {
    return std::find(state.begin(), state.end(), atom) != state.end();
}

// A window stretched in one direction only does not count.
bool XWindow::maximized() const {
    return has_state("_NET_WM_STATE_MAXIMIZED_VERT") && has_state("_NET_WM_STATE_MAXIMIZED_HORZ");
}

// Lists the windows that the window manager manages and that claim this process id, in the order
// of the manager's client list. Without a display or such a list the result is empty, the same as
// when the process has no window.
std::vector<XWindow> windows_of(int pid) {
    DisplayHandle dh;
    Display* d = dh.d;
    std::vector<XWindow> out;
    if (!d) return out;
    const Window root = DefaultRootWindow(d);
    auto clients = property_items(d, root, "_NET_CLIENT_LIST", XA_WINDOW);
    if (!clients) return out;
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    for (unsigned long id : *clients) {
        auto pids = property_items(d, id, "_NET_WM_PID", XA_CARDINAL);
        // The id is what the client itself set; a window without the property is passed over.
        if (!pids || pids->empty() || static_cast<int>((*pids)[0]) != pid) continue;
        XWindow w;
        w.id = id;
        std::string name;
        // The UTF-8 title is preferred; WM_NAME, in whatever encoding it has, serves when that is
        // missing or empty.
        if (property_items(d, id, "_NET_WM_NAME", utf8, &name) && !name.empty()) {
            w.name = name;
        } else if (property_items(d, id, "WM_NAME", AnyPropertyType, &name)) {
            w.name = name;
        }
        if (auto atoms = property_items(d, id, "_NET_WM_STATE", XA_ATOM)) {
            for (unsigned long a : *atoms) {
                if (char* n = XGetAtomName(d, a)) {
                    w.state.emplace_back(n);
                    XFree(n);
                }
            }
        }
        XSizeHints hints{};
        long supplied = 0;
        // The minimum size counts only when the client set the flag for it; otherwise both fields
        // keep the values XWindow starts with.
        if (XGetWMNormalHints(d, id, &hints, &supplied) && (hints.flags & PMinSize)) {
            w.min_width = hints.min_width;
            w.min_height = hints.min_height;
        }
        XWindowAttributes attrs;
        if (XGetWindowAttributes(d, id, &attrs)) {
            Window child = 0;
            // The position in attrs is relative to the parent, which may be the window manager's
            // frame. Translating the window's own corner 0,0 to the root gives screen coordinates,
            // which click_centre relies on.
            XTranslateCoordinates(d, id, root, 0, 0, &w.x, &w.y, &child);
            w.width = attrs.width;
            w.height = attrs.height;
        }
        out.push_back(std::move(w));
    }
    return out;
}

// Polls with a new listing each time and returns the first match; an empty pred accepts any window
// of the process. The deadline is tested after the look, so even a zero timeout looks once.
std::optional<XWindow> wait_window_of(int pid, std::chrono::milliseconds timeout,
                                      const std::function<bool(const XWindow&)>& pred) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (auto& w : windows_of(pid)) {
            if (!pred || pred(w)) return w;
        }
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Asks for both directions in one message, since one _NET_WM_STATE request can carry two atoms.
bool set_maximized(const XWindow& w, bool maximized) {
    DisplayHandle dh;
    Display* d = dh.d;
    if (!d) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w.id;
    ev.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = maximized ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
    ev.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    ev.xclient.data.l[2] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    ev.xclient.data.l[3] = 1;  // from a normal application
    // The event goes to the root with the substructure masks because the window manager, which
    // listens there, must handle it, not the window.
    const Status sent = XSendEvent(d, DefaultRootWindow(d), False,
                                   SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(d);
    return sent != 0;
}

bool click_centre(const XWindow& w) {
    // Uses the geometry stored in w, so a window that has moved since it was listed needs listing
    // again. With x 100 and width 301 the click lands at 250.
    const int x = w.x + w.width / 2, y = w.y + w.height / 2;
    // No "--sync": it waits for the pointer to move, which never happens when it already rests
    // there (a second click into the same window). The X server takes the fake motion and the
    // press in order, so the press lands at the new place all the same.
    auto r =
        run_process({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"},
                    {.timeout = std::chrono::milliseconds(10000)});
    return r.status == 0;
}

bool activate(const XWindow& w) {
    // With --sync xdotool returns once the window is active, so keys typed next go to it; the
    // timeout bounds that wait.
    auto r = run_process({"xdotool", "windowactivate", "--sync", std::to_string(w.id)},
                         {.timeout = std::chrono::milliseconds(10000)});
    return r.status == 0;
}

bool type_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"xdotool", "key", "--delay", "60"};
    args.insert(args.end(), keys.begin(), keys.end());
    auto r = run_process(args, {.timeout = std::chrono::milliseconds(20000)});
    return r.status == 0;
}

std::optional<unsigned long> active_window() {
    DisplayHandle dh;
    if (!dh.d) return std::nullopt;
    auto items = property_items(dh.d, DefaultRootWindow(dh.d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // The property can exist and hold 0, which means that no window is active.
    if (!items || items->empty() || (*items)[0] == 0) return std::nullopt;
    return (*items)[0];
}

bool activate(unsigned long window) {
    DisplayHandle dh;
    Display* d = dh.d;
    if (!d) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // from a pager: the window manager does not second-guess it
    ev.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(d, DefaultRootWindow(d), False,
                                   SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(d);
    return sent != 0;
}

// The X server destroys a client's windows when its connection closes, so the connection is kept
// in display_. Without a display that stays null and the destructor has nothing to do.
OtherWindow::OtherWindow() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XSetErrorHandler(ignore_x_errors);
    display_ = d;
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 120, 80, 0, 0, 0xffffff);
    // Placed where the program says, away from the middle of the screen where tests click.
    XSizeHints hints{};
    // These flags present position and size as the user's choice, which window managers tend to
    // respect more than a program's wish.
    hints.flags = USPosition | USSize;
    hints.x = 0;
    hints.y = 0;
    hints.width = 120;
    hints.height = 80;
    XSetWMNormalHints(d, window_, &hints);
    XStoreName(d, window_, "another program");
    XMapRaised(d, window_);
    XFlush(d);
}

OtherWindow::~OtherWindow() {
    if (!display_) return;
    auto* d = static_cast<Display*>(display_);
    XDestroyWindow(d, window_);
    XCloseDisplay(d);
}

// Reserves a strip along the bottom edge and rests the pointer in it. On a 1920 by 1080 screen the
// strip covers rows 1064 to 1079 and the pointer goes to 960,1072.
PointerParking::PointerParking() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XSetErrorHandler(ignore_x_errors);
    display_ = d;
    const Window root = DefaultRootWindow(d);
    const int width = DisplayWidth(d, DefaultScreen(d));
    const int height = DisplayHeight(d, DefaultScreen(d));
    constexpr int kStrip = 16;
    window_ = XCreateSimpleWindow(d, root, 0, height - kStrip, static_cast<unsigned>(width), kStrip,
                                  0, 0, 0x808080);
    const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
    // left, right, top, bottom; then the start and end of each edge's stretch.
    const long strut[12] = {0, 0, 0, kStrip, 0, 0, 0, 0, 0, 0, 0, width - 1};
    // Format 32 data is handed to Xlib as longs, whatever their size, hence the array's type. On a
    // 1920 pixel wide screen the last pair is 0 and 1919, the full bottom edge.
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
    // The older property has just the first four numbers, for window managers that do not read the
    // partial one.
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
    XStoreName(d, window_, "pointer parking");
    XMapRaised(d, window_);
    XSync(d, False);
    // The pointer goes in once the strip shows, and stays: no test moves it.
    for (int i = 0; i < 200; ++i) {
        // Mapping is up to the window manager and takes time, so this looks up to 200 times, 10 ms
        // apart, for about two seconds. If the strip never shows, the pointer is not moved and
        // parked_ is not assigned.
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, window_, &a) && a.map_state == IsViewable) {
            XWarpPointer(d, None, root, 0, 0, 0, 0, width / 2, height - kStrip / 2);
            XSync(d, False);
            Window root_back = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned mask = 0;
            // Reads the position back instead of trusting the warp: parked_ becomes true only if
            // the pointer is on this screen and within the strip's rows.
            parked_ = XQueryPointer(d, root, &root_back, &child, &rx, &ry, &wx, &wy, &mask) &&
                      ry >= height - kStrip;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

PointerParking::~PointerParking() {
    if (!display_) return;
    auto* d = static_cast<Display*>(display_);
    XDestroyWindow(d, window_);
    XCloseDisplay(d);
}

}  // namespace orvex::test
