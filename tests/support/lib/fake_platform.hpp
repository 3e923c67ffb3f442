// A fake of the platform's web server for tests: HTTPS on 127.0.0.1 (a free port) with a
// certificate authority made for this instance. A test programs the reply of each route and
// then asserts on the requests that arrived. Every member is safe to call from any thread.
//
//   FakePlatform platform;
//   platform.on_post("/api/sso/ticket", Reply::json({{"ticket", "0123456789abcdef"}}));
//   ... point the client at platform.origin(), trusting platform.ca_file() ...
//   EXPECT_EQ(platform.requests_to("/api/sso/ticket").at(0).header("Accept"), "*/*");
//
// Every bearer token, and every token or ticket in a JSON body either way, is noted as a secret
// of the suite's trace (trace.hpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex::test {

struct RecordedRequest {
    std::string method;
    std::string path;                                          // without the query
    std::string target;                                        // as sent: path and query
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;
    int remote_port = 0;  // the client's port: one per connection

    // The first value of a header (names compare case-insensitively); "" when absent.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
    // The body as JSON; a discarded value when it is not JSON.
    nlohmann::json json() const;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // Wait this long before sending anything.
    std::chrono::milliseconds delay_headers{0};
    // Send the status and headers (with the body's length), then wait this long before the body.
    std::chrono::milliseconds delay_body{0};
    // Hold the connection without sending a byte until the server stops.
    bool never_answer = false;
    // Send the status and headers (with the whole body's length), then only this many bytes of
    // the body, and close the connection: a reply cut off in the middle.
    std::optional<std::size_t> cut_body_after;
    // Close the connection as soon as the request has arrived, without sending a byte.
    bool hang_up = false;

    static Reply json(const nlohmann::json& body, int status = 200);
    static Reply text(int status, std::string body, std::string content_type = "text/plain");
    static Reply silent();
    // This reply, cut off after `bytes` bytes of its body.
    static Reply cut(Reply full, std::size_t bytes);
    static Reply hang_up_reply();
};

class FakePlatform {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    // Makes the certificate and starts serving before it returns. Throws std::runtime_error
    // when it cannot.
    FakePlatform();
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    std::string origin() const;  // "https://127.0.0.1:PORT"
    int port() const;
    // The same routes, log and replies over plain HTTP, on a port of its own that opens at
    // the first call; that port.
    int plain_http_port();
    const std::filesystem::path& ca_file() const;  // the authority to trust (PEM)
    // The authority and the server's own certificate (PEM). A webview given only the authority
    // first sees the server's certificate on a failed load; given this, no load fails.
    const std::filesystem::path& trust_file() const;
    const std::filesystem::path& dir() const;  // this instance's own folder, removed at the end

    // Routes match method and path (without the query) exactly; a later call replaces an
    // earlier one.
    void on(std::string method, std::string path, Handler handler);
    void on_post(std::string path, Reply reply);
    void on_post(std::string path, Handler handler);
    void on_get(std::string path, Reply reply);
    void on_get(std::string path, Handler handler);
    // For requests that no route matches; by default a 404 with an empty body.
    void set_fallback(Handler handler);
    // Called with every request as it arrives, before its reply (on a server thread).
    void set_observer(std::function<void(const RecordedRequest&)> observer);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    // Waits until at least count requests to path have arrived; false on time-out.
    bool wait_for_requests(std::string_view path, std::size_t count,
                           std::chrono::milliseconds timeout) const;
    void clear_requests();

    // Releases held and delayed replies, closes the port and waits for the server's threads.
    // Called by the destructor; later calls do nothing.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed), for refused connections.
int closed_local_port();

}  // namespace orvex::test
