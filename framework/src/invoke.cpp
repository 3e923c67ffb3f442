// Calls and their answers; nothing here touches GTK. Arguments: invoke_args.cpp.
#include "fw/invoke.hpp"

#include <cxxabi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace fw {

namespace detail {
// Demangles through the C++ ABI. When that fails, the status is nonzero and the raw name from
// type_info is used instead, so the caller gets a text either way.
std::string readable_type_name(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : type.name();
    // The demangler allocates with malloc, so the buffer goes back with free, which also accepts
    // null; out holds its own copy by now.
    std::free(name);
    return out;
}
}  // namespace detail

// ---- responder -------------------------------------------------------------------------

bool Responder::Target::answer(Result<nlohmann::json> a) {
    // The atomic exchange lets one caller through: a second answer, even one racing in from
    // another thread, reads true and returns false. The flag is set before delivery, so an answer
    // whose delivery throws still counts as given.
    if (answered_.exchange(true)) return false;
    try {
        deliver(std::move(a));
    } catch (const std::exception& e) {
        // The exception ends here because answer() also runs from the destructor and the noexcept
        // move assignment of Responder, where letting it escape would terminate the process.
        std::fprintf(stderr, "fw: delivering the answer of %s failed: %s\n", command_.c_str(),
                     e.what());
    }
    return true;
}

namespace {

// A responder that hands its answer to a function.
class SinkTarget final : public Responder::Target {
public:
    SinkTarget(Responder::Sink sink, std::string command)
        : Target(std::move(command)), sink_(std::move(sink)) {}

protected:
    void deliver(Result<nlohmann::json> answer) override {
        // With an empty sink the answer is dropped, yet the call counts as answered.
        if (sink_) sink_(std::move(answer));
    }

private:
    Responder::Sink sink_;
};

}  // namespace

Responder::Responder(Sink sink, std::string command)
    : state_(std::make_shared<SinkTarget>(std::move(sink), std::move(command))) {}

Responder::Responder(Responder&&) noexcept = default;

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        // The call held so far would lose its responder in the move below, so it gets the "ended
        // without an answer" error first.
        if (state_ && !state_->answered())
            state_->answer(err(error_text::unanswered(state_->command_)));
        state_ = std::move(other.state_);
    }
    return *this;
}

Responder::~Responder() {
    // The text is made only for a call that is still unanswered, not for every call.
    if (state_ && !state_->answered())
        state_->answer(err(error_text::unanswered(state_->command_)));
}

bool Responder::resolve(nlohmann::json value) { return respond(std::move(value)); }
bool Responder::reject(std::string text) { return respond(err(std::move(text))); }
// False means that nothing was delivered by this call: the responder was moved from and has no
// state, or an answer was already given.
bool Responder::respond(Result<nlohmann::json> answer) {
    return state_ && state_->answer(std::move(answer));
}
bool Responder::answered() const { return state_ && state_->answered(); }

// ---- invocation ------------------------------------------------------------------------

Invocation::Invocation(std::string command, InvokePayload payload, Responder responder,
                       CallerInfo caller)
    : command_(std::move(command)),
      payload_(std::move(payload)),
      responder_(std::move(responder)),
      caller_(std::move(caller)) {}

Result<Window> Invocation::window() const {
    if (!caller_.window || !caller_.window->is_open())
        return err(error_text::not_a_window(command_));
    return *caller_.window;
}

// An open window is not enough: its current document must equal the one recorded with the caller.
bool Invocation::from_shown_document() const {
    return caller_.window && caller_.window->is_open() &&
           caller_.window->document() == caller_.document;
}

// A reference cannot express "none", so a call without an application ends the process with a
// message.
Application& Invocation::app() const {
    if (!caller_.app) {
        std::fprintf(stderr, "fw: the call %s has no application\n", command_.c_str());
        std::abort();
    }
    return *caller_.app;
}

}  // namespace fw
