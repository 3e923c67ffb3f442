// The core plugin "menu": GTK menus of text and check items that pages build, change, pop up
// over their window or set as their window's menu bar. Menus and items are resources of the
// calling webview's table (ids as numbers, "rid" as every plugin names them), released by
// "plugin:resources|close" or when the webview closes; a menu that is on show stays there
// until it is replaced or its window closes.
//
// A page acts on its own window only: its menu bar and its popups would otherwise take the
// keys typed into another window, or show the page's text over it. Only the application's
// own page (Application::set_own_page_check) sets the menu of every window.
//
// Arguments and answers:
//   new            {kind: "menu", items?: rid[]}                                 -> rid
//                  {kind: "item" | "check", text?, id?, enabled?, checked?,
//                   accelerator?, icon?: image rid}                              -> rid
//   append         {rid, items: rid | rid[]}                                     -> null
//   prepend        {rid, items: rid | rid[]}                                     -> null
//   insert         {rid, items: rid | rid[], position}   0 to the item count    -> null
//   remove         {rid, item: rid}     the item's first place in the menu       -> null
//   remove_at      {rid, position}                                               -> the item's rid
//   items          {rid}                                -> [{rid, kind, id}], kind "item", "check"
//                                                          or "predefined" (default menu)
//   get            {rid, id}                            -> {rid, kind, id} or null
//   text / is_enabled / is_checked      {rid} of an item -> string / bool / bool
//   set_text {rid, text}   set_enabled {rid, enabled}   set_checked {rid, checked}   -> null
//   set_accelerator {rid, accelerator: "Ctrl+Shift+S" | null}                    -> null
//   set_icon       {rid, icon: image rid | null}                                 -> null
//   popup          {rid, label?, x?, y?}   over the calling window, at x, y (physical
//                  pixels in the webview) or at the pointer                      -> null
//   create_default {}     a menu of Undo, Redo, Cut, Copy, Paste, Select All and
//                         Close Window, which act on the window they are shown in -> rid
//   set_as_window_menu {rid, label?}   the calling window's menu bar             -> null
//   set_as_app_menu    {rid}           the menu bar of every window, also later ones;
//                                      the application's own page only           -> null
// A "label" that names another window than the caller's is refused: "plugin menu: a page
// may act on its own window only, not on \"LABEL\"".
// An activated text or check item sends the event "fw://menu-activated" to the page that
// made the item (ids are its own), with {rid, id, window} and a check item's new `checked`.
#include <algorithm>

#include "app_internal.hpp"
#include "image.hpp"
#include "menu.hpp"
#include "plugin_util.hpp"

namespace fw::detail {
namespace {

constexpr std::string_view kPlugin = "menu";
using ItemList = std::vector<std::shared_ptr<MenuItem>>;

Err<std::string> fail(const std::string& text) { return err("plugin menu: " + text); }

Result<std::shared_ptr<Menu>> menu_arg(Invocation& call) {
    return resource_arg<Menu>(call, "rid", kPlugin, "a menu");
}
Result<std::shared_ptr<MenuItem>> item_arg(Invocation& call, std::string_view key = "rid") {
    return resource_arg<MenuItem>(call, key, kPlugin, "a menu item");
}

Result<std::shared_ptr<MenuItem>> check_item_arg(Invocation& call) {
    auto item = item_arg(call);
    if (item && (*item)->kind != MenuItem::Kind::check)
        return fail("the menu item " + std::to_string((*item)->rid) + " is not a check item");
    return item;
}

// One item id or an array of them; all must be items before any is used.
Result<ItemList> items_arg(Invocation& call, std::string_view key) {
    auto value = call.args().required_value(key);
    if (!value) return Err{value.error()};
    nlohmann::json ids = value->is_array() ? *value : nlohmann::json::array({*value});
    auto table = caller_resources(call);
    if (!table) return Err{table.error()};
    ItemList out;
    for (const auto& id : ids) {
        if (!id.is_number_unsigned())
            return err(error_text::invalid_args(call.command(), key,
                                                "expected a resource id or an array of them"));
        auto item =
            find_resource<MenuItem>(**table, id.get<std::uint64_t>(), kPlugin, "a menu item");
        if (!item) return Err{item.error()};
        out.push_back(std::move(*item));
    }
    return out;
}

// A place in the menu, from 0 to `last`.
Result<std::size_t> position_arg(Invocation& call, const Menu& menu, std::size_t last) {
    auto position = call.args().required_count("position");
    if (!position) return Err{position.error()};
    if (*position > last)
        return fail("the position " + std::to_string(*position) +
                    " is out of range: the menu has " + std::to_string(menu.items.size()) +
                    " items");
    return std::size_t(*position);
}

const char* kind_name(MenuItem::Kind kind) {
    switch (kind) {
        case MenuItem::Kind::text:
            return "item";
        case MenuItem::Kind::check:
            return "check";
        case MenuItem::Kind::predefined:
            return "predefined";
    }
    return "item";
}

nlohmann::json describe(const MenuItem& item) {
    return {{"rid", item.rid},
            {"kind", kind_name(item.kind)},
            {"id", item.id ? nlohmann::json(*item.id) : nlohmann::json()}};
}

// Keeps a new menu or item in the caller's table; an item learns its id and its page.
template <class T>
Result<nlohmann::json> keep(Invocation& call, const std::shared_ptr<T>& resource) {
    auto caller = call.window();
    if (!caller) return Err{caller.error()};
    auto rid = caller->resources().add(resource);
    if constexpr (std::is_same_v<T, MenuItem>) {
        resource->rid = rid;
        resource->owner = WindowAccess::core(*caller);
    }
    return nlohmann::json(rid);
}

Result<std::optional<Accelerator>> accelerator_arg(Invocation& call) {
    auto text = call.args().optional_text("accelerator");
    if (!text) return Err{text.error()};
    if (!*text) return std::optional<Accelerator>();
    auto parsed = parse_accelerator(**text);
    if (!parsed) return Err{parsed.error()};
    return std::optional<Accelerator>(*parsed);
}

Result<std::shared_ptr<Image>> icon_arg(Invocation& call) {
    auto rid = call.args().optional_count("icon");
    if (!rid) return Err{rid.error()};
    if (!*rid) return std::shared_ptr<Image>();
    auto table = caller_resources(call);
    if (!table) return Err{table.error()};
    return find_resource<Image>(**table, **rid, kPlugin, "an image");
}

Result<nlohmann::json> new_item(Invocation& call, MenuItem::Kind kind) {
    auto item = std::make_shared<MenuItem>();
    item->kind = kind;
    auto args = call.args();
    auto text = args.optional_text("text");
    if (!text) return Err{text.error()};
    item->text = text->value_or("");
    auto id = args.optional_text("id");
    if (!id) return Err{id.error()};
    item->id = *id;
    auto enabled = args.optional_bool("enabled");
    if (!enabled) return Err{enabled.error()};
    item->enabled = enabled->value_or(true);
    if (kind == MenuItem::Kind::check) {
        auto checked = args.optional_bool("checked");
        if (!checked) return Err{checked.error()};
        item->checked = checked->value_or(false);
    }
    auto accelerator = accelerator_arg(call);
    if (!accelerator) return Err{accelerator.error()};
    item->accelerator = accelerator->value_or(Accelerator{});
    auto icon = icon_arg(call);
    if (!icon) return Err{icon.error()};
    item->icon = std::move(*icon);
    return keep(call, item);
}

Result<nlohmann::json> new_command(Invocation& call) {
    auto kind = call.args().required_text("kind");
    if (!kind) return Err{kind.error()};
    if (*kind == "item") return new_item(call, MenuItem::Kind::text);
    if (*kind == "check") return new_item(call, MenuItem::Kind::check);
    if (*kind != "menu")
        return err(error_text::invalid_args(call.command(), "kind",
                                            "expected \"menu\", \"item\" or \"check\""));
    auto menu = std::make_shared<Menu>();
    auto has_items = call.args().optional_value("items");
    if (!has_items) return Err{has_items.error()};
    if (!has_items->is_null()) {
        auto items = items_arg(call, "items");
        if (!items) return Err{items.error()};
        menu->items = std::move(*items);
    }
    return keep(call, menu);
}

// append, prepend and insert: where the items go.
template <class Where>
PluginCommand adder(Where where) {
    return [where](Invocation& call) -> Result<nlohmann::json> {
        auto menu = menu_arg(call);
        if (!menu) return Err{menu.error()};
        auto items = items_arg(call, "items");
        if (!items) return Err{items.error()};
        Result<std::size_t> position = where(call, **menu);
        if (!position) return Err{position.error()};
        insert_items(**menu, *position, *items);
        return nlohmann::json();
    };
}

constexpr auto any_item = [](Invocation& call) { return item_arg(call); };

// A query of an item's, found by `find`.
template <class Read, class Find = decltype(any_item)>
PluginCommand item_query(Read read, Find find = any_item) {
    return [read, find](Invocation& call) -> Result<nlohmann::json> {
        auto item = find(call);
        if (!item) return Err{item.error()};
        return nlohmann::json(read(**item));
    };
}

// A change of an item's, found by `find`: the new value as `read` reads it, then `apply`.
template <class Read, class Apply, class Find = decltype(any_item)>
PluginCommand item_setter(Read read, Apply apply, Find find = any_item) {
    return [read, apply, find](Invocation& call) -> Result<nlohmann::json> {
        auto item = find(call);
        if (!item) return Err{item.error()};
        auto value = read(call);
        if (!value) return Err{value.error()};
        apply(**item, std::move(*value));
        return nlohmann::json();
    };
}

Result<nlohmann::json> create_default(Invocation& call) {
    struct Entry {
        const char* id;
        const char* text;
        const char* accelerator;
        BuiltinAction action;
    };
    static constexpr Entry entries[] = {
        {"undo", "Undo", "Ctrl+Z", BuiltinAction::undo},
        {"redo", "Redo", "Ctrl+Shift+Z", BuiltinAction::redo},
        {"cut", "Cut", "Ctrl+X", BuiltinAction::cut},
        {"copy", "Copy", "Ctrl+C", BuiltinAction::copy},
        {"paste", "Paste", "Ctrl+V", BuiltinAction::paste},
        {"select_all", "Select All", "Ctrl+A", BuiltinAction::select_all},
        {"close_window", "Close Window", "Ctrl+W", BuiltinAction::close_window},
    };
    auto menu = std::make_shared<Menu>();
    for (const auto& e : entries) {
        auto item = std::make_shared<MenuItem>();
        item->kind = MenuItem::Kind::predefined;
        item->id = e.id;
        item->text = e.text;
        item->accelerator = parse_accelerator(e.accelerator).value();
        item->action = e.action;
        if (auto kept = keep(call, item); !kept) return kept;
        menu->items.push_back(std::move(item));
    }
    return keep(call, menu);
}

Result<nlohmann::json> popup(Invocation& call) {
    auto w = own_window(call, kPlugin);
    if (!w) return Err{w.error()};
    auto menu = menu_arg(call);
    if (!menu) return Err{menu.error()};
    auto x = call.args().optional_number("x");
    if (!x) return Err{x.error()};
    auto y = call.args().optional_number("y");
    if (!y) return Err{y.error()};
    if (x->has_value() != y->has_value())
        return err(error_text::invalid_args(call.command(), x->has_value() ? "y" : "x",
                                            "give both x and y, or neither"));
    std::optional<Position> at;
    if (*x) {
        auto scale = w->scale_factor();
        if (!scale) return Err{scale.error()};
        at = Position{int(**x / *scale), int(**y / *scale)};
    }
    auto shown = popup_menu(*menu, *WindowAccess::core(*w), at);
    if (!shown) return Err{shown.error()};
    return nlohmann::json();
}

Result<nlohmann::json> set_as_window_menu(Invocation& call) {
    auto w = own_window(call, kPlugin);
    if (!w) return Err{w.error()};
    auto menu = menu_arg(call);
    if (!menu) return Err{menu.error()};
    auto set = set_window_menu(*menu, *WindowAccess::core(*w));
    if (!set) return Err{set.error()};
    return nlohmann::json();
}

// Every window, those of other pages and later ones too: for the application's own page only.
Result<nlohmann::json> set_as_app_menu(Invocation& call) {
    if (!call.app().is_own_page(call))
        return fail("only the application's own page may set the menu of every window");
    auto menu = menu_arg(call);
    if (!menu) return Err{menu.error()};
    auto caller = call.window();
    if (!caller) return Err{caller.error()};
    auto shared = WindowAccess::core(*caller)->app.lock();
    if (!shared) return fail("the application has ended");
    shared->app_menu = [menu = *menu](WindowCore& core) { (void)set_window_menu(menu, core); };
    for (const auto& w : call.app().windows()) {
        auto set = set_window_menu(*menu, *WindowAccess::core(w));
        if (!set) return Err{set.error()};
    }
    return nlohmann::json();
}

PluginCommand macos_only(std::string name) {
    return [name](Invocation&) -> Result<nlohmann::json> {
        return fail(name + " is not supported on this platform");
    };
}

CommandTable commands() {
    CommandTable t;
    t["new"] = new_command;
    t["append"] =
        adder([](Invocation&, const Menu& m) -> Result<std::size_t> { return m.items.size(); });
    t["prepend"] =
        adder([](Invocation&, const Menu&) -> Result<std::size_t> { return std::size_t(0); });
    t["insert"] = adder(
        [](Invocation& call, const Menu& m) { return position_arg(call, m, m.items.size()); });
    t["remove"] = [](Invocation& call) -> Result<nlohmann::json> {
        auto menu = menu_arg(call);
        if (!menu) return Err{menu.error()};
        auto item = item_arg(call, "item");
        if (!item) return Err{item.error()};
        auto& items = (*menu)->items;
        auto found = std::find(items.begin(), items.end(), *item);
        if (found == items.end())
            return fail("the menu item " + std::to_string((*item)->rid) + " is not in the menu");
        remove_item_at(**menu, std::size_t(found - items.begin()));
        return nlohmann::json();
    };
    t["remove_at"] = [](Invocation& call) -> Result<nlohmann::json> {
        auto menu = menu_arg(call);
        if (!menu) return Err{menu.error()};
        if ((*menu)->items.empty()) return fail("the menu has no items");
        auto position = position_arg(call, **menu, (*menu)->items.size() - 1);
        if (!position) return Err{position.error()};
        return nlohmann::json(remove_item_at(**menu, *position)->rid);
    };
    t["items"] = [](Invocation& call) -> Result<nlohmann::json> {
        auto menu = menu_arg(call);
        if (!menu) return Err{menu.error()};
        nlohmann::json out = nlohmann::json::array();
        for (const auto& item : (*menu)->items) out.push_back(describe(*item));
        return out;
    };
    t["get"] = [](Invocation& call) -> Result<nlohmann::json> {
        auto menu = menu_arg(call);
        if (!menu) return Err{menu.error()};
        auto id = call.args().required_text("id");
        if (!id) return Err{id.error()};
        for (const auto& item : (*menu)->items)
            if (item->id == *id) return describe(*item);
        return nlohmann::json();
    };
    t["text"] = item_query([](const MenuItem& i) { return i.text; });
    t["is_enabled"] = item_query([](const MenuItem& i) { return i.enabled; });
    t["is_checked"] = item_query([](const MenuItem& i) { return i.checked; }, check_item_arg);
    t["set_text"] =
        item_setter([](Invocation& c) { return c.args().required_text("text"); }, set_item_text);
    t["set_enabled"] = item_setter([](Invocation& c) { return c.args().required_bool("enabled"); },
                                   set_item_enabled);
    t["set_checked"] = item_setter([](Invocation& c) { return c.args().required_bool("checked"); },
                                   set_item_checked, check_item_arg);
    t["set_accelerator"] =
        item_setter(accelerator_arg, [](MenuItem& item, std::optional<Accelerator> accelerator) {
            set_item_accelerator(item, accelerator.value_or(Accelerator{}));
        });
    t["set_icon"] = item_setter(icon_arg, set_item_icon);
    t["popup"] = popup;
    t["create_default"] = create_default;
    t["set_as_window_menu"] = set_as_window_menu;
    t["set_as_app_menu"] = set_as_app_menu;
    t["set_as_windows_menu_for_nsapp"] = macos_only("set_as_windows_menu_for_nsapp");
    t["set_as_help_menu_for_nsapp"] = macos_only("set_as_help_menu_for_nsapp");
    return t;
}

}  // namespace

PluginHandler menu_plugin() { return table_plugin(commands()); }

}  // namespace fw::detail
