// The core plugins "image" and "menu" as pages call them: images made from pixels and decoded
// by gdk-pixbuf, menus shown by the real GTK widgets (a window's menu bar, a popup), the
// events of activated items, and the resource table that keeps both.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>

#include "channel_fixture.hpp"
#include "fw/main_thread.hpp"
#include "stub_page.hpp"

namespace {

using namespace fwt;
using nlohmann::json;

// The payload holds the item's resource id, its own id and the window's label; a check item adds
// its state after the click.
constexpr const char* kMenuEvent = "fw://menu-activated";

// Calls a command whose answer the test needs, failing the test otherwise.
json must(fw::Window w, const std::string& cmd, const json& args) {
    // Dumped JSON is also a valid argument literal for the script. A failure is recorded with
    // EXPECT, since ASSERT cannot be used in a function that returns a value; the caller then goes
    // on with a null id.
    auto r = invoke(w, cmd, args.dump());
    EXPECT_TRUE(r.contains("ok")) << cmd << " " << args << ": " << r;
    return r.value("ok", json());
}

// A PNG file's bytes of 2 x 2 pixels without alpha, saved by gdk-pixbuf.
std::vector<std::uint8_t> png_2x2() {
    // Static because the pixbuf refers to these bytes without copying them, so they have to
    // outlive it. A row is 6 bytes, 2 pixels of 3 bytes each, without padding.
    static const guint8 rgb[] = {255, 0, 0,   0,   255, 0,     // red, green
                                 0,   0, 255, 255, 255, 255};  // blue, white
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(rgb, GDK_COLORSPACE_RGB, FALSE, 8, 2, 2, 6, nullptr, nullptr);
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
    // The buffer belongs to the caller once saved, so it is copied into the vector before it is
    // freed. After a failed save it is null with size 0 and the vector comes out empty.
    std::vector<std::uint8_t> out(buffer, buffer + size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return out;
}

// The same pixels as RGBA, as the plugin gives them back.
const json kPngPixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

// Three ways to make an image, each read back through the same two queries, so creation, decoding
// and the file path are held to the same pixels.
TEST(ImagePlugin, MakesDecodesAndGivesBackPixels) {
    ScopedWindow own("main", own_page());
    // All eight bytes differ and the first alpha is low, so swapped channels, swapped pixels or
    // colours multiplied by alpha would all change the answer.
    const json pixels = {1, 2, 3, 4, 250, 251, 252, 253};
    json made = must(own.w, "plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 1}});
    EXPECT_EQ(invoke(own.w, "plugin:image|size", json{{"rid", made}}.dump()),
              ok({{"width", 2}, {"height", 1}}));
    EXPECT_EQ(invoke(own.w, "plugin:image|rgba", json{{"rid", made}}.dump()), ok(pixels));

    // Decoded from bytes and from a file: RGB without alpha comes back opaque.
    auto png = png_2x2();
    json decoded = must(own.w, "plugin:image|from_bytes", {{"bytes", png}});
    EXPECT_EQ(invoke(own.w, "plugin:image|rgba", json{{"rid", decoded}}.dump()), ok(kPngPixels));
    auto file = std::filesystem::path(::testing::TempDir()) / "fw-image-test.png";
    // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
    // closes the file before the page's command opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    json loaded = must(own.w, "plugin:image|from_path", {{"path", file.string()}});
    EXPECT_EQ(invoke(own.w, "plugin:image|size", json{{"rid", loaded}}.dump()),
              ok({{"width", 2}, {"height", 2}}));
    EXPECT_EQ(invoke(own.w, "plugin:image|rgba", json{{"rid", loaded}}.dump()), ok(kPngPixels));
    std::filesystem::remove(file);

    // Closing releases it from the table: the id names nothing any more.
    auto before = own.w.resources().size();
    EXPECT_EQ(invoke(own.w, "plugin:resources|close", json{{"rid", made}}.dump()), ok(nullptr));
    // Exactly one entry goes; the two decoded images stay in the table.
    EXPECT_EQ(own.w.resources().size(), before - 1);
    const std::string gone = "plugin image: no resource has the id " + made.dump();
    EXPECT_EQ(invoke(own.w, "plugin:image|rgba", json{{"rid", made}}.dump()), rejected(gone));
    EXPECT_EQ(invoke(own.w, "plugin:image|size", json{{"rid", made}}.dump()), rejected(gone));
}

// Each row must be answered with an error. Most give the whole text; where the tail comes from the
// decoder or the system, just the beginning is fixed.
TEST(ImagePlugin, RefusesWhatIsNoImage) {
    ScopedWindow own("main", own_page());
    // A live resource of another kind, for the last row: its id is found in the table, so the
    // refusal has to come from the check of its type.
    json menu = must(own.w, "plugin:menu|new", {{"kind", "menu"}});
    struct Case {
        const char* command;
        json args;
        std::string expected;  // the error, or its beginning when it ends with "..."
    };
    // Sizes are exact: 2 x 2 pixels of 4 bytes make 16, so 15 is refused. 256 is the first value
    // that no longer fits a byte. The id 1 << 40 does not fit 32 bits and must come back in full,
    // not cut down to its lower half.
    const Case cases[] = {
        {"new",
         {{"rgba", json(15, 0)}, {"width", 2}, {"height", 2}},
         "plugin image: 2 x 2 RGBA pixels need 16 bytes, not 15"},
        {"new",
         {{"rgba", json::array()}, {"width", 0}, {"height", 2}},
         "plugin image: an image needs a width and a height of at least 1"},
        {"new",
         {{"rgba", {0, 256, 0, 0}}, {"width", 1}, {"height", 1}},
         "invalid args `rgba` for command `plugin:image|new`: invalid value: integer, expected an "
         "array of "
         "integers from 0 to 255"},
        {"from_bytes",
         {{"bytes", {1, 2, 3, 4, 5}}},
         "plugin image: the bytes are not an image that can be read: ..."},
        {"from_bytes",
         {{"bytes", json::array()}},
         "plugin image: the bytes are not an image that can be read: ..."},
        {"from_path",
         {{"path", "/nonexistent/fw.png"}},
         "plugin image: cannot read the image \"/nonexistent/fw.png\": ..."},
        {"size", {{"rid", 4000000}}, "plugin image: no resource has the id 4000000"},
        {"rgba", {{"rid", 1ull << 40}}, "plugin image: no resource has the id 1099511627776"},
        {"size", {{"rid", menu}}, "plugin image: the resource " + menu.dump() + " is not an image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto r = invoke(own.w, std::string("plugin:image|") + c.command, c.args.dump());
        ASSERT_TRUE(r.contains("err")) << r;
        // The three dots are a marker of this table and not part of the message, so they are cut
        // off before comparing the beginning.
        if (c.expected.ends_with("..."))
            EXPECT_TRUE(r["err"].get<std::string>().starts_with(
                c.expected.substr(0, c.expected.size() - 3)))
                << r;
        else
            EXPECT_EQ(r["err"], c.expected);
    }
}

// ---- what GTK shows --------------------------------------------------------------------

struct Shown {
    // The order of these fields matters: the tests fill them by position, as in {"Open", true, -1,
    // false, "<Primary>o"}.
    std::string text;
    bool sensitive = true;
    // For check items 0 is unticked and 1 ticked.
    int checked = -1;  // -1: not a check item
    bool icon = false;
    // Empty for an item without a shortcut. "Ctrl+O" in the plugin's spelling reads "<Primary>o"
    // here.
    std::string accelerator;  // as GTK names it
    bool operator==(const Shown&) const = default;
};

// googletest finds this by argument lookup and uses it when a comparison fails, so the message
// shows the fields and not raw bytes.
void PrintTo(const Shown& s, std::ostream* os) {
    *os << "{" << s.text << (s.sensitive ? "" : " disabled") << " checked=" << s.checked
        << (s.icon ? " icon" : "") << " " << s.accelerator << "}";
}

// The list is the caller's to free, the widgets in it are not. It is a snapshot, so the walk goes
// over the children there were at the start.
template <class F>
void each_child(GtkWidget* w, F&& f) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* l = children; l; l = l->next) f(GTK_WIDGET(l->data));
    g_list_free(children);
}

// Main thread: the items of a menu shell as GTK shows them.
std::vector<Shown> shown_items(GtkWidget* shell) {
    std::vector<Shown> out;
    each_child(shell, [&](GtkWidget* item) {
        Shown s;
        // The item's own flag, whatever state its parents are in.
        s.sensitive = gtk_widget_get_sensitive(item);
        if (GTK_IS_CHECK_MENU_ITEM(item))
            s.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
        // Takes the item's one child to be a container with the label and the picture as its
        // parts. Other parts are passed over.
        each_child(gtk_bin_get_child(GTK_BIN(item)), [&](GtkWidget* part) {
            if (GTK_IS_ACCEL_LABEL(part)) {
                s.text = gtk_label_get_text(GTK_LABEL(part));
                // The key stays 0 when the label has no shortcut. The name is then null, which
                // becomes an empty string, and `g_free` accepts null.
                guint key = 0;
                GdkModifierType mods{};
                gtk_accel_label_get_accel(GTK_ACCEL_LABEL(part), &key, &mods);
                gchar* name = key ? gtk_accelerator_name(key, mods) : nullptr;
                s.accelerator = name ? name : "";
                g_free(name);
            } else if (GTK_IS_IMAGE(part)) {
                // A hidden image widget, or one holding no pixbuf, counts as no icon, so a place
                // kept for an icon is not taken for one.
                s.icon = gtk_widget_get_visible(part) &&
                         gtk_image_get_storage_type(GTK_IMAGE(part)) == GTK_IMAGE_PIXBUF;
            }
        });
        out.push_back(s);
    });
    return out;
}

// Main thread: the window's menu bar, or null.
GtkWidget* menu_bar(fw::Window& w) {
    // Looks among the direct children of the window's content container. A window that has no
    // native window any more gives null as well.
    GtkWidget* bar = nullptr;
    if (GtkWindow* native = w.native_window())
        each_child(gtk_bin_get_child(GTK_BIN(native)), [&](GtkWidget* c) {
            if (GTK_IS_MENU_BAR(c)) bar = c;
        });
    return bar;
}

std::optional<std::vector<Shown>> bar_items(fw::Window w) {
    // GTK is read on the main thread, and the result is waited for, so capturing by reference is
    // fine. No value means there is no bar; an empty list would mean a bar without items.
    return fw::run_on_main([&]() -> std::optional<std::vector<Shown>> {
               GtkWidget* bar = menu_bar(w);
               if (!bar) return std::nullopt;
               return shown_items(bar);
           })
        .value();
}

// Main thread: the popup menus on show.
std::vector<GtkWidget*> open_popups() {
    std::vector<GtkWidget*> out;
    // A GTK menu sits in a top-level window of its own, so open popups are found here and not
    // under the window they were opened for. The visibility test leaves out menus that are closed
    // but still exist.
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
        if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(child)) out.push_back(child);
    }
    g_list_free(tops);
    return out;
}

// Main thread: where the one popup on show is, from the window's top-left corner.
std::optional<std::pair<int, int>> popup_offset(fw::Window w) {
    return fw::run_on_main([&]() -> std::optional<std::pair<int, int>> {
               auto popups = open_popups();
               // With no popup or several there is no single answer, so none is given and the
               // comparison in the test fails.
               if (popups.size() != 1) return std::nullopt;
               int x = 0, y = 0, wx = 0, wy = 0;
               gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(popups.front())),
                                     &x, &y);
               gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w.native_window())), &wx,
                                     &wy);
               // Both origins are in screen coordinates. A popup at 120, 230 over a window at 100,
               // 200 gives 20, 30.
               return std::pair{x - wx, y - wy};
           })
        .value();
}

std::vector<std::vector<Shown>> popup_items() {
    return fw::run_on_main([] {
               std::vector<std::vector<Shown>> out;
               // One inner list for each popup, so an empty outer list means nothing is open, and
               // a test can tell one popup from two.
               for (GtkWidget* m : open_popups()) out.push_back(shown_items(m));
               return out;
           })
        .value();
}

// Main thread: activates the nth item of a shell as a click does (the shell closes first).
void click(GtkWidget* shell, std::size_t n) {
    // Counted from 0, and n must lie within the shell: past the end the list lookup gives null,
    // which is no item to activate.
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(shell),
                                 GTK_WIDGET(g_list_nth_data(children, guint(n))), TRUE);
    g_list_free(children);
}

void click_bar_item(fw::Window w, std::size_t n) {
    // The window must have a bar. A failed ASSERT in this helper ends the helper alone; the test
    // goes on with the failure recorded.
    ASSERT_TRUE(fw::run_on_main([&] { click(menu_bar(w), n); }));
}

void click_popup_item(std::size_t n) {
    ASSERT_TRUE(fw::run_on_main([&] {
        auto popups = open_popups();
        // Guards the `front()` below. It leaves just the lambda, so without exactly one popup
        // nothing is clicked.
        ASSERT_EQ(popups.size(), 1u);
        click(popups.front(), n);
    }));
}

// ---- menus -----------------------------------------------------------------------------

// The application's own page, as this program tells the framework: its packaged page in the
// window "main".
void own_page_is_main() {
    // Both conditions count: a packaged page in another window is not the own page, nor is a
    // remote page shown in "main". The window is tested first because a call may have none to
    // give.
    app().set_own_page_check([](fw::Invocation& call) {
        auto w = call.window();
        return w && w->label() == "main" && call.origin().is_local();
    });
}

// The menu here is never attached to a window, so it is the model alone that is tested: order,
// item state, and the errors that must leave both untouched.
TEST(MenuPlugin, BuildsAndChangesMenusOfTextAndCheckItems) {
    ScopedWindow own("main", own_page());
    const std::string cmd = "plugin:menu|";
    auto call = [&](const std::string& c, const json& args) {
        return invoke(own.w, cmd + c, args.dump());
    };
    json open =
        must(own.w, cmd + "new",
             {{"kind", "item"}, {"id", "open"}, {"text", "Open"}, {"accelerator", "Ctrl+O"}});
    json wrap = must(own.w, cmd + "new",
                     {{"kind", "check"}, {"id", "wrap"}, {"text", "Wrap"}, {"checked", true}});
    json quit = must(own.w, cmd + "new",
                     {{"kind", "item"}, {"id", "quit"}, {"text", "Quit"}, {"enabled", false}});
    json menu = must(own.w, cmd + "new", {{"kind", "menu"}, {"items", {open}}});
    // The form in which `items` and `get` describe an entry; `id` is the page's name for the item,
    // `rid` its number in the resource table.
    auto entry = [](const json& rid, const char* kind, const char* id) {
        return json{{"rid", rid}, {"kind", kind}, {"id", id}};
    };

    // From [open], the append gives [open, wrap], the prepend [quit, open, wrap], and the insert
    // at 3 [quit, open, wrap, wrap, open]. One item may stand in a menu more than once.
    EXPECT_EQ(call("append", {{"rid", menu}, {"items", {wrap}}}), ok(nullptr));
    // A bare id is taken like a list of one.
    EXPECT_EQ(call("prepend", {{"rid", menu}, {"items", quit}}), ok(nullptr));
    // Position 3 equals the number of items at this point, so it means the end; that is the
    // highest position an insert accepts.
    EXPECT_EQ(call("insert", {{"rid", menu}, {"items", {wrap, open}}, {"position", 3}}),
              ok(nullptr));
    EXPECT_EQ(
        call("items", {{"rid", menu}}),
        ok({entry(quit, "item", "quit"), entry(open, "item", "open"), entry(wrap, "check", "wrap"),
            entry(wrap, "check", "wrap"), entry(open, "item", "open")}));
    EXPECT_EQ(call("get", {{"rid", menu}, {"id", "wrap"}}), ok(entry(wrap, "check", "wrap")));
    // An id that no item has is answered with null and is not an error.
    EXPECT_EQ(call("get", {{"rid", menu}, {"id", "nope"}}), ok(nullptr));
    // Answers the id of the item taken out, here the second "open" at the end.
    EXPECT_EQ(call("remove_at", {{"rid", menu}, {"position", 4}}), ok(open));
    // Takes out one of the two "wrap" entries, not both, which leaves [quit, open, wrap].
    EXPECT_EQ(call("remove", {{"rid", menu}, {"item", wrap}}), ok(nullptr));
    EXPECT_EQ(call("items", {{"rid", menu}}),
              ok({entry(quit, "item", "quit"), entry(open, "item", "open"),
                  entry(wrap, "check", "wrap")}));

    EXPECT_EQ(call("text", {{"rid", open}}), ok("Open"));
    // The ellipsis is a single character outside ASCII, so the text also has to survive the way
    // there and back as UTF-8.
    EXPECT_EQ(call("set_text", {{"rid", open}, {"text", "Open…"}}), ok(nullptr));
    EXPECT_EQ(call("text", {{"rid", open}}), ok("Open…"));
    EXPECT_EQ(call("is_enabled", {{"rid", quit}}), ok(false));
    EXPECT_EQ(call("set_enabled", {{"rid", quit}, {"enabled", true}}), ok(nullptr));
    EXPECT_EQ(call("is_enabled", {{"rid", quit}}), ok(true));
    EXPECT_EQ(call("is_checked", {{"rid", wrap}}), ok(true));
    EXPECT_EQ(call("set_checked", {{"rid", wrap}, {"checked", false}}), ok(nullptr));
    EXPECT_EQ(call("is_checked", {{"rid", wrap}}), ok(false));

    // The errors, with the menu left as it was.
    const std::string not_item = "plugin menu: the resource " + menu.dump() + " is not a menu item";
    // Leaves [open, wrap], the two items the messages below speak of. "quit" is out of the menu
    // but still in the table, so it can serve as an existing item that isn't in this menu.
    EXPECT_EQ(call("remove", {{"rid", menu}, {"item", quit}}), ok(nullptr));
    // With two items an insert may go to 0, 1 or 2 and a removal to 0 or 1, so 3 and 2 are the
    // first positions refused. Two appends name the valid "open" before a bad id: the whole list
    // has to be checked before a single item is added.
    const std::pair<std::pair<const char*, json>, std::string> refused[] = {
        {{"insert", {{"rid", menu}, {"items", open}, {"position", 3}}},
         "plugin menu: the position 3 is out of range: the menu has 2 items"},
        {{"remove_at", {{"rid", menu}, {"position", 2}}},
         "plugin menu: the position 2 is out of range: the menu has 2 items"},
        {{"append", {{"rid", menu}, {"items", {open, menu}}}}, not_item},
        {{"append", {{"rid", menu}, {"items", {open, 999999}}}},
         "plugin menu: no resource has the id 999999"},
        {{"append", {{"rid", menu}, {"items", "open"}}},
         "invalid args `items` for command `plugin:menu|append`: expected a resource id or an "
         "array of them"},
        {{"remove", {{"rid", menu}, {"item", quit}}},
         "plugin menu: the menu item " + quit.dump() + " is not in the menu"},
        {{"text", {{"rid", menu}}}, not_item},
        {{"items", {{"rid", open}}}, "plugin menu: the resource " + open.dump() + " is not a menu"},
        {{"is_checked", {{"rid", open}}},
         "plugin menu: the menu item " + open.dump() + " is not a check item"},
        {{"set_checked", {{"rid", quit}, {"checked", true}}},
         "plugin menu: the menu item " + quit.dump() + " is not a check item"},
        {{"set_text", {{"rid", 123456}, {"text", "x"}}},
         "plugin menu: no resource has the id 123456"},
        {{"set_accelerator", {{"rid", open}, {"accelerator", "Ctrl+Frob"}}},
         "plugin menu: \"Ctrl+Frob\" is not an accelerator: unknown key \"Frob\""},
        {{"set_accelerator", {{"rid", open}, {"accelerator", "Hyper+O"}}},
         "plugin menu: \"Hyper+O\" is not an accelerator: unknown modifier \"Hyper\""},
        {{"new", {{"kind", "submenu"}}},
         "invalid args `kind` for command `plugin:menu|new`: expected \"menu\", \"item\" or "
         "\"check\""},
        {{"set_as_windows_menu_for_nsapp", {{"rid", menu}}},
         "plugin menu: set_as_windows_menu_for_nsapp is not supported on this platform"},
        {{"set_as_help_menu_for_nsapp", {{"rid", menu}}},
         "plugin menu: set_as_help_menu_for_nsapp is not supported on this platform"},
    };
    for (const auto& [c, text] : refused) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second.dump());
        EXPECT_EQ(call(c.first, c.second), rejected(text));
    }
    // An "open" added by one of the half-valid appends would show up here as a third entry.
    EXPECT_EQ(call("items", {{"rid", menu}}),
              ok({entry(open, "item", "open"), entry(wrap, "check", "wrap")}));

    // Closed, they are gone from the table.
    EXPECT_EQ(invoke(own.w, "plugin:resources|close", json{{"rid", quit}}.dump()), ok(nullptr));
    // The menu commands look ids up in the table that the close just changed, so they report the
    // id as missing in their own words.
    EXPECT_EQ(call("text", {{"rid", quit}}),
              rejected("plugin menu: no resource has the id " + quit.dump()));
    EXPECT_EQ(invoke(own.w, "plugin:resources|close", json{{"rid", menu}}.dump()), ok(nullptr));
    EXPECT_EQ(call("items", {{"rid", menu}}),
              rejected("plugin menu: no resource has the id " + menu.dump()));
}

// The bar is read from GTK after each group of commands and not from the plugin, so the model and
// the widgets are checked against each other.
TEST(MenuPlugin, AWindowsMenuBarShowsTheMenuFollowsItAndSendsItsEvents) {
    ScopedWindow own("main", own_page());
    const std::string cmd = "plugin:menu|";
    auto call = [&](const std::string& c, const json& args) {
        return invoke(own.w, cmd + c, args.dump());
    };
    // 32 x 32 pixels of 4 bytes make an array of 4096 numbers, each 200.
    json icon = must(own.w, "plugin:image|new",
                     {{"rgba", json(32 * 32 * 4, 200)}, {"width", 32}, {"height", 32}});
    json open =
        must(own.w, cmd + "new",
             {{"kind", "item"}, {"id", "open"}, {"text", "Open"}, {"accelerator", "Ctrl+O"}});
    // Made without a checked state, which leaves it unticked: the bar shows 0 for it, not the -1
    // of a plain item.
    json wrap = must(own.w, cmd + "new", {{"kind", "check"}, {"id", "wrap"}, {"text", "Wrap"}});
    json menu = must(own.w, cmd + "new", {{"kind", "menu"}, {"items", {open, wrap}}});
    // The starting point: a window gets no bar until a menu is set, so the one read below comes
    // from the next command.
    ASSERT_EQ(bar_items(own.w), std::nullopt);
    EXPECT_EQ(call("set_as_window_menu", {{"rid", menu}}), ok(nullptr));
    EXPECT_EQ(bar_items(own.w), (std::vector<Shown>{{"Open", true, -1, false, "<Primary>o"},
                                                    {"Wrap", true, 0, false, ""}}));

    // Every change shows at once.
    EXPECT_EQ(call("set_text", {{"rid", open}, {"text", "Open file"}}), ok(nullptr));
    EXPECT_EQ(call("set_enabled", {{"rid", wrap}, {"enabled", false}}), ok(nullptr));
    EXPECT_EQ(call("set_checked", {{"rid", wrap}, {"checked", true}}), ok(nullptr));
    EXPECT_EQ(call("set_icon", {{"rid", open}, {"icon", icon}}), ok(nullptr));
    EXPECT_EQ(call("set_accelerator", {{"rid", open}, {"accelerator", "Ctrl+Shift+F5"}}),
              ok(nullptr));
    json later = must(own.w, cmd + "new", {{"kind", "item"}, {"text", "Later"}});
    // Goes between the two existing items, which shows that the bar puts a new widget at the
    // model's position and not at its end.
    EXPECT_EQ(call("insert", {{"rid", menu}, {"items", later}, {"position", 1}}), ok(nullptr));
    EXPECT_EQ(bar_items(own.w),
              (std::vector<Shown>{{"Open file", true, -1, true, "<Primary><Shift>F5"},
                                  {"Later", true, -1, false, ""},
                                  {"Wrap", false, 1, false, ""}}));
    // A null icon takes the picture away again; the item itself stays.
    EXPECT_EQ(call("set_icon", {{"rid", open}, {"icon", nullptr}}), ok(nullptr));
    EXPECT_EQ(call("remove_at", {{"rid", menu}, {"position", 1}}), ok(later));
    // Enabled again because the clicks below activate it.
    EXPECT_EQ(call("set_enabled", {{"rid", wrap}, {"enabled", true}}), ok(nullptr));
    EXPECT_EQ(bar_items(own.w),
              (std::vector<Shown>{{"Open file", true, -1, false, "<Primary><Shift>F5"},
                                  {"Wrap", true, 1, false, ""}}));

    // A click sends the event; a check item turns over, in the model too.
    ASSERT_EQ(listen(own.w, kMenuEvent), "listening");
    click_bar_item(own.w, 0);
    json opened = {{"rid", open}, {"id", "open"}, {"window", "main"}};
    // With a single element the array is spelled out: plain braces around one json value may be
    // read as that value itself. With two or more objects, as below, braces give an array.
    EXPECT_TRUE(arrives(own.w, kMenuEvent, json::array({opened})));
    click_bar_item(own.w, 1);
    // The item was ticked before the click, so the event reports false, the state after turning
    // over.
    json unchecked = {{"rid", wrap}, {"id", "wrap"}, {"window", "main"}, {"checked", false}};
    EXPECT_TRUE(arrives(own.w, kMenuEvent, {opened, unchecked}));
    EXPECT_EQ(call("is_checked", {{"rid", wrap}}), ok(false));
    // The shortcut works in the window.
    ASSERT_TRUE(fw::run_on_main([&] {
        // Ctrl+Shift+F5 replaced the first shortcut above. The call returns true when a shortcut
        // of this window took the key.
        EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(own.w.native_window()), GDK_KEY_F5,
                                              GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
    }));
    // A shortcut sends the same payload as a click on that item.
    EXPECT_TRUE(arrives(own.w, kMenuEvent, {opened, unchecked, opened}));

    // Another menu takes the bar's place, and the old shortcut goes with the old bar.
    json other = must(own.w, cmd + "new", {{"kind", "menu"}, {"items", {wrap}}});
    EXPECT_EQ(call("set_as_window_menu", {{"rid", other}}), ok(nullptr));
    EXPECT_EQ(bar_items(own.w), (std::vector<Shown>{{"Wrap", true, 0, false, ""}}));
    ASSERT_TRUE(fw::run_on_main([&] {
        // Nothing in the new bar has this shortcut. A true result would mean that the old bar's
        // shortcuts were still attached to the window.
        EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(own.w.native_window()), GDK_KEY_F5,
                                               GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
    }));
    // Closing the menu resource leaves the bar on show, working.
    EXPECT_EQ(invoke(own.w, "plugin:resources|close", json{{"rid", other}}.dump()), ok(nullptr));
    // The bar keeps its menu by itself, without the table entry. The item "wrap" was not closed,
    // so its id in the event is still valid, and the click ticks it again.
    click_bar_item(own.w, 0);
    json checked = {{"rid", wrap}, {"id", "wrap"}, {"window", "main"}, {"checked", true}};
    EXPECT_TRUE(arrives(own.w, kMenuEvent, {opened, unchecked, opened, checked}));
}

// Goes through a popup's life: opened at a place, changed while open, closed by a click, opened at
// the pointer and dismissed, then the calls that must be refused.
TEST(MenuPlugin, PopsUpOverTheCallingWindow) {
    ScopedWindow own("main", own_page());
    const std::string cmd = "plugin:menu|";
    auto call = [&](const std::string& c, const json& args) {
        return invoke(own.w, cmd + c, args.dump());
    };
    json one = must(own.w, cmd + "new", {{"kind", "item"}, {"id", "one"}, {"text", "One"}});
    json two = must(own.w, cmd + "new",
                    {{"kind", "check"}, {"id", "two"}, {"text", "Two"}, {"checked", true}});
    json menu = must(own.w, cmd + "new", {{"kind", "menu"}, {"items", {one, two}}});
    ASSERT_EQ(listen(own.w, kMenuEvent), "listening");

    EXPECT_EQ(call("popup", {{"rid", menu}, {"x", 20}, {"y", 30}}), ok(nullptr));
    // Read straight after the answer, without waiting: the popup is on show by the time the
    // command returns.
    EXPECT_EQ(popup_items(), (std::vector<std::vector<Shown>>{
                                 {{"One", true, -1, false, ""}, {"Two", true, 1, false, ""}}}));
    // At the place given: the window has no menu bar, so the webview starts at its corner.
    int scale = own.w.scale_factor().value();
    EXPECT_EQ(popup_offset(own.w), (std::pair{20 / scale, 30 / scale}));
    // The open popup follows the model too.
    EXPECT_EQ(call("set_text", {{"rid", one}, {"text", "Uno"}}), ok(nullptr));
    EXPECT_EQ(popup_items(), (std::vector<std::vector<Shown>>{
                                 {{"Uno", true, -1, false, ""}, {"Two", true, 1, false, ""}}}));
    // Index 1 is the check item, ticked when it was made, so its event reports false.
    click_popup_item(1);
    json two_unchecked = {{"rid", two}, {"id", "two"}, {"window", "main"}, {"checked", false}};
    EXPECT_TRUE(arrives(own.w, kMenuEvent, json::array({two_unchecked})));
    // The popup closed and is gone.
    EXPECT_TRUE(wait_until([] { return popup_items().empty(); }));

    // At the pointer, without a place.
    EXPECT_EQ(call("popup", {{"rid", menu}}), ok(nullptr));
    EXPECT_EQ(popup_items().size(), 1u);
    ASSERT_TRUE(fw::run_on_main([] {
        // Dismisses the popup without activating an item, as a click elsewhere would.
        for (GtkWidget* m : open_popups()) gtk_menu_shell_deactivate(GTK_MENU_SHELL(m));
    }));
    EXPECT_TRUE(wait_until([] { return popup_items().empty(); }));

    // The error names `y`, the half that is missing, instead of taking it as 0.
    EXPECT_EQ(
        call("popup", {{"rid", menu}, {"x", 20}}),
        rejected(
            "invalid args `y` for command `plugin:menu|popup`: give both x and y, or neither"));
    EXPECT_EQ(call("popup", {{"rid", one}}),
              rejected("plugin menu: the resource " + one.dump() + " is not a menu"));
    fw::WindowOptions hidden;
    hidden.visible = false;
    ScopedWindow unseen("private-unseen", own_page(), hidden);
    // The unseen page needs a menu of its own, since ids from main's table are unknown to it. A
    // menu without items is allowed; it is the window that causes the refusal.
    json unseen_menu = must(unseen.w, cmd + "new", {{"kind", "menu"}, {"items", json::array()}});
    EXPECT_EQ(invoke(unseen.w, cmd + "popup", json{{"rid", unseen_menu}}.dump()),
              rejected("plugin menu: the window \"private-unseen\" is not shown"));
}

// A page's menus reach its own window only: another window's page can neither put its menu
// (and its shortcuts) on the window "main" nor pop it up there nor make it every window's,
// and sees none of main's menus and items, nor hears their events. The same calls work on
// the page's own window.
TEST(MenuPlugin, APagesMenusReachItsOwnWindowOnly) {
    // Has to be in place before the call for every window's menu below: whether a page may make it
    // is decided by this check.
    own_page_is_main();
    ScopedWindow own("main", own_page());
    ScopedWindow other("private-other", granted_page());
    const std::string cmd = "plugin:menu|";
    json mine = must(own.w, cmd + "new", {{"kind", "item"}, {"id", "mine"}, {"text", "Mine"}});
    json own_menu = must(own.w, cmd + "new", {{"kind", "menu"}, {"items", {mine}}});
    // Naming the caller's own window is accepted and does the same as leaving the label out.
    EXPECT_EQ(invoke(own.w, cmd + "set_as_window_menu",
                     json{{"rid", own_menu}, {"label", "main"}}.dump()),
              ok(nullptr));
    const std::vector<Shown> main_bar = {{"Mine", true, -1, false, ""}};
    ASSERT_EQ(bar_items(own.w), main_bar);

    // A shortcut of one bare letter: on the wrong window it would take a key that its page needs
    // for typing, so the keyboard check below matters as much as the bar.
    json key = must(other.w, cmd + "new",
                    {{"kind", "item"}, {"id", "k-s"}, {"text", ""}, {"accelerator", "s"}});
    json trap = must(other.w, cmd + "new", {{"kind", "menu"}, {"items", {key}}});
    const std::string not_own =
        "plugin menu: a page may act on its own window only, not on \"main\"";
    EXPECT_EQ(
        invoke(other.w, cmd + "set_as_window_menu", json{{"rid", trap}, {"label", "main"}}.dump()),
        rejected(not_own));
    EXPECT_EQ(invoke(other.w, cmd + "popup", json{{"rid", trap}, {"label", "main"}}.dump()),
              rejected(not_own));
    // No label is involved here: this call would reach all windows, so it depends on who is asking
    // and not on which window is named.
    EXPECT_EQ(
        invoke(other.w, cmd + "set_as_app_menu", json{{"rid", trap}}.dump()),
        rejected("plugin menu: only the application's own page may set the menu of every window"));
    // Three refusals, and main's window is looked at for each trace they could have left: the bar,
    // a popup and the shortcut.
    EXPECT_EQ(bar_items(own.w), main_bar);
    EXPECT_TRUE(popup_items().empty());
    ASSERT_TRUE(fw::run_on_main([&] {
        EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(own.w.native_window()), GDK_KEY_s,
                                               GdkModifierType(0)));
    }));

    // Main's ids are unknown to the other page.
    const std::string unknown = "plugin menu: no resource has the id ";
    // "mine" and "key" are each the first resource of their page, so this also requires that the
    // tables do not hand out the same numbers. Otherwise main's id would name the other page's
    // item here.
    EXPECT_EQ(invoke(other.w, cmd + "text", json{{"rid", mine}}.dump()),
              rejected(unknown + mine.dump()));
    EXPECT_EQ(invoke(other.w, cmd + "items", json{{"rid", own_menu}}.dump()),
              rejected(unknown + own_menu.dump()));
    // The menu is the caller's own and the item is not: ids inside a list are looked up in the
    // caller's table as well.
    EXPECT_EQ(invoke(other.w, cmd + "append", json{{"rid", trap}, {"items", {mine}}}.dump()),
              rejected(unknown + mine.dump()));
    EXPECT_EQ(invoke(other.w, "plugin:resources|close", json{{"rid", mine}}.dump()),
              rejected("plugin resources: no resource has the id " + mine.dump()));
    // The close refused above must not have touched the item: its own page can still read it.
    EXPECT_EQ(invoke(own.w, cmd + "text", json{{"rid", mine}}.dump()), ok("Mine"));

    // Main's item is heard by main's page alone.
    ASSERT_EQ(listen(own.w, kMenuEvent), "listening");
    // The other page listens to the same name before main's item is clicked, so a delivery to the
    // wrong window would be recorded.
    ASSERT_EQ(listen(other.w, kMenuEvent), "listening");
    click_bar_item(own.w, 0);
    json clicked = {{"rid", mine}, {"id", "mine"}, {"window", "main"}};
    EXPECT_TRUE(arrives(own.w, kMenuEvent, json::array({clicked})));

    // On its own window the other page's menu and shortcut work, and only it hears them.
    EXPECT_EQ(invoke(other.w, cmd + "set_as_window_menu",
                     json{{"rid", trap}, {"label", "private-other"}}.dump()),
              ok(nullptr));
    ASSERT_TRUE(fw::run_on_main([&] {
        // The key that did nothing in main's window is taken here, which shows that the earlier
        // false result came from the window and not from a shortcut that never worked.
        EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(other.w.native_window()), GDK_KEY_s,
                                              GdkModifierType(0)));
    }));
    json pressed = {{"rid", key}, {"id", "k-s"}, {"window", "private-other"}};
    // Compared as a whole list: had main's click reached this page, it would stand before this
    // entry.
    EXPECT_TRUE(arrives(other.w, kMenuEvent, json::array({pressed})));
    // Without a label the command means the caller's window.
    EXPECT_EQ(invoke(other.w, cmd + "popup", json{{"rid", trap}}.dump()), ok(nullptr));
    EXPECT_EQ(popup_items().size(), 1u);
    ASSERT_TRUE(fw::run_on_main([] {
        for (GtkWidget* m : open_popups()) gtk_menu_shell_deactivate(GTK_MENU_SHELL(m));
    }));
    EXPECT_TRUE(wait_until([] { return popup_items().empty(); }));
    // Read after the other page's event has arrived at its own window, so that event is not just
    // still on its way to main.
    EXPECT_EQ(got(own.w, kMenuEvent), json::array({clicked}));
    EXPECT_EQ(bar_items(own.w), main_bar);
}

// Last of the program's tests: the application's menu, once set, stays for every later window.
TEST(MenuPlugin, TheDefaultMenuActsOnItsWindowAndTheAppMenuReachesEveryWindow) {
    // Needed for `set_as_app_menu` to be accepted from main's page.
    own_page_is_main();
    ScopedWindow own("main", own_page());
    // The clicks go to this window while main stays as it is, to show that the menu's actions keep
    // to one window.
    ScopedWindow second("private-second", own_page());
    json menu = must(own.w, "plugin:menu|create_default", json::object());
    auto items = invoke(own.w, "plugin:menu|items", json{{"rid", menu}}.dump());
    ASSERT_TRUE(items.contains("ok")) << items;
    std::vector<std::string> ids;
    for (const auto& i : items["ok"]) {
        EXPECT_EQ(i["kind"], "predefined");
        ids.push_back(i["id"]);
    }
    // The order is also the position in the bar, and the clicks below depend on it: 5 is
    // "select_all" and 6 is "close_window".
    EXPECT_EQ(ids, (std::vector<std::string>{"undo", "redo", "cut", "copy", "paste", "select_all",
                                             "close_window"}));

    EXPECT_EQ(invoke(own.w, "plugin:menu|set_as_app_menu", json{{"rid", menu}}.dump()),
              ok(nullptr));
    auto bar = bar_items(second.w);
    ASSERT_TRUE(bar);
    // Has to hold before entry 5 is read.
    ASSERT_EQ(bar->size(), 7u);
    EXPECT_EQ(bar->at(5), (Shown{"Select All", true, -1, false, "<Primary>a"}));
    // Setting the menu reached both windows that were already open. The block below covers one
    // that opens afterwards.
    EXPECT_EQ(bar_items(own.w), bar);
    {
        ScopedWindow later("private-later", own_page());
        EXPECT_EQ(bar_items(later.w), bar);
    }

    // Select All selects the page of the window whose bar was clicked; Close Window closes it.
    ASSERT_TRUE(eval(second.w, "document.body.textContent = 'some text'; 1"));
    click_bar_item(second.w, 5);
    EXPECT_TRUE(wait_until([&] {
        auto r = eval(second.w, "window.getSelection().toString()");
        // The selection changes in the page some time after the click. A failed evaluation counts
        // as not yet and is tried again.
        return r && json::parse(*r) == "some text";
    }));
    // The answer is JSON text, so an empty selection comes back as two quote characters.
    EXPECT_EQ(eval(own.w, "window.getSelection().toString()").value(), "\"\"");
    click_bar_item(second.w, 6);
    // Closing is waited for; after that main must still be open, though it carries the same menu.
    EXPECT_TRUE(wait_until([&] { return !second.w.is_open(); }));
    EXPECT_TRUE(own.w.is_open());
}

}  // namespace

int main(int argc, char** argv) {
    // Commands that the tests call have to be listed here or in the loops below, or they would be
    // refused by the access list before reaching the plugin.
    std::vector<std::string> granted = {"plugin:resources|close", "plugin:event|listen",
                                        "plugin:event|unlisten"};
    for (const char* c : {"new", "from_bytes", "from_path", "rgba", "size"})
        granted.push_back(std::string("plugin:image|") + c);
    for (const char* c : {"new",
                          "append",
                          "prepend",
                          "insert",
                          "remove",
                          "remove_at",
                          "items",
                          "get",
                          "popup",
                          "create_default",
                          "set_as_app_menu",
                          "set_as_window_menu",
                          "text",
                          "set_text",
                          "is_enabled",
                          "set_enabled",
                          "set_accelerator",
                          "set_as_windows_menu_for_nsapp",
                          "set_as_help_menu_for_nsapp",
                          "is_checked",
                          "set_checked",
                          "set_icon"})
        granted.push_back(std::string("plugin:menu|") + c);
    // The list is captured by reference, which holds because the run ends before `main()` does. No
    // identity is set, as no test in this program asks for one.
    return fwt::run_channel_tests(argc, argv, [&](fwt::Servers& servers) {
        fw::Application::Builder b;
        b.assets(fw_test::stub_page())
            .command_authority(fwt::test_authority(servers.granted.origin(), granted));
        return b;
    });
}
