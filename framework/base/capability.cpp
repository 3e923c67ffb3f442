/*
 * Flattens permission references into command keys and files each capability's windows and pages
 * under them, in one table of allowed and one of denied commands. For each capability,
 * capability_entries compiles the patterns into entries, an Expander walks the references depth
 * first, and the entries are copied to each key it collected. The first error ends the work and is
 * returned instead of the tables, so a partly resolved set of grants does not get out. The
 * manifests are only read until the end, when they move into the result.
 */
#include "base/capability.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace fw {
namespace {

struct Reference {
    std::string manifest;
    std::string identifier;

    // The form used in error texts: the application's own manifest key is left out, as in the
    // references people write.
    std::string text() const {
        return manifest == kAppManifestKey ? identifier : manifest + ":" + identifier;
    }
    // Gives the ordering that std::set needs in Expander: by manifest, then by identifier.
    auto operator<=>(const Reference&) const = default;
};

Reference split_reference(std::string_view reference, std::string_view own_manifest) {
    // The last colon splits, because a manifest key may contain colons itself: "core:tray:default"
    // gives "core:tray" and "default".
    auto colon = reference.rfind(':');
    if (colon == std::string_view::npos) return {std::string(own_manifest), std::string(reference)};
    return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
}

bool applies_here(const CommandPermission& permission) {
    // No list means every platform, but a list that is present and empty matches none.
    if (!permission.platforms) return true;
    return std::find(permission.platforms->begin(), permission.platforms->end(), kTargetPlatform) !=
           permission.platforms->end();
}

// Walks references and gathers their command keys. active_ holds the references on the current
// path and done_ those fully expanded. An error leaves active_ filled, so an instance must be
// dropped after a failure.
class Expander {
public:
    explicit Expander(const ManifestMap& manifests) : manifests_(manifests) {}

    orvex::Result<void> expand(const Reference& ref) {
        // Reaching a reference twice is fine once it is finished: if sets A and B both list C, the
        // second visit returns here. Only a reference still being expanded is a cycle.
        if (done_.count(ref)) return {};
        if (!active_.insert(ref).second)
            return orvex::err("permission set \"" + ref.text() + "\" contains itself");

        auto manifest = manifests_.find(ref.manifest);
        if (manifest == manifests_.end())
            return orvex::err("permission \"" + ref.text() + "\": no manifest \"" + ref.manifest +
                              "\"");
        const PermissionManifest& m = manifest->second;

        const PermissionSet* set = nullptr;
        // "default" is tested before the maps, so an entry stored there under that identifier is
        // not reached. Below, a set likewise takes precedence over a permission of the same name.
        if (ref.identifier == "default") {
            if (!m.default_set)
                return orvex::err("permission \"" + ref.text() + "\": manifest \"" + ref.manifest +
                                  "\" has no default set");
            set = &*m.default_set;
        } else if (auto s = m.permission_sets.find(ref.identifier); s != m.permission_sets.end()) {
            set = &s->second;
        }

        if (set) {
            for (const auto& member : set->permissions)
                if (auto r = expand(split_reference(member, ref.manifest)); !r) return r;
        } else if (auto p = m.permissions.find(ref.identifier); p != m.permissions.end()) {
            if (auto r = add(ref, p->second); !r) return r;
        } else {
            return orvex::err("unknown permission \"" + ref.text() + "\"");
        }

        active_.erase(ref);
        done_.insert(ref);
        return {};
    }

    // Moves the result out, so it is called once, after the last expand.
    PermissionExpansion take() { return std::move(out_); }

private:
    orvex::Result<void> add(const Reference& ref, const CommandPermission& permission) {
        // Comes before the scope check, so a permission for other platforms is passed over even if
        // it carries scope values.
        if (!applies_here(permission)) return {};
        // Presence counts, not content: an empty scope list is refused too.
        if (permission.allowed_scope || permission.denied_scope)
            return orvex::err("permission \"" + ref.text() +
                              "\" carries scope values, which cannot be granted");
        for (const auto& c : permission.allowed_commands) {
            auto key = command_key(ref.manifest, c);
            // The set drops repeats while the vector keeps the order first reached. Allowed and
            // denied keys are tracked apart, so one command can appear in both lists.
            if (allowed_seen_.insert(key).second) out_.allowed.push_back(key);
        }
        for (const auto& c : permission.denied_commands) {
            auto key = command_key(ref.manifest, c);
            if (denied_seen_.insert(key).second) out_.denied.push_back(key);
        }
        return {};
    }

    const ManifestMap& manifests_;
    std::set<Reference> active_, done_;
    std::set<std::string> allowed_seen_, denied_seen_;
    PermissionExpansion out_;
};

orvex::Result<std::vector<Glob>> compile_globs(const std::vector<std::string>& texts,
                                               const char* what) {
    std::vector<Glob> out;
    for (const auto& text : texts) {
        auto glob = Glob::compile(text);
        if (!glob) return orvex::err(std::string(what) + " \"" + text + "\": " + glob.error());
        out.push_back(std::move(*glob));
    }
    return out;
}

// The entries that one capability gives each command it names.
orvex::Result<std::vector<ResolvedCommand>> capability_entries(const Capability& capability) {
    auto windows = compile_globs(capability.windows, "window-label pattern");
    // The error is wrapped anew because the two results hold different value types.
    if (!windows) return orvex::Err{windows.error()};
    auto webviews = compile_globs(capability.webviews, "webview-label pattern");
    if (!webviews) return orvex::Err{webviews.error()};
    if (windows->empty() && webviews->empty())
        return orvex::err("capability names no window or webview");

    std::vector<ResolvedCommand> entries;
    // Each entry gets its own copy of the label patterns. The scope id stays empty, as permissions
    // with scope values are refused during expansion.
    if (capability.local) entries.push_back({LocalContext{}, *windows, *webviews, std::nullopt});
    for (const auto& text : capability.remote) {
        auto pattern = UrlPattern::compile(text);
        if (!pattern) return orvex::err("URL pattern \"" + text + "\": " + pattern.error());
        entries.push_back({RemoteContext{std::move(*pattern)}, *windows, *webviews, std::nullopt});
    }
    if (entries.empty()) return orvex::err("capability covers no page");
    return entries;
}

}  // namespace

std::string command_key(std::string_view manifest_key, std::string_view command) {
    if (manifest_key == kAppManifestKey) return std::string(command);
    // Manifest "core:window" with command "close" gives "plugin:window|close"; "dialog" with
    // "open" gives "plugin:dialog|open".
    std::string_view plugin = manifest_key;
    if (plugin.starts_with("core:")) plugin.remove_prefix(5);
    return "plugin:" + std::string(plugin) + "|" + std::string(command);
}

orvex::Result<PermissionExpansion> expand_permission(const ManifestMap& manifests,
                                                     std::string_view reference) {
    // A fresh Expander for each call, so keys seen in an earlier call are not left out of this
    // one.
    Expander expander(manifests);
    if (auto r = expander.expand(split_reference(reference, kAppManifestKey)); !r)
        return orvex::Err{r.error()};
    return expander.take();
}

orvex::Result<AuthorityTables> resolve_capabilities(ManifestMap manifests,
                                                    std::span<const Capability> capabilities) {
    AuthorityTables tables;
    for (const auto& capability : capabilities) {
        auto entries = capability_entries(capability);
        if (!entries) return orvex::Err{entries.error()};

        // All of the capability's permissions together, so that a command that two of them
        // allow gets its entries once.
        Expander expander(manifests);
        for (const auto& reference : capability.permissions)
            if (auto r = expander.expand(split_reference(reference, kAppManifestKey)); !r)
                return orvex::Err{r.error()};
        auto expansion = expander.take();

        for (const auto& key : expansion.allowed) {
            // The list is created on first use and then extended, so its entries follow the order
            // of the capabilities.
            auto& list = tables.allowed_commands[key];
            list.insert(list.end(), entries->begin(), entries->end());
        }
        for (const auto& key : expansion.denied) {
            // A denial is stored with the same entries as a grant, and so names just this
            // capability's pages and labels.
            auto& list = tables.denied_commands[key];
            list.insert(list.end(), entries->begin(), entries->end());
        }
    }
    // Must be read before the next line moves the map away. The key is made a string because this
    // map's ordering does not accept a view.
    tables.has_app_manifest = manifests.count(std::string(kAppManifestKey)) > 0;
    tables.manifests = std::move(manifests);
    return tables;
}

}  // namespace fw
