// The GTK side of menus: the widgets that show the model, kept in step with it, and what
// happens when the user activates an item.
#include <algorithm>
#include <cctype>

#include "app_internal.hpp"
#include "fw/main_thread.hpp"
#include "image.hpp"
#include "menu.hpp"

namespace fw::detail {

// ---- weak views ------------------------------------------------------------------------

void WidgetViews::Clear::operator()(GWeakRef* ref) const {
    // GObject keeps the address of an initialised weak reference, so it must be unregistered
    // before its memory goes; otherwise GObject would later write to freed memory when the widget
    // dies.
    g_weak_ref_clear(ref);
    delete ref;
}

// Records a widget without keeping it alive. A GWeakRef must stay at one address once it is
// initialised, so each has its own allocation, and growing or pruning refs_ moves only the
// pointers.
void WidgetViews::add(GtkWidget* widget) {
    std::unique_ptr<GWeakRef, Clear> ref(new GWeakRef);
    g_weak_ref_init(ref.get(), widget);
    refs_.push_back(std::move(ref));
}

// Gives the widgets that still exist and, in the same pass, drops the entries of those that have
// gone. The strong references keep the widgets valid while a caller loops over them, even if a
// signal handler destroys one on the way.
std::vector<Ref<GtkWidget>> WidgetViews::live() {
    std::vector<Ref<GtkWidget>> out;
    std::erase_if(refs_, [&](const auto& ref) {
        gpointer object = g_weak_ref_get(ref.get());
        if (!object) return true;
        // g_weak_ref_get has already added a reference for the caller; adopting it takes that one
        // over, where retaining would leak it.
        out.push_back(Ref<GtkWidget>::adopt(GTK_WIDGET(object)));
        return false;
    });
    return out;
}

// ---- accelerators ----------------------------------------------------------------------

namespace {

// Folds ASCII letters only and ignores the locale, so a name matches in the same way under every
// language setting.
std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = char(g_ascii_tolower(c));
    return out;
}

// Case does not matter. "CmdOrCtrl" is Control here, while a plain "Cmd" is Super.
std::optional<GdkModifierType> modifier_named(std::string_view name) {
    const std::string n = lower(name);
    if (n == "ctrl" || n == "control" || n == "cmdorctrl" || n == "commandorcontrol")
        return GDK_CONTROL_MASK;
    if (n == "shift") return GDK_SHIFT_MASK;
    if (n == "alt" || n == "option") return GDK_MOD1_MASK;
    if (n == "super" || n == "meta" || n == "cmd" || n == "command") return GDK_SUPER_MASK;
    return std::nullopt;
}

// Gives the GDK key value, or 0 for a name nobody knows. A single character is lowered first, so
// "S" and "s" are the same key; Shift counts only when it is named as a modifier.
guint key_named(std::string_view name) {
    if (name.size() == 1 && g_ascii_isprint(name[0]) && name[0] != ' ')
        return gdk_unicode_to_keyval(gunichar(g_ascii_tolower(name[0])));
    static const std::pair<const char*, const char*> aliases[] = {
        {"enter", "Return"},        {"return", "Return"},      {"esc", "Escape"},
        {"escape", "Escape"},       {"space", "space"},        {"tab", "Tab"},
        {"backspace", "BackSpace"}, {"delete", "Delete"},      {"del", "Delete"},
        {"insert", "Insert"},       {"home", "Home"},          {"end", "End"},
        {"pageup", "Page_Up"},      {"pagedown", "Page_Down"}, {"up", "Up"},
        {"down", "Down"},           {"left", "Left"},          {"right", "Right"},
        {"plus", "plus"},           {"minus", "minus"},
    };
    const std::string n = lower(name);
    for (const auto& [alias, gdk_name] : aliases)
        if (n == alias) return gdk_keyval_from_name(gdk_name);
    // F1 to F35 and every other GDK name, as GDK spells it.
    std::string as_given(name);
    // GDK's names are case-sensitive: "f12" is corrected to "F12", while other names must come in
    // GDK's own spelling.
    if (n.size() >= 2 && n[0] == 'f' && std::all_of(n.begin() + 1, n.end(), ::isdigit))
        as_given[0] = 'F';
    guint key = gdk_keyval_from_name(as_given.c_str());
    return key == GDK_KEY_VoidSymbol ? 0 : key;
}

}  // namespace

// Reads the text from left to right: what stands before a "+" is a modifier, the last part is the
// key. "Ctrl+Shift+S" adds Control, then Shift, then finds no further "+" and looks up "S". A
// modifier named twice changes nothing, since the masks are or-ed.
Result<Accelerator> parse_accelerator(std::string_view text) {
    auto fail = [&](const std::string& why) {
        return err("plugin menu: \"" + std::string(text) + "\" is not an accelerator: " + why);
    };
    Accelerator out;
    std::string_view rest = text;
    while (true) {
        auto plus = rest.find('+');
        std::string_view part = rest.substr(0, plus);
        // Catches the empty text and "Ctrl+" as well as "Ctrl++", where "+" remains after the
        // first modifier and the part before it is empty.
        if (part.empty()) return fail("a part is empty (the key + is named \"Plus\")");
        if (plus == std::string_view::npos) {
            out.key = key_named(part);
            if (!out.key) return fail("unknown key \"" + std::string(part) + "\"");
            break;
        }
        auto modifier = modifier_named(part);
        if (!modifier) return fail("unknown modifier \"" + std::string(part) + "\"");
        out.modifiers = GdkModifierType(out.modifiers | *modifier);
        rest = rest.substr(plus + 1);
    }
    // A key that GDK knows may still be no shortcut, such as Shift_L, or an arrow key without a
    // modifier.
    if (!gtk_accelerator_valid(out.key, out.modifiers))
        return fail("GTK does not take it as a shortcut");
    return out;
}

// ---- item widgets ----------------------------------------------------------------------

namespace {

// Names of the data hung on GTK objects: the context on a menu or bar, the label, icon and
// shortcut group on an item's widget, the current bar on the window's layout box. Only the context
// is owned by its entry; the rest are plain pointers to things that something else keeps alive.
constexpr const char* kShellKey = "fw-menu-shell";
constexpr const char* kLabelKey = "fw-menu-label";
constexpr const char* kIconKey = "fw-menu-icon";
constexpr const char* kAccelsKey = "fw-menu-accels";
constexpr const char* kBarKey = "fw-menu-bar";

// What every widget of one shell shares: where it is shown, and the window's shortcuts for
// a menu bar's items.
struct ShellContext {
    // A weak pointer here and a label below, not a window pointer: a menu on show keeps neither
    // the application nor the window alive, and both are looked up again on activation.
    std::weak_ptr<AppShared> app;
    std::string window;
    Ref<GtkAccelGroup> accels;  // menu bars only
};

ShellContext* context_of(GtkWidget* shell) {
    return static_cast<ShellContext*>(g_object_get_data(G_OBJECT(shell), kShellKey));
}

// The shell owns its context and deletes it when it is finalised, so a pointer from context_of
// must not be kept beyond the shell's life.
void attach_context(GtkWidget* shell, ShellContext context) {
    g_object_set_data_full(G_OBJECT(shell), kShellKey, new ShellContext(std::move(context)),
                           [](gpointer data) { delete static_cast<ShellContext*>(data); });
}

// The icon at the size of menu icons, its shape kept.
Ref<GdkPixbuf> menu_icon(const Image& image) {
    int size = 16;
    gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
    auto pixbuf = image_pixbuf(image);
    // Small icons are not enlarged.
    if (image.width <= size && image.height <= size) return pixbuf;
    // The longer side is brought to `size`. With 16, a 64x32 image gets k = 0.25 and becomes 16x8;
    // a 400x10 one would be 0 pixels high after rounding down, hence the minimum of 1.
    double k = double(size) / std::max(image.width, image.height);
    return Ref<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(pixbuf.get(), std::max(1, int(image.width * k)),
                                std::max(1, int(image.height * k)), GDK_INTERP_BILINEAR));
}

// The image widget exists even for an item without an icon; it is merely hidden, so an icon can be
// set later without rebuilding the item.
void show_icon(GtkWidget* widget, GdkPixbuf* icon) {
    auto* image = GTK_IMAGE(g_object_get_data(G_OBJECT(widget), kIconKey));
    if (icon) {
        gtk_image_set_from_pixbuf(image, icon);
        gtk_widget_show(GTK_WIDGET(image));
    } else {
        gtk_image_clear(image);
        gtk_widget_hide(GTK_WIDGET(image));
    }
}

// The shortcut as the item's label shows it and, in a menu bar, as the window takes it.
void show_accelerator(GtkWidget* widget, const Accelerator& old, const Accelerator& now) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(g_object_get_data(G_OBJECT(widget), kLabelKey)),
                              now.key, now.modifiers);
    auto* accels = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(widget), kAccelsKey));
    // Items of a popup have no group: their label shows the shortcut, but the window does not take
    // it.
    if (!accels) return;
    // GTK finds the entry to remove by key and modifiers, so `old` must be exactly what was
    // registered; otherwise the former shortcut would go on activating the item. Key 0 means no
    // shortcut.
    if (old.key) gtk_widget_remove_accelerator(widget, accels, old.key, old.modifiers);
    if (now.key)
        gtk_widget_add_accelerator(widget, "activate", accels, now.key, now.modifiers,
                                   GTK_ACCEL_VISIBLE);
}

void run_builtin(BuiltinAction action, WindowCore& window) {
    if (action == BuiltinAction::close_window) {
        // Not from inside the handler of a widget that goes with the window.
        (void)post([w = window.handle()]() mutable { (void)w.close(); });
        return;
    }
    static constexpr std::pair<BuiltinAction, const char*> editing[] = {
        {BuiltinAction::undo, WEBKIT_EDITING_COMMAND_UNDO},
        {BuiltinAction::redo, WEBKIT_EDITING_COMMAND_REDO},
        {BuiltinAction::cut, WEBKIT_EDITING_COMMAND_CUT},
        {BuiltinAction::copy, WEBKIT_EDITING_COMMAND_COPY},
        {BuiltinAction::paste, WEBKIT_EDITING_COMMAND_PASTE},
        {BuiltinAction::select_all, WEBKIT_EDITING_COMMAND_SELECT_ALL},
    };
    for (const auto& [a, command] : editing)
        if (a == action && window.webview)
            webkit_web_view_execute_editing_command(window.webview.get(), command);
}

// One widget's "activate": GTK has already turned a check item's widget over.
struct Activation {
    // Held strongly, so the item still works after the page has released its rid. The item refers
    // to its widgets weakly, so this makes no cycle.
    std::shared_ptr<MenuItem> item;
    std::weak_ptr<AppShared> app;
    std::string window;

    // Predefined items act on the window that shows them and send no event; text and check items
    // are reported to the page that made them.
    void run(GtkWidget* widget) const {
        auto shared = app.lock();
        if (!shared) return;
        if (item->kind == MenuItem::Kind::predefined) {
            if (auto core = shared->find(window)) run_builtin(item->action, *core);
            return;
        }
        nlohmann::json payload = {{"rid", item->rid},
                                  {"id", item->id ? nlohmann::json(*item->id) : nlohmann::json()},
                                  {"window", window}};
        if (item->kind == MenuItem::Kind::check) {
            // The item takes over the state this widget now has, and its widgets in other menus or
            // windows follow.
            set_item_checked(*item, gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)));
            payload["checked"] = item->checked;
        }
        // Must come before the next line, which moves the payload away.
        std::string text = payload_text(payload);
        Event event{std::string(kMenuEvent), std::move(payload), std::nullopt, std::move(text)};
        // To the page that made the item, while its window is open: labels are unique among
        // the open windows, so the label names that window alone when the event goes out.
        (void)post([shared, owner = item->owner, event = std::move(event)]() mutable {
            // Tested when the posted task runs, not at the click, because the page's window may
            // close in between.
            auto core = owner.lock();
            if (!core || !core->open.load()) return;
            event.target = core->label;
            deliver_event(*shared, event);
        });
    }
};

// Builds one widget of an item for one shell. An item may have several at once, and each is
// recorded in its views so that the set_item_ functions reach it. The result has only a floating
// reference, which the shell takes over when it is added.
GtkWidget* item_widget(const std::shared_ptr<MenuItem>& item, const ShellContext& shell) {
    GtkWidget* widget =
        item->kind == MenuItem::Kind::check ? gtk_check_menu_item_new() : gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* icon = gtk_image_new();
    GtkWidget* label = gtk_accel_label_new(item->text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_box_pack_start(GTK_BOX(box), icon, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(widget), box);
    gtk_widget_show(label);
    gtk_widget_show(box);
    // Set before show_accelerator and show_icon run below, since both find their targets through
    // these entries. Label and icon are children of the widget and go with it.
    g_object_set_data(G_OBJECT(widget), kLabelKey, label);
    g_object_set_data(G_OBJECT(widget), kIconKey, icon);
    if (shell.accels) g_object_set_data(G_OBJECT(widget), kAccelsKey, shell.accels.get());

    // The item's present state is put in before the handler is connected, so building a widget
    // cannot run an Activation.
    gtk_widget_set_sensitive(widget, item->enabled);
    if (item->kind == MenuItem::Kind::check)
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item->checked);
    // Nothing is registered for a new widget yet, so the old shortcut is the empty one and no
    // removal is tried.
    show_accelerator(widget, {}, item->accelerator);
    show_icon(widget, item->icon ? menu_icon(*item->icon).get() : nullptr);

    // After GTK's own handler, which turns a check item over first.
    g_signal_connect_data(
        widget, "activate",
        G_CALLBACK(+[](GtkWidget* w, gpointer data) { static_cast<Activation*>(data)->run(w); }),
        new Activation{item, shell.app, shell.window},
        [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, G_CONNECT_AFTER);
    item->views.add(widget);
    gtk_widget_show(widget);
    return widget;
}

// The context goes on first because item_widget reads it from the shell. Widgets are appended in
// the order of menu.items; insert_items and remove_item_at rely on that match of places. Recording
// the shell lets later changes of the menu reach it.
void fill(GtkWidget* shell, Menu& menu, ShellContext context) {
    attach_context(shell, std::move(context));
    for (const auto& item : menu.items)
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), item_widget(item, *context_of(shell)));
    menu.shells.add(shell);
}

}  // namespace

// ---- model changes ---------------------------------------------------------------------

void insert_items(Menu& menu, std::size_t position,
                  const std::vector<std::shared_ptr<MenuItem>>& items) {
    // `position` may be at most the item count, which is not checked here.
    menu.items.insert(menu.items.begin() + std::ptrdiff_t(position), items.begin(), items.end());
    for (const auto& shell : menu.shells.live()) {
        const ShellContext* context = context_of(shell.get());
        if (!context) continue;
        // Each item gets a fresh widget per shell. Inserting X and Y at 1 into A, B puts X at 1
        // and Y at 2, giving A, X, Y, B.
        for (std::size_t i = 0; i < items.size(); ++i)
            gtk_menu_shell_insert(GTK_MENU_SHELL(shell.get()), item_widget(items[i], *context),
                                  int(position + i));
    }
}

// Works by place, not by item, since an item may stand in a menu more than once with a widget for
// each place. `position` must be below the item count; callers check it.
std::shared_ptr<MenuItem> remove_item_at(Menu& menu, std::size_t position) {
    // Kept before the erase drops the menu's own reference, so the caller can still read the
    // removed item's rid.
    auto item = menu.items[position];
    menu.items.erase(menu.items.begin() + std::ptrdiff_t(position));
    for (const auto& shell : menu.shells.live()) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(shell.get()));
        if (auto* child = g_list_nth_data(children, guint(position)))
            gtk_widget_destroy(GTK_WIDGET(child));
        // Frees the list alone; the widgets in it belong to the shell.
        g_list_free(children);
    }
    return item;
}

// The text is shown literally, without markup or mnemonics: "_File" keeps its underscore.
void set_item_text(MenuItem& item, std::string text) {
    item.text = std::move(text);
    for (const auto& w : item.views.live())
        gtk_label_set_text(GTK_LABEL(g_object_get_data(G_OBJECT(w.get()), kLabelKey)),
                           item.text.c_str());
}

void set_item_enabled(MenuItem& item, bool enabled) {
    item.enabled = enabled;
    for (const auto& w : item.views.live()) gtk_widget_set_sensitive(w.get(), enabled);
}

void set_item_checked(MenuItem& item, bool checked) {
    item.checked = checked;
    // Setting the state emits "toggled", not "activate": no page hears of it.
    for (const auto& w : item.views.live())
        if (GTK_IS_CHECK_MENU_ITEM(w.get()))
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w.get()), checked);
}

void set_item_accelerator(MenuItem& item, Accelerator accelerator) {
    // The former shortcut is saved as the new one is stored, because show_accelerator needs it to
    // unregister each bar's entry.
    Accelerator old = std::exchange(item.accelerator, accelerator);
    for (const auto& w : item.views.live()) show_accelerator(w.get(), old, accelerator);
}

void set_item_icon(MenuItem& item, std::shared_ptr<Image> icon) {
    item.icon = std::move(icon);
    // Scaled once and shared by the item's widgets; an empty pointer makes show_icon hide the
    // image.
    Ref<GdkPixbuf> pixbuf = item.icon ? menu_icon(*item.icon) : Ref<GdkPixbuf>();
    for (const auto& w : item.views.live()) show_icon(w.get(), pixbuf.get());
}

// ---- where menus are shown -------------------------------------------------------------

namespace {

Err<std::string> fail(const std::string& text) { return err("plugin menu: " + text); }

}  // namespace

// Builds a new shell for each popup, so one menu can be on show in several places. A window that
// is closed or not mapped is refused first, since the popup is placed relative to its surface.
Result<void> popup_menu(const std::shared_ptr<Menu>& menu, WindowCore& window,
                        std::optional<Position> at) {
    GtkWidget* top = GTK_WIDGET(window.window.get());
    if (!window.open.load() || !top) return fail("the window \"" + window.label + "\" is closed");
    GdkWindow* surface = gtk_widget_get_window(top);
    if (!surface || !gtk_widget_get_mapped(top))
        return fail("the window \"" + window.label + "\" is not shown");

    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(top));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // With neither a given point nor a pointer device, the menu opens at the surface's top left
    // corner.
    GdkRectangle rect{0, 0, 1, 1};
    // The point counts from the webview's corner but the rectangle from the window's: with
    // something 30 pixels high above the webview, 10, 20 becomes 10, 50.
    if (at)
        gtk_widget_translate_coordinates(GTK_WIDGET(window.webview.get()), top, at->x, at->y,
                                         &rect.x, &rect.y);
    else if (pointer)
        gdk_window_get_device_position(surface, pointer, &rect.x, &rect.y, nullptr);

    // The popup lives until it closes; its toplevel owns it meanwhile.
    GtkWidget* shell = gtk_menu_new();
    // No shortcut group is passed, so a popup's items register no keys with the window.
    fill(shell, *menu, ShellContext{window.app, window.label, {}});
    gtk_window_set_transient_for(GTK_WINDOW(gtk_widget_get_toplevel(shell)), window.window.get());
    // Destroyed once the activated item has run: GTK deactivates the menu before it
    // activates the item.
    g_signal_connect(
        shell, "deactivate", G_CALLBACK(+[](GtkWidget* w, gpointer) {
            (void)post([keep = Ref<GtkWidget>::retain(w)] { gtk_widget_destroy(keep.get()); });
        }),
        nullptr);
    // GTK takes the device and the time of its grab from the event that asked for the menu.
    // A page's call comes with no event: a blank one names the pointer instead.
    GdkEvent* trigger = gdk_event_new(GDK_NOTHING);
    if (pointer) gdk_event_set_device(trigger, pointer);
    gtk_menu_popup_at_rect(GTK_MENU(shell), surface, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    // gtk_menu_popup_at_rect returns nothing; a menu left invisible is the sign that it failed. It
    // is destroyed here because nothing else would do so.
    if (!gtk_widget_get_visible(shell)) {
        gtk_widget_destroy(shell);
        return fail("the menu could not be shown: another program holds the pointer or keyboard");
    }
    return {};
}

// Replaces the window's bar with new widgets for the same model, so one menu can serve many
// windows and a change to it shows in all of them.
Result<void> set_window_menu(const std::shared_ptr<Menu>& menu, WindowCore& window) {
    if (!window.open.load() || !window.layout)
        return fail("the window \"" + window.label + "\" is closed");
    GtkWindow* native = window.window.get();
    if (auto* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window.layout), kBarKey))) {
        // The group is reached through the old bar's context, so it is taken off the window before
        // the bar is destroyed; left there, the old shortcuts would stay with the window.
        if (auto* context = context_of(old); context && context->accels)
            gtk_window_remove_accel_group(native, context->accels.get());
        gtk_widget_destroy(old);
    }
    GtkWidget* bar = gtk_menu_bar_new();
    auto accels = Ref<GtkAccelGroup>::adopt(gtk_accel_group_new());
    // The window takes its own reference, and the context gets ours by the move below.
    gtk_window_add_accel_group(native, accels.get());
    fill(bar, *menu, ShellContext{window.app, window.label, std::move(accels)});
    gtk_box_pack_start(window.layout, bar, FALSE, FALSE, 0);
    gtk_widget_show(bar);
    // A plain pointer, as the layout box owns the bar; the next call finds the bar to replace
    // through it.
    g_object_set_data(G_OBJECT(window.layout), kBarKey, bar);
    return {};
}

}  // namespace fw::detail
