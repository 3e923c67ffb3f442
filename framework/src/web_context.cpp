// The webview context that all windows share: the asset scheme, the data directories and
// TLS with one optional extra trusted certificate.
#include <libsoup/soup.h>

#include <algorithm>
#include <cstring>

#include "app_internal.hpp"

namespace fw::detail {
namespace {

void finish_with(WebKitURISchemeRequest* request, guint status, const char* reason,
                 const std::string& mime, GBytes* body) {
    auto stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body));
    auto response = Ref<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), gint64(g_bytes_get_size(body))));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    // Text is UTF-8, whatever the page declares (or fails to).
    std::string type = mime;
    if (mime.starts_with("text/") || mime == "application/json" || mime.ends_with("+xml") ||
        mime == "application/xml")
        type += "; charset=utf-8";
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    // The pages are part of the program: never served from a stale cache after an update.
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes it over
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void not_found(WebKitURISchemeRequest* request) {
    static const char kBody[] = "Not Found";
    GBytesPtr body(g_bytes_new_static(kBody, sizeof kBody - 1));
    finish_with(request, 404, "Not Found", "text/plain", body.get());
}

// Serves app://localhost/PATH from the asset table; every other address is not found.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto& table = **static_cast<std::shared_ptr<const AssetTable>*>(data);
    GUriPtr uri(g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr));
    if (!uri) return not_found(request);
    const char* host = g_uri_get_host(uri.get());
    std::string path = g_uri_get_path(uri.get());
    bool ours = host && g_ascii_strcasecmp(host, std::string(kAssetHost).c_str()) == 0;
    uri.reset();
    const EmbeddedAsset* asset = ours ? table.find(path) : nullptr;
    if (!asset) return not_found(request);
    GBytesPtr body;
    if (asset->encoding == AssetEncoding::identity) {
        body = GBytesPtr(g_bytes_new_static(asset->bytes.data(), asset->bytes.size()));
    } else {
        auto decoded = decode_asset(*asset);
        if (!decoded) {
            GErr e(g_error_new(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "%s", decoded.error().c_str()));
            webkit_uri_scheme_request_finish_error(request, e.get());
            return;
        }
        body = GBytesPtr(g_bytes_new(decoded->data(), decoded->size()));
    }
    finish_with(request, 200, "OK", std::string(mime_type_for_path(path)), body.get());
}

void free_table(gpointer data) { delete static_cast<std::shared_ptr<const AssetTable>*>(data); }

std::string pem_of(GTlsCertificate* cert) {
    GStr pem;
    g_object_get(cert, "certificate-pem", pem.out(), nullptr);
    return to_string(pem);
}

std::string host_of(const char* address) {
    GUriPtr uri(g_uri_parse(address, G_URI_FLAGS_NONE, nullptr));
    if (!uri) return {};
    const char* host = g_uri_get_host(uri.get());
    // IPv6 literals: GUri gives them without brackets, as the TLS identity wants them.
    return host ? host : "";
}

}  // namespace

bool TlsTrust::covers(const std::string& host) const {
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

Result<std::shared_ptr<TlsTrust>> load_tls_trust(const std::string& pem_file,
                                                 std::vector<std::string> hosts) {
    GErr error;
    GList* list = g_tls_certificate_list_new_from_file(pem_file.c_str(), error.out());
    if (error)
        return err("cannot load the trusted certificate " + pem_file + ": " + error.message());
    auto trust = std::make_shared<TlsTrust>();
    for (GList* l = list; l; l = l->next)
        trust->certificates.push_back(Ref<GTlsCertificate>::adopt(G_TLS_CERTIFICATE(l->data)));
    g_list_free(list);
    if (trust->certificates.empty()) return err("no certificate in " + pem_file);
    trust->hosts = std::move(hosts);
    return trust;
}

Ref<WebKitWebContext> make_web_context(const Application::Builder::Config& config,
                                       const std::shared_ptr<TlsTrust>& tls) {
    Ref<WebKitWebContext> context;
    if (config.data_directories) {
        auto manager = Ref<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(
            g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                         config.data_directories->first.c_str(), "base-cache-directory",
                         config.data_directories->second.c_str(), nullptr)));
        context = Ref<WebKitWebContext>::adopt(
            webkit_web_context_new_with_website_data_manager(manager.get()));
    } else {
        context = Ref<WebKitWebContext>::adopt(webkit_web_context_new());
    }
    WebKitWebContext* ctx = context.get();

    // Strict TLS: a certificate error fails the load, except as allowed below.
    webkit_website_data_manager_set_tls_errors_policy(
        webkit_web_context_get_website_data_manager(ctx), WEBKIT_TLS_ERRORS_POLICY_FAIL);
    if (tls) {
        for (const auto& host : tls->hosts)
            for (const auto& cert : tls->certificates)
                webkit_web_context_allow_tls_certificate_for_host(ctx, cert.get(), host.c_str());
    }

    std::string scheme(kAssetScheme);
    webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), serve_asset,
                                           new std::shared_ptr<const AssetTable>(config.assets),
                                           free_table);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    // A secure context, like https; and display-isolated: pages of other schemes cannot
    // show or link to the application's own pages.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
    return context;
}

namespace {

// The allowance goes to the network process on a path of its own, so a load sent at once
// can get there first and fail on the same certificate: each retry waits a little longer,
// and after the last the error page stands.
constexpr int kTlsAttempts = 5;
constexpr guint kTlsRetryStepMs = 50;

// One webview's retries, main thread only. Any load that starts after a retry was planned
// (the page's or the program's own) makes that retry void, and each load of a new document
// has the full number of attempts again.
struct TlsRetries {
    unsigned loads_started = 0;
    std::map<std::pair<std::string, std::string>, int> attempts;  // (host, certificate PEM)
};

struct TlsRetry {
    GWeakRef view;
    std::string address;
    std::shared_ptr<TlsRetries> state;
    unsigned loads_started;
};

gboolean retry_load(gpointer data) {
    auto* retry = static_cast<TlsRetry*>(data);
    if (retry->state->loads_started != retry->loads_started) return G_SOURCE_REMOVE;
    if (auto view = Ref<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_weak_ref_get(&retry->view))))
        webkit_web_view_load_uri(view.get(), retry->address.c_str());
    return G_SOURCE_REMOVE;
}

void free_retry(gpointer data) {
    auto* retry = static_cast<TlsRetry*>(data);
    g_weak_ref_clear(&retry->view);
    delete retry;
}

bool issued_by_trusted(const TlsTrust& tls, GTlsCertificate* cert, const std::string& host) {
    auto identity = Ref<GSocketConnectable>::adopt(g_network_address_new(host.c_str(), 0));
    return std::any_of(tls.certificates.begin(), tls.certificates.end(),
                       [&](const Ref<GTlsCertificate>& ca) {
                           return g_tls_certificate_verify(cert, identity.get(), ca.get()) == 0;
                       });
}

}  // namespace

void attach_tls_trust(WebKitWebView* view, std::shared_ptr<TlsTrust> tls,
                      std::vector<SignalConnection>& signals) {
    auto state = std::make_shared<TlsRetries>();
    signals.push_back(connect_signal<void, WebKitWebView*, WebKitLoadEvent>(
        view, "load-changed", [state](WebKitWebView*, WebKitLoadEvent event) {
            if (event == WEBKIT_LOAD_STARTED) ++state->loads_started;
            if (event == WEBKIT_LOAD_COMMITTED) state->attempts.clear();
        }));
    // A certificate issued by the trusted one (rather than the trusted one itself) is only
    // seen when a load fails: check it, allow it for that host, and load again.
    std::function<gboolean(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags)> fn =
        [tls, state](WebKitWebView* v, gchar* failing, GTlsCertificate* cert,
                     GTlsCertificateFlags) -> gboolean {
        std::string host = host_of(failing);
        if (host.empty() || !tls->covers(host) || !cert) return FALSE;
        int& attempt = state->attempts[std::make_pair(host, pem_of(cert))];
        if (attempt >= kTlsAttempts) return FALSE;
        if (attempt == 0 && !issued_by_trusted(*tls, cert, host)) return FALSE;
        webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(v), cert,
                                                          host.c_str());
        auto* retry = new TlsRetry{{}, failing, state, state->loads_started};
        g_weak_ref_init(&retry->view, v);
        g_timeout_add_full(G_PRIORITY_DEFAULT, kTlsRetryStepMs * guint(attempt), retry_load, retry,
                           free_retry);
        ++attempt;
        return TRUE;
    };
    signals.push_back(
        connect_signal<gboolean, WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags>(
            view, "load-failed-with-tls-errors", std::move(fn)));
}

}  // namespace fw::detail
