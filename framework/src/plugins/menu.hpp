// Menus as the core plugin "menu" keeps them: a model that pages change through the plugin's
// commands (menus holding items, items with their text and state), and the GTK widgets that
// show it. A menu is shown by widgets of its own in each place it appears (a popup, the bar
// of a window); an item may sit in several menus, or twice in one. Every change to the model
// reaches every widget that shows it at once, also while a popup is open.
//
// The model holds no GTK object, only weak references to its widgets, so it may be released
// on any thread; everything else here is main thread only.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/gobject.hpp"
#include "fw/resources.hpp"
#include "fw/result.hpp"
#include "fw/window.hpp"

namespace fw::detail {

struct Image;
struct WindowCore;

// The event that a page hears when one of its items is activated (only the page whose
// webview made the item: the id is one of its own); its payload is {rid, id, window} and,
// for a check item, its new `checked` state.
inline constexpr std::string_view kMenuEvent = "fw://menu-activated";

// The widgets that show one model object, held weakly: those that GTK destroyed drop out.
class WidgetViews {
public:
    void add(GtkWidget* widget);
    // The widgets still there, each with a reference for the caller.
    std::vector<Ref<GtkWidget>> live();

private:
    struct Clear {
        void operator()(GWeakRef* ref) const;
    };
    std::vector<std::unique_ptr<GWeakRef, Clear>> refs_;
};

// A keyboard shortcut: "Ctrl+Shift+S", modifiers first, joined by "+" (Ctrl, Control,
// CmdOrCtrl, CommandOrControl, Shift, Alt, Option, Super, Meta, Cmd, Command), then one key:
// a character or a key name (F1, Enter, Escape, Space, Tab, Backspace, Delete, Insert, Home,
// End, PageUp, PageDown, Up, Down, Left, Right, Plus, Minus, or any GDK key name).
struct Accelerator {
    guint key = 0;  // 0: none
    GdkModifierType modifiers = GdkModifierType(0);
};
Result<Accelerator> parse_accelerator(std::string_view text);

// What an item of the default menu does by itself.
enum class BuiltinAction { none, undo, redo, cut, copy, paste, select_all, close_window };

struct MenuItem {
    enum class Kind { text, check, predefined };
    Kind kind = Kind::text;
    ResourceTable::Id rid = 0;        // its id in the resource table of its webview
    std::weak_ptr<WindowCore> owner;  // the window of that webview, which hears its events
    std::optional<std::string> id;    // the page's own name for it
    std::string text;
    bool enabled = true;
    bool checked = false;  // check items only
    Accelerator accelerator;
    std::shared_ptr<Image> icon;
    BuiltinAction action = BuiltinAction::none;  // predefined items only
    WidgetViews views;
};

struct Menu {
    std::vector<std::shared_ptr<MenuItem>> items;
    WidgetViews shells;  // the GtkMenuShells that show it
};

// Changes to the model, shown at once by its widgets. Positions are checked by the caller.
void insert_items(Menu& menu, std::size_t position,
                  const std::vector<std::shared_ptr<MenuItem>>& items);
std::shared_ptr<MenuItem> remove_item_at(Menu& menu, std::size_t position);
void set_item_text(MenuItem& item, std::string text);
void set_item_enabled(MenuItem& item, bool enabled);
void set_item_checked(MenuItem& item, bool checked);
void set_item_accelerator(MenuItem& item, Accelerator accelerator);
void set_item_icon(MenuItem& item, std::shared_ptr<Image> icon);

// Shows the menu as a popup over the window's webview, at a point in the webview's logical
// pixels or else at the mouse pointer. Answers once the popup is up; it closes by itself.
Result<void> popup_menu(const std::shared_ptr<Menu>& menu, WindowCore& window,
                        std::optional<Position> at);
// Makes the menu the window's menu bar, in place of the one it had; the items' shortcuts
// work in that window.
Result<void> set_window_menu(const std::shared_ptr<Menu>& menu, WindowCore& window);

}  // namespace fw::detail
