// The sign-on client over libcurl's multi interface, driven in the caller's thread.
//
// The multi interface lets one loop enforce two separate limits: one from the start of the
// request until the reply's status and headers are complete, and a fresh one for the body that
// starts when the headers are done. An overall CURLOPT_TIMEOUT would cut a slow but legitimate
// body, so none is set; the connect limit is curl's own.
//
// Nothing here logs, and no error carries curl's words: tokens travel in headers and bodies,
// and only the kind of a failure leaves this file.
#include "shared_signin/net/signon_client.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

#include "platform.hpp"

namespace orvex::signin {

namespace {

using Clock = std::chrono::steady_clock;

// Sign-on replies are a few small JSON members; anything far larger is not one of them, and
// reading it would only cost memory.
constexpr std::size_t kMaxBody = 1 << 20;

bool curl_ready() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

// A header value may not hold a control character other than horizontal tab, nor DEL: such a
// value could split the request or smuggle a header.
bool is_header_value_allowed(std::string_view value) {
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

bool is_header_name_allowed(std::string_view name) {
    static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
    if (name.empty()) return false;
    for (char c : name) {
        const bool alnum =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && kSpecials.find(c) == std::string_view::npos) return false;
    }
    return true;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What the callbacks learn while curl works.
struct Transfer {
    CURL* easy = nullptr;
    bool read_body = true;
    bool headers_done = false;
    long status = 0;
    std::optional<NetError> verdict;  // decided from the status alone
    bool stopped_after_headers = false;
    Clock::time_point body_deadline{};
    std::chrono::milliseconds body_timeout{};
    std::string body;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t len = size * count;
    if (t.headers_done) return len;  // trailers of a chunked body
    const std::string_view line(data, len);
    if (line != "\r\n" && line != "\n") return len;

    // An empty line ends one header block. Interim 1xx blocks are followed by the real one.
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return len;
    t.headers_done = true;
    t.status = code;
    t.body_deadline = Clock::now() + t.body_timeout;
    // Returning short makes curl abort the transfer: a refusal or an error status is known
    // from the status line, and its body is never wanted.
    if (code == 401 || code == 403) {
        t.verdict = NetError::Rejected;
        return 0;
    }
    if (code < 200 || code > 299) {
        t.verdict = NetError::Network;
        return 0;
    }
    if (!t.read_body) {
        t.stopped_after_headers = true;
        return 0;
    }
    return len;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t len = size * count;
    if (t.body.size() + len > kMaxBody) return 0;
    t.body.append(data, len);
    return len;
}

}  // namespace

// Made at the first request. The easy handle is out of the multi handle between requests,
// and goes first (members end in reverse order); the multi handle closes the connection.
struct HttpClient::Handles {
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<CURL, EasyDeleter> easy;
};

namespace {

// One POST with the client's limits. read_body false stops as soon as the headers are in.
//
// The easy handle is reset to curl's defaults first, so nothing of an earlier request's
// settings is left on it; what a reset keeps is what the client wants kept: the open
// connection, the TLS session. The multi handle keeps the connection cache and the parsed
// certificate authorities (curl's CA cache) between requests.
Result<HttpReply, NetError> perform_post(HttpClient::Handles& handles, const ClientOptions& options,
                                         std::string_view path,
                                         const std::map<std::string, std::string>& headers,
                                         const nlohmann::json& body, bool read_body) {
    const auto start = Clock::now();
    const Err<NetError> network{NetError::Network};

    for (const auto& [name, value] : headers) {
        if (!is_header_name_allowed(name) || !is_header_value_allowed(value)) return network;
    }
    std::string payload;
    try {
        payload = body.dump();  // compact; std::map orders members by the bytes of their names
    } catch (const nlohmann::json::exception&) {
        return network;  // a text that is not UTF-8 cannot be sent as JSON
    }

    if (!curl_ready()) return network;
    if (!handles.multi) handles.multi.reset(curl_multi_init());
    if (!handles.easy) handles.easy.reset(curl_easy_init());
    if (!handles.easy || !handles.multi) return network;
    curl_easy_reset(handles.easy.get());
    CURLM* multi = handles.multi.get();

    std::unique_ptr<curl_slist, ListDeleter> list;
    auto add_header = [&list](const std::string& line) {
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (!next) return false;
        (void)list.release();
        list.reset(next);
        return true;
    };
    bool headers_ok = add_header("Content-Type: application/json") && add_header("Accept: */*") &&
                      add_header("Expect:");  // no 100-continue round trip for larger bodies
    for (const auto& [name, value] : headers) {
        // "Name:" with nothing after it would remove the header; "Name;" sends it empty.
        headers_ok = headers_ok && add_header(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!headers_ok) return network;

    Transfer t;
    t.easy = handles.easy.get();
    t.read_body = read_body;
    t.body_timeout = options.body_timeout;

    const std::string url = options.origin + std::string(path);
    CURL* h = handles.easy.get();
    bool set_ok = true;
    auto set = [&set_ok](CURLcode c) { set_ok = set_ok && c == CURLE_OK; };
    set(curl_easy_setopt(h, CURLOPT_URL, url.c_str()));
    // Tokens never travel in clear text, and a redirect is never followed.
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(h, CURLOPT_POST, 1L));
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.data()));
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size())));
    set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get()));
    set(curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str()));
    set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options.connect_timeout.count())));
    set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header));
    set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &t));
    set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body));
    set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &t));
    if (options.ca_file) {
        // This replaces curl's CA bundle file but keeps its CA directory (Debian's libcurl
        // uses /etc/ssl/certs for both), so the system's authorities stay trusted beside the
        // extra one. Peer and host verification stay on.
        set(curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file->c_str()));
    }
    if (!set_ok || curl_multi_add_handle(multi, h) != CURLM_OK) return network;

    const auto header_deadline = start + options.header_timeout;
    bool finished = false;
    bool timed_out = false;
    CURLcode result = CURLE_OK;
    while (true) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
                finished = true;
                result = msg->data.result;
            }
        }
        if (finished || running == 0) break;
        // The headers may have completed during perform: the deadline is then the body's.
        const auto deadline = t.headers_done ? t.body_deadline : header_deadline;
        const auto now = Clock::now();
        if (now >= deadline) {
            timed_out = true;
            break;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) !=
            CURLM_OK) {
            break;
        }
    }
    curl_multi_remove_handle(multi, h);

    if (t.verdict) return Err<NetError>{*t.verdict};
    if (!t.headers_done) return network;
    if (t.stopped_after_headers) return HttpReply{t.status, {}};
    // From here the status was 2xx: a body not read in full in time is the reply's fault.
    if (timed_out || !finished || result != CURLE_OK) return Err<NetError>{NetError::BadResponse};
    return HttpReply{t.status, std::move(t.body)};
}

Result<nlohmann::json, NetError> post_and_read(HttpClient& client, std::string_view path,
                                               const std::map<std::string, std::string>& headers,
                                               const nlohmann::json& body) {
    return read_json(client.post_json(path, headers, body));
}

const nlohmann::json* member(const nlohmann::json& value, const char* name) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
}

const std::string* string_member(const nlohmann::json& value, const char* name) {
    const nlohmann::json* m = member(value, name);
    return m && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

HttpClient::HttpClient(ClientOptions options) : options_(std::move(options)) {}
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

Result<HttpReply, NetError> HttpClient::post_json(std::string_view path,
                                                  const std::map<std::string, std::string>& headers,
                                                  const nlohmann::json& body) {
    if (!handles_) handles_ = std::make_unique<Handles>();
    return perform_post(*handles_, options_, path, headers, body, true);
}

Result<HttpReply, NetError> HttpClient::post_json_headers_only(
    std::string_view path, const std::map<std::string, std::string>& headers,
    const nlohmann::json& body) {
    if (!handles_) handles_ = std::make_unique<Handles>();
    return perform_post(*handles_, options_, path, headers, body, false);
}

HttpClient http_client() {
    ClientOptions options;
    options.origin = orvex::platform_origin();
    options.ca_file = orvex::signon_ca_file();
    return HttpClient(std::move(options));
}

Result<nlohmann::json, NetError> read_json(const Result<HttpReply, NetError>& reply) {
    if (!reply) return Err<NetError>{reply.error()};
    const long status = reply->status;
    if (status == 401 || status == 403) return Err<NetError>{NetError::Rejected};
    if (status < 200 || status > 299) return Err<NetError>{NetError::Network};
    nlohmann::json value = nlohmann::json::parse(reply->body, nullptr, false);
    if (value.is_discarded()) return Err<NetError>{NetError::BadResponse};
    return value;
}

Result<std::string, NetError> mint_ticket(HttpClient& client, std::string_view access_token) {
    auto reply = post_and_read(client, "/api/sso/ticket",
                               {{"Authorization", "Bearer " + std::string(access_token)}},
                               {{"panel", "kelo-desktop"}});
    if (!reply) return Err<NetError>{reply.error()};
    const std::string* ticket = string_member(*reply, "ticket");
    if (!ticket || ticket->size() < 16) return Err<NetError>{NetError::BadResponse};
    return *ticket;
}

Result<ClientSession, NetError> client_session(HttpClient& client, std::string_view ticket) {
    auto reply =
        post_and_read(client, "/api/sso/client-session", {}, {{"ticket", std::string(ticket)}});
    if (!reply) return Err<NetError>{reply.error()};
    const nlohmann::json* user = member(*reply, "user");
    const std::string* id = user ? string_member(*user, "id") : nullptr;
    const std::string* token = string_member(*reply, "token");
    const std::string* refresh = string_member(*reply, "refreshToken");
    if (!id || id->empty() || !token || !refresh) return Err<NetError>{NetError::BadResponse};
    return ClientSession{*id, *token, *refresh};
}

Result<TokenPair, NetError> refresh_session(HttpClient& client, std::string_view refresh_token) {
    auto reply = post_and_read(client, "/api/auth/refresh", {},
                               {{"refreshToken", std::string(refresh_token)}});
    if (!reply) return Err<NetError>{reply.error()};
    const std::string* token = string_member(*reply, "token");
    const std::string* refresh = string_member(*reply, "refreshToken");
    if (!token || !refresh) return Err<NetError>{NetError::BadResponse};
    return TokenPair{*token, *refresh};
}

void logout_everywhere(HttpClient& client, std::string_view refresh_token) {
    // Sign-out goes on whatever the platform answers, so the reply's body is never waited for.
    (void)client.post_json_headers_only(
        "/api/auth/logout", {},
        {{"everywhere", true}, {"refreshToken", std::string(refresh_token)}});
}

}  // namespace orvex::signin
