// The blocking HTTPS client of the platform's sign-on API and its four requests.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace orvex::signin {

// Every failure of a sign-on request falls into one of these; the HTTP client's own words
// are dropped.
enum class NetError {
    Rejected,     // status 401 or 403
    Network,      // not sent, no reply in time, or a status outside 2xx other than 401/403
    BadResponse,  // a 2xx reply whose body was not read in time, is not JSON, or lacks a member
};

struct ClientOptions {
    std::string origin;                  // the platform web origin, no trailing slash
    std::optional<std::string> ca_file;  // one extra trusted certificate authority (tests)
    std::string user_agent = "OrvexDesktop-Signin/0.1.0";
    std::chrono::milliseconds connect_timeout{4000};
    std::chrono::milliseconds header_timeout{8000};  // from the start until status and headers
    std::chrono::milliseconds body_timeout{8000};    // from the start of the body's read
};

// A reply's status and, for 2xx, its whole body.
struct HttpReply {
    long status = 0;
    std::string body;
};

// One client keeps one connection to the platform for its life, with what its TLS library
// parsed of the trusted authorities: the requests of one operation (a refresh and then a
// ticket) pay for the handshake and the authorities once. Every limit applies to each request
// on its own. Its requests run one at a time, in the thread that calls them; destroying the
// client closes the connection and frees what it kept.
class HttpClient {
public:
    explicit HttpClient(ClientOptions options);
    ~HttpClient();
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;

    // POSTs body (compact JSON, members in byte order) to origin + path. 401/403 → Rejected
    // with the body unread; other non-2xx → Network; a 2xx body not read in full in time →
    // BadResponse.
    Result<HttpReply, NetError> post_json(std::string_view path,
                                          const std::map<std::string, std::string>& headers,
                                          const nlohmann::json& body);
    // The same, returning as soon as the status and headers are in (the body is never read).
    Result<HttpReply, NetError> post_json_headers_only(
        std::string_view path, const std::map<std::string, std::string>& headers,
        const nlohmann::json& body);

    const ClientOptions& options() const { return options_; }

    struct Handles;  // curl's, made at the first request

private:
    ClientOptions options_;
    std::unique_ptr<Handles> handles_;
};

// The client every sign-in operation builds: the platform origin (and, in the testing build,
// the test's origin and certificate authority).
HttpClient http_client();

struct ClientSession {
    std::string user_id;
    std::string token;
    std::string refresh_token;
};

struct TokenPair {
    std::string token;
    std::string refresh_token;
};

// The common reading of every reply whose content matters.
Result<nlohmann::json, NetError> read_json(const Result<HttpReply, NetError>& reply);

// "/api/sso/ticket" with the access token as a Bearer header: a ticket of at least 16 bytes.
Result<std::string, NetError> mint_ticket(HttpClient& client, std::string_view access_token);
// "/api/sso/client-session": the user id and a token pair for a ticket.
Result<ClientSession, NetError> client_session(HttpClient& client, std::string_view ticket);
// "/api/auth/refresh": a fresh token pair for a refresh token.
Result<TokenPair, NetError> refresh_session(HttpClient& client, std::string_view refresh_token);
// "/api/auth/logout" with everywhere = true; its outcome is ignored by design.
void logout_everywhere(HttpClient& client, std::string_view refresh_token);

}  // namespace orvex::signin
