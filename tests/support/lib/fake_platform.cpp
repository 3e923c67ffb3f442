#include "fake_platform.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "test_certificate.hpp"
#include "test_env.hpp"
#include "trace.hpp"

namespace orvex::test {

namespace fs = std::filesystem;

namespace {

bool same_name(std::string_view a, std::string_view b) {
    // A string_view need not end in a null character, so the comparison is bounded by the length,
    // which must be equal first.
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// cpp-httplib passes the peer's and its own address as if they were request headers.
bool is_server_note(std::string_view name) {
    return same_name(name, "REMOTE_ADDR") || same_name(name, "REMOTE_PORT") ||
           same_name(name, "LOCAL_ADDR") || same_name(name, "LOCAL_PORT");
}

fs::path make_private_dir() {
    std::string templ = run_tmp_dir() + "/fake-platform.XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("fake platform: no temporary folder");
    return templ;
}

// Every token and ticket that passes through the platform, as the suite's trace knows them:
// string members whose names speak of a token or a ticket, at any depth.
void note_secrets_in_json(const nlohmann::json& value) {
    if (value.is_array()) {
        for (const auto& v : value) note_secrets_in_json(v);
        return;
    }
    if (!value.is_object()) return;
    for (const auto& [name, v] : value.items()) {
        std::string lower = name;
        // The cast to unsigned char matters: tolower is undefined for the negative values a plain
        // char can hold.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (v.is_string() && (lower.find("token") != std::string::npos ||
                              lower.find("ticket") != std::string::npos)) {
            note_secret(v.get<std::string>());
        } else {
            // A member that is not a string is searched further even when its own name matches:
            // {"token":{"ticket":"x"}} notes x.
            note_secrets_in_json(v);
        }
    }
}

void note_secrets_in(std::string_view body) {
    // Parsing without exceptions turns a body that is not JSON into a discarded value, which is
    // neither array nor object, so nothing is noted.
    note_secrets_in_json(nlohmann::json::parse(body, nullptr, false));
}

int port_of(const sockaddr_storage& addr) {
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    // Matches no real port, so sockets of other families are never picked.
    return -1;
}

// Shuts the server's end of the connection between these two ports down; the server's thread
// then fails its writes and drops it. The handler is not told which socket it serves, so the
// socket is found among the process's descriptors. False when it was not found.
bool shut_connection(int local_port, int remote_port) {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return false;
    bool shut = false;
    while (dirent* e = ::readdir(d)) {
        const int fd = std::atoi(e->d_name);
        struct stat st {};
        // "." and ".." convert to 0 and fall out here together with the standard streams.
        if (fd <= 2 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_storage local{}, peer{};
        socklen_t local_len = sizeof local, peer_len = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) {
            // A listening socket has no peer, so getpeername fails and it is passed over.
            continue;
        }
        // The order of the ports matters. A client in this same process holds a socket with the
        // two swapped, and that end must not be the one shut down.
        if (port_of(local) == local_port && port_of(peer) == remote_port) {
            // The descriptor is shut down but not closed, because it still belongs to the server.
            // Closing it here could let its number be reused while the server's thread still works
            // with it.
            shut = ::shutdown(fd, SHUT_RDWR) == 0;
            break;
        }
    }
    ::closedir(d);
    return shut;
}

// Serves every request through serve on a free port of 127.0.0.1 and returns the port.
int start_server(httplib::Server& server, std::thread& listener,
                 const httplib::Server::Handler& serve) {
    // Held replies each keep a worker; leave plenty for the rest.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // An idle connection occupies a worker for at most two seconds before it is let go.
    server.set_keep_alive_timeout(2);
    // A reply goes out as headers and body in two writes; without this the client's delayed
    // acknowledgement adds some 40 ms to every exchange.
    server.set_tcp_nodelay(true);
    server.set_read_timeout(std::chrono::seconds(5));
    // One handler takes every path, so routing happens in Impl::serve() and routes can be added or
    // replaced while the server runs.
    server.Get(".*", serve);
    server.Post(".*", serve);
    server.Put(".*", serve);
    server.Patch(".*", serve);
    server.Delete(".*", serve);
    server.Options(".*", serve);

    // Binding before the thread starts makes the port known here and lets a failure be thrown to
    // the caller.
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("fake platform: no port");
    // The thread holds a reference to the server, which must therefore outlive it;
    // FakePlatform::stop() joins it.
    listener = std::thread([&server] { server.listen_after_bind(); });
    // stop() only works once the loop runs; the port already accepts connections.
    for (int i = 0; i < 500 && !server.is_running(); ++i) {
        // 500 rounds of 10 ms limit the wait to about five seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return port;
}

}  // namespace

// Gives the first header of that name, ignoring case. A missing header and an empty one both give
// an empty string; has_header() tells them apart.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (same_name(k, name)) return v;
    }
    return {};
}

bool RecordedRequest::has_header(std::string_view name) const {
    for (const auto& kv : headers) {
        if (same_name(kv.first, name)) return true;
    }
    return false;
}

// A body that is not JSON gives a discarded value and does not throw.
nlohmann::json RecordedRequest::json() const { return nlohmann::json::parse(body, nullptr, false); }

Reply Reply::json(const nlohmann::json& body, int status) {
    Reply r;
    r.status = status;
    r.body = body.dump();
    return r;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    return r;
}

// The request is held until the platform stops, and it keeps a worker thread all that time.
Reply Reply::silent() {
    Reply r;
    r.never_answer = true;
    return r;
}

// The reply still announces its full length. With a body of 10 bytes, a cut after 4 sends 4 and
// drops the connection, while a cut after 20 changes nothing. An empty body is sent as usual.
Reply Reply::cut(Reply full, std::size_t bytes) {
    full.cut_body_after = bytes;
    return full;
}

Reply Reply::hang_up_reply() {
    Reply r;
    r.hang_up = true;
    return r;
}

struct FakePlatform::Impl {
    fs::path dir;
    TestCertificate cert;
    fs::path trust_file;  // the authority and the server's certificate
    std::unique_ptr<httplib::SSLServer> server;
    std::thread listener;
    int port = 0;
    std::mutex plain_mu;  // opening the plain HTTP server
    std::unique_ptr<httplib::Server> plain;
    std::thread plain_listener;
    int plain_port = 0;

    // Guards the members below it. It is not held while a handler or the observer runs.
    mutable std::mutex mu;
    mutable std::condition_variable changed;  // a request arrived, or stopping began
    bool stopping = false;
    bool stopped = false;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    Handler fallback;
    std::function<void(const RecordedRequest&)> observer;
    std::vector<RecordedRequest> log;

    // Sleeps for d unless the server stops first; true when it slept the whole time.
    bool pause(std::chrono::milliseconds d) {
        std::unique_lock lock(mu);
        // wait_for gives the predicate's value, so true from it means stopping. An arriving
        // request also wakes this wait, but the predicate sends it back to sleep. A zero delay
        // returns at once.
        return !changed.wait_for(lock, d, [this] { return stopping; });
    }

    void serve(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec{req.method, req.path, req.target, {}, req.body};
        rec.remote_port = req.remote_port;
        for (const auto& [k, v] : req.headers) {
            if (!is_server_note(k)) rec.headers.emplace_back(k, v);
        }
        // Copied under the lock and called after it is released, so a handler may itself call on()
        // or requests(), and a slow one does not hold up other requests.
        Handler handler;
        std::function<void(const RecordedRequest&)> watch;
        {
            std::lock_guard lock(mu);
            // Logged before any answer is made, so wait_for_requests() also sees requests whose
            // reply is delayed or never comes.
            log.push_back(rec);
            auto it = routes.find({req.method, req.path});
            handler = it != routes.end() ? it->second : fallback;
            watch = observer;
        }
        changed.notify_all();
        if (watch) watch(rec);
        const std::string auth = rec.header("Authorization");
        // The first 7 characters are "Bearer "; what follows is the token.
        if (auth.starts_with("Bearer ")) note_secret(auth.substr(7));
        note_secrets_in(rec.body);

        Reply reply = handler ? handler(rec) : Reply::text(404, "");
        note_secrets_in(reply.body);
        if (reply.hang_up) {
            // Goes nowhere once the connection is down. Should the socket not be found, a 200
            // without a body goes out, which no test takes for a closed connection.
            res.status = shut_connection(req.local_port, req.remote_port) ? 503 : 200;
            return;
        }
        if (reply.never_answer) {
            // Sleeps until stop() sets stopping, however many requests arrive in between.
            std::unique_lock lock(mu);
            changed.wait(lock, [this] { return stopping; });
        }
        if (reply.never_answer || !pause(reply.delay_headers)) {
            res.status = 503;  // stopping: the connection goes down unanswered anyway
            return;
        }
        res.status = reply.status;
        for (const auto& [k, v] : reply.headers) res.set_header(k, v);
        if ((reply.delay_body.count() > 0 || reply.cut_body_after) && !reply.body.empty()) {
            // The content provider runs after the status and headers have gone out; returning
            // false from it drops the connection.
            auto body = std::make_shared<std::string>(std::move(reply.body));
            const auto delay = reply.delay_body;
            const std::size_t end =
                std::min(reply.cut_body_after.value_or(body->size()), body->size());
            const bool cut = end < body->size();
            res.set_content_provider(
                body->size(), reply.content_type,
                [this, body, delay, end, cut](std::size_t offset, std::size_t length,
                                              httplib::DataSink& sink) {
                    // Only the call at offset 0 waits, so a body sent in several pieces is delayed
                    // once. A stop during the wait drops the connection.
                    if (offset == 0 && delay.count() > 0 && !pause(delay)) return false;
                    // For 10 bytes cut after 4, the first call writes bytes 0 to 3 and the next
                    // arrives with offset 4 and ends here.
                    if (offset >= end && cut) return false;
                    return sink.write(body->data() + offset, std::min(length, end - offset));
                });
        } else {
            res.set_content(reply.body, reply.content_type);
        }
    }
};

FakePlatform::FakePlatform() : impl_(std::make_unique<Impl>()) {
    // A client that gives up mid-reply must not kill the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    Impl& s = *impl_;
    s.dir = make_private_dir();
    s.cert = make_test_certificate(s.dir);
    s.trust_file = s.dir / "trust.pem";
    {
        std::ofstream out(s.trust_file);
        out << std::ifstream(s.cert.ca_file).rdbuf() << std::ifstream(s.cert.cert_file).rdbuf();
        if (!out) throw std::runtime_error("fake platform: cannot write " + s.trust_file.string());
    }
    s.server =
        std::make_unique<httplib::SSLServer>(s.cert.cert_file.c_str(), s.cert.key_file.c_str());
    if (!s.server->is_valid()) throw std::runtime_error("fake platform: TLS set-up failed");
    // Requests are accepted from here on. Until a route or a fallback is set, each gets a 404 with
    // an empty body.
    s.port = start_server(
        *s.server, s.listener,
        [this](const httplib::Request& req, httplib::Response& res) { impl_->serve(req, res); });
}

FakePlatform::~FakePlatform() {
    // The server threads are joined before the folder with the certificate and key is removed.
    stop();
    std::error_code ec;
    fs::remove_all(impl_->dir, ec);
}

void FakePlatform::stop() {
    Impl& s = *impl_;
    {
        // The flags are set under the lock so that a waiting thread cannot miss the change between
        // its check and its sleep. A later call finds stopped set and returns.
        std::lock_guard lock(s.mu);
        if (s.stopped) return;
        s.stopping = s.stopped = true;
    }
    // Held and delayed replies wake here. Without it their workers would stay asleep and the joins
    // below would not finish.
    s.changed.notify_all();
    // The server's stop() has no effect before its loop runs, so a loop still starting gets up to
    // about five seconds.
    for (int i = 0; i < 500 && s.listener.joinable() && !s.server->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    s.server->stop();
    if (s.listener.joinable()) s.listener.join();
    // Keeps plain_http_port() from opening the second server while it is being shut down here.
    std::lock_guard plain_lock(s.plain_mu);
    if (s.plain) {
        s.plain->stop();
        if (s.plain_listener.joinable()) s.plain_listener.join();
    }
}

std::string FakePlatform::origin() const {
    return "https://127.0.0.1:" + std::to_string(impl_->port);
}
int FakePlatform::port() const { return impl_->port; }
const fs::path& FakePlatform::ca_file() const { return impl_->cert.ca_file; }
const fs::path& FakePlatform::trust_file() const { return impl_->trust_file; }
const fs::path& FakePlatform::dir() const { return impl_->dir; }

// The first call opens the server and later ones return the same port. Its requests use the same
// routes and land in the same log as those over TLS.
int FakePlatform::plain_http_port() {
    Impl& s = *impl_;
    std::lock_guard lock(s.plain_mu);
    if (!s.plain) {
        s.plain = std::make_unique<httplib::Server>();
        s.plain_port = start_server(*s.plain, s.plain_listener,
                                    [this](const httplib::Request& req, httplib::Response& res) {
                                        impl_->serve(req, res);
                                    });
    }
    return s.plain_port;
}

// A second handler for the same method and path replaces the first. Both must match exactly, and
// the path is compared without the query string.
void FakePlatform::on(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(impl_->mu);
    impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakePlatform::on_post(std::string path, Reply reply) {
    // The handler keeps its own copy of the reply and returns a fresh copy for each request.
    on("POST", std::move(path), [reply](const RecordedRequest&) { return reply; });
}
void FakePlatform::on_post(std::string path, Handler handler) {
    on("POST", std::move(path), std::move(handler));
}
void FakePlatform::on_get(std::string path, Reply reply) {
    on("GET", std::move(path), [reply](const RecordedRequest&) { return reply; });
}
void FakePlatform::on_get(std::string path, Handler handler) {
    on("GET", std::move(path), std::move(handler));
}

// Used when no route matches; an empty handler brings back the 404.
void FakePlatform::set_fallback(Handler handler) {
    std::lock_guard lock(impl_->mu);
    impl_->fallback = std::move(handler);
}

// The observer runs on the server's worker threads, ahead of the handler, and may be called for
// several requests at once.
void FakePlatform::set_observer(std::function<void(const RecordedRequest&)> observer) {
    std::lock_guard lock(impl_->mu);
    impl_->observer = std::move(observer);
}

std::vector<RecordedRequest> FakePlatform::requests() const {
    std::lock_guard lock(impl_->mu);
    // Returns a copy, so the caller can go through it while further requests arrive.
    return impl_->log;
}

std::vector<RecordedRequest> FakePlatform::requests_to(std::string_view path) const {
    std::lock_guard lock(impl_->mu);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->log) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

bool FakePlatform::wait_for_requests(std::string_view path, std::size_t count,
                                     std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mu);
    // Counts what is in the log, including requests from before the call: with two already there,
    // waiting for two returns at once. After clear_requests() the count starts again from zero.
    return impl_->changed.wait_for(lock, timeout, [&] {
        std::size_t n = 0;
        for (const auto& r : impl_->log) n += r.path == path;
        return n >= count;
    });
}

void FakePlatform::clear_requests() {
    std::lock_guard lock(impl_->mu);
    impl_->log.clear();
}

// Binds to port 0 so that the system picks a free port, reads its number back and closes the
// socket without ever listening. Connections to that port are refused as long as nothing else
// takes it.
int closed_local_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("closed_local_port: socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("closed_local_port: bind");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace orvex::test
