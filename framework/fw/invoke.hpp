// One command call from a page: its name, its arguments, who called, and the responder that
// answers it.
//
// The road of a call: the page's `__SHELL__.core.invoke(cmd, args)` reaches the channel
// (src/channel.cpp), which checks it against the command authority before anything else;
// a "plugin:NAME|cmd" call then goes to the plugin NAME, any other to the application's
// invoke handler. Both run on the main thread, one call at a time, and either answer at
// once or move the call (or its responder) into a task that answers later.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>
#include <vector>

#include "base/command_authority.hpp"
#include "fw/result.hpp"
#include "fw/window.hpp"

namespace fw {

class Application;

namespace detail {
// "orvex::UpdateSlot" rather than the compiler's mangled name.
std::string readable_type_name(const std::type_info& type);
}  // namespace detail

// The framework's own answers, with the names they carry. Pages see these texts.
namespace error_text {
// "Command NAME not allowed by ACL": the authority refused the caller.
std::string not_allowed(std::string_view command);
// "Command NAME not found": no plugin command or handler of that name.
std::string not_found(std::string_view command);
// "plugin NAME not found": a "plugin:NAME|..." call for a plugin the application lacks.
std::string plugin_not_found(std::string_view plugin);
// "invalid args `KEY` for command `NAME`: REASON"
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);
// The reason for a required key that is absent: "command NAME missing required key KEY".
std::string missing_key(std::string_view command, std::string_view key);
// The reason for a call that carries raw bytes where named arguments are read.
std::string bytes_payload();
// "command `NAME` was not called from an open window"
std::string not_a_window(std::string_view command);
// "state not managed for command `NAME`: the application registered no TYPE"
std::string state_not_managed(std::string_view command, std::string_view type);
// What a page gets when a call's responder is dropped unanswered:
// "command `NAME` ended without an answer"
std::string unanswered(std::string_view command);
}  // namespace error_text

// What a call carries: a JSON value of named arguments (an object, as the page API sends
// it), or raw bytes when the page passed an ArrayBuffer or a typed array.
class InvokePayload {
public:
    // An empty object.
    InvokePayload() = default;
    static InvokePayload json(nlohmann::json value) { return InvokePayload(std::move(value)); }
    static InvokePayload bytes(std::vector<std::uint8_t> bytes) {
        return InvokePayload(std::move(bytes));
    }

    // A string member of the arguments kept in the buffer it came in (the engine's text of
    // a long string, an installer chunk of a mebibyte and more) instead of copied into the
    // JSON value; `owner` keeps that buffer alive.
    struct HeldText {
        std::string name;
        std::string_view text;
        std::shared_ptr<const void> owner;
    };
    // The JSON object `value` and, beside it, members held as they came; a held name is
    // never also a member of `value`.
    static InvokePayload json(nlohmann::json value, std::vector<HeldText> held);
    // The text of a held member, without a copy; nothing for any other member.
    std::optional<std::string_view> held_text(std::string_view name) const;

    bool is_bytes() const { return std::holds_alternative<std::vector<std::uint8_t>>(value_); }
    // The JSON value; a null value for a bytes payload.
    const nlohmann::json& json() const;
    // The bytes; empty for a JSON payload.
    const std::vector<std::uint8_t>& bytes() const;

private:
    explicit InvokePayload(nlohmann::json v) : value_(std::move(v)) {}
    explicit InvokePayload(std::vector<std::uint8_t> b) : value_(std::move(b)) {}
    // The empty object, which most calls carry, is told apart so that it needs no allocation.
    std::variant<std::monostate, nlohmann::json, std::vector<std::uint8_t>> value_;
    // Held members, and the whole JSON object with copies of them, made the first time
    // json() is asked for (most calls with a held member read only that member's text).
    struct Held;
    std::shared_ptr<Held> held_;
};

// Reads named arguments by key, with the framework's errors. The keys are the JSON member
// names exactly. Absent and null count as not given for the optional kinds. Every error is
// `error_text::invalid_args` naming the command and the key; a bytes payload fails every
// read with the bytes-payload reason. Members that no one reads are ignored.
class ArgReader {
public:
    ArgReader(std::string_view command, const InvokePayload& payload)
        : command_(command), payload_(payload) {}

    // A JSON string; absent gives the missing-key reason, null or another type a type error.
    Result<std::string> required_text(std::string_view key) const;
    // The same, without a copy: the view is into the call's payload and lives as long as the
    // call. For a text that may be large (an installer chunk).
    Result<std::string_view> required_text_view(std::string_view key) const;
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    // Any JSON number.
    Result<double> required_number(std::string_view key) const;
    Result<std::optional<double>> optional_number(std::string_view key) const;
    // Any JSON number, taken as a 32-bit float (rounded; beyond its range it is infinite).
    Result<std::optional<float>> optional_float(std::string_view key) const;
    // A JSON integer from 0 to 2^64 - 1; a negative or fractional number is out of range.
    Result<std::uint64_t> required_count(std::string_view key) const;
    Result<std::optional<std::uint64_t>> optional_count(std::string_view key) const;
    // A JSON integer from INT64_MIN to INT64_MAX.
    Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
    Result<bool> required_bool(std::string_view key) const;
    Result<std::optional<bool>> optional_bool(std::string_view key) const;
    // A JSON array of strings.
    Result<std::vector<std::string>> required_text_list(std::string_view key) const;
    // A JSON array of integers from 0 to 255: bytes, as `Array.from(uint8Array)` gives them.
    Result<std::vector<std::uint8_t>> required_bytes(std::string_view key) const;
    // Any JSON value but null; absent gives the missing-key reason.
    Result<nlohmann::json> required_value(std::string_view key) const;
    // Any JSON value; null when absent.
    Result<nlohmann::json> optional_value(std::string_view key) const;

private:
    // The member, or nullptr when absent; an error for a payload that has no members.
    Result<const nlohmann::json*> member(std::string_view key) const;
    Err<std::string> fail(std::string_view key, std::string_view reason) const;

    std::string_view command_;
    const InvokePayload& payload_;
};

// Answers one call, exactly once, from any thread: resolve with a JSON value or reject with
// one text. Later answers are ignored (and return false). A responder destroyed unanswered
// rejects with `error_text::unanswered`. Move-only; a moved-from responder answers nothing.
class Responder {
public:
    // Where the answer goes; called once, on the answering thread.
    using Sink = std::function<void(Result<nlohmann::json>)>;

    // The state behind a responder and its moves. A sender that keeps its own data for the
    // answer (the channel's reply to the page) derives from it, so that a call costs one
    // allocation instead of one for the state, one for the sink and one for the data.
    class Target {
    public:
        // `command` names the call in the unanswered text.
        explicit Target(std::string command) : command_(std::move(command)) {}
        Target(const Target&) = delete;
        Target& operator=(const Target&) = delete;
        virtual ~Target() = default;

        // True once the call has been answered.
        bool answered() const { return answered_.load(); }

    protected:
        // Called once, on the answering thread, with the answer.
        virtual void deliver(Result<nlohmann::json> answer) = 0;

    private:
        friend class Responder;
        bool answer(Result<nlohmann::json> answer);

        std::string command_;
        std::atomic<bool> answered_{false};
    };

    Responder() = default;
    // `command` names the call in the unanswered text.
    Responder(Sink sink, std::string command);
    explicit Responder(std::shared_ptr<Target> target) : state_(std::move(target)) {}
    Responder(Responder&&) noexcept;
    Responder& operator=(Responder&&) noexcept;
    ~Responder();

    bool resolve(nlohmann::json value);
    bool reject(std::string text);
    bool respond(Result<nlohmann::json> answer);
    // True once answered (by this responder or one it was moved from); false for an empty one.
    bool answered() const;
    explicit operator bool() const { return state_ != nullptr; }

private:
    std::shared_ptr<Target> state_;
};

// Who made a call, as the channel found it.
struct CallerInfo {
    Application* app = nullptr;
    std::optional<Window> window;
    CallOrigin origin = CallOrigin::local();
    // The document that sent the call (Window::document), as the window showed it then.
    std::uint64_t document = 0;
    // The grants of the command authority that let the call through (carried along only).
    Grants grants;
};

// One call, owned by whoever holds it: a handler answers it at once, or moves it whole into
// a task that reads its arguments and answers there. Move-only.
class Invocation {
public:
    Invocation(std::string command, InvokePayload payload, Responder responder,
               CallerInfo caller = {});
    Invocation(Invocation&&) noexcept = default;
    Invocation& operator=(Invocation&&) noexcept = default;

    // The command name exactly as the page passed it ("plugin:NAME|cmd" for plugins).
    const std::string& command() const { return command_; }
    const InvokePayload& payload() const { return payload_; }
    ArgReader args() const { return ArgReader(command_, payload_); }

    Responder& responder() { return responder_; }
    Responder take_responder() { return std::move(responder_); }
    bool resolve(nlohmann::json value) { return responder_.resolve(std::move(value)); }
    bool reject(std::string text) { return responder_.reject(std::move(text)); }
    bool respond(Result<nlohmann::json> answer) { return responder_.respond(std::move(answer)); }

    // The calling window; `error_text::not_a_window` when there is none or it has closed.
    Result<Window> window() const;
    // The application handle. Every call made by the framework has one; a call built by
    // hand without one (a test) must not ask for it.
    Application& app() const;
    bool has_app() const { return caller_.app != nullptr; }
    // The calling page, as its document committed it (followed through same-document
    // moves): local (the application's own) or remote with its address, parsed once when
    // the document set it (`origin().url()`); never that of a load still pending.
    const CallOrigin& origin() const { return caller_.origin; }
    // True while the calling window is open and still shows the document that sent the call.
    // Thread-safe.
    bool from_shown_document() const;
    const Grants& grants() const { return caller_.grants; }
    // The managed state of type T (Application::manage), or `error_text::state_not_managed`.
    // Defined in fw/application.hpp.
    template <class T>
    Result<std::shared_ptr<T>> state() const;

private:
    std::string command_;
    InvokePayload payload_;
    Responder responder_;
    CallerInfo caller_;
};

// The application's handler of the calls that are not plugin calls. Runs on the main thread.
// Returns true when it took the call (answered, or moved into a task that will answer);
// false leaves the call unanswered and the framework rejects it with `error_text::not_found`.
using InvokeHandler = std::function<bool(Invocation& call)>;

// A plugin's handler: `command` is the part of the key after "|". Runs on the main thread;
// returns false for a command the plugin does not have (then `error_text::not_found`).
using PluginHandler = std::function<bool(std::string_view command, Invocation& call)>;

}  // namespace fw
