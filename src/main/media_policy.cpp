#include "media_policy.hpp"

#include <webkit2/webkit2.h>

#include "base/url.hpp"

namespace orvex {

namespace {

struct HandlerRecord {
    std::optional<std::string> host;
};

void free_record(gpointer data, GClosure*) { delete static_cast<HandlerRecord*>(data); }

}  // namespace

void enable_media_capture(WebKitWebView* view) {
    g_object_ref(view);
    if (WebKitSettings* settings = webkit_web_view_get_settings(view)) {
        g_object_ref(settings);
        webkit_settings_set_enable_webrtc(settings, TRUE);
        webkit_settings_set_enable_media_stream(settings, TRUE);
        g_object_unref(settings);
    }
    g_object_unref(view);
}

void connect_permission_request(std::optional<std::string> permission_host, WebKitWebView* view) {
    g_object_ref(view);
    auto* record = new HandlerRecord{std::move(permission_host)};
    g_signal_connect_data(view, "permission-request", G_CALLBACK(on_permission_request), record,
                          free_record, GConnectFlags(0));
    g_object_unref(view);
}

int on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, void* data) {
    const auto* record = static_cast<const HandlerRecord*>(data);
    // The top-level document's address decides, whichever frame asks.
    const bool allowed = [&] {
        const gchar* uri = webkit_web_view_get_uri(view);
        if (!uri) return false;
        auto parsed = fw::parse_url(uri);
        if (!parsed) return false;
        auto host = fw::url_host(*parsed);
        if (!host || !record->host) return false;
        if (*host != *record->host) return false;
        const GType type = G_OBJECT_TYPE(request);
        return g_type_is_a(type, webkit_geolocation_permission_request_get_type()) ||
               g_type_is_a(type, webkit_user_media_permission_request_get_type());
    }();
    if (allowed) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

}  // namespace orvex
