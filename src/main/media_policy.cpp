#include "media_policy.hpp"

#include <webkit2/webkit2.h>

#include "base/url.hpp"
#include "glib_ref.hpp"

namespace orvex {

namespace {

struct HandlerRecord {
    std::optional<std::string> host;
};

void free_record(gpointer data, GClosure*) { delete static_cast<HandlerRecord*>(data); }

}  // namespace

void enable_media_capture(WebKitWebView* view) {
    auto held = Ref<WebKitWebView>::retain(view);
    if (auto settings = Ref<WebKitSettings>::retain(webkit_web_view_get_settings(held.get()))) {
        webkit_settings_set_enable_webrtc(settings.get(), TRUE);
        webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    }
}

void connect_permission_request(std::optional<std::string> permission_host, WebKitWebView* view) {
    auto held = Ref<WebKitWebView>::retain(view);
    auto* record = new HandlerRecord{std::move(permission_host)};
    g_signal_connect_data(held.get(), "permission-request", G_CALLBACK(on_permission_request),
                          record, free_record, GConnectFlags(0));
}

int on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, void* data) {
    const auto* record = static_cast<const HandlerRecord*>(data);
    const bool allowed = [&] {
        // Location and camera/microphone only; any other kind is refused on every page.
        if (!WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request) &&
            !WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
            return false;
        // The top-level document's address decides, whichever frame asks.
        const gchar* uri = webkit_web_view_get_uri(view);
        if (!uri) return false;
        auto parsed = fw::parse_url(uri);
        if (!parsed) return false;
        auto host = fw::url_host(*parsed);
        return host && record->host && *host == *record->host;
    }();
    if (allowed) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

}  // namespace orvex
