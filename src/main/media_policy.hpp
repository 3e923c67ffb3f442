// The main window's media settings and its answer to the web engine's permission requests:
// location and camera/microphone only for pages on the start address's host, nothing else.
#pragma once

#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPermissionRequest WebKitPermissionRequest;

namespace orvex {

// Turns WebRTC and media streams on in the webview's settings.
void enable_media_capture(WebKitWebView* view);

// Attaches on_permission_request with its own copy of the host; the copy lives as long as
// the connection.
void connect_permission_request(std::optional<std::string> permission_host, WebKitWebView* view);

// The handler of "permission-request": decides every request itself (always TRUE).
int on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, void* record);

}  // namespace orvex
