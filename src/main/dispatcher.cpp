#include "dispatcher.hpp"

#include <map>
#include <string_view>

#include "fw/application.hpp"
#include "gate_commands.hpp"
#include "guard/own_page.hpp"
#include "signin/commands.hpp"
#include "speech.hpp"
#include "updater.hpp"
#include "window_commands.hpp"

namespace orvex {

namespace {

using nlohmann::json;

// Answers with a command's value (null for a command without one) or its failure text.
template <class T>
void answer(fw::Invocation& call, Result<T> result) {
    if (!result) {
        call.reject(result.error());
    } else if constexpr (std::is_void_v<T>) {
        call.resolve(nullptr);
    } else {
        call.resolve(json(std::move(result).value()));
    }
}

// The first input that fails is answered with its error, and nothing else happens.
#define ORVEX_READ(var, expr)     \
    auto var = (expr);            \
    if (!var) {                   \
        call.reject(var.error()); \
        return;                   \
    }

void tts_speak_command(fw::Invocation& call) {
    auto args = call.args();
    ORVEX_READ(text, args.required_text("text"));
    ORVEX_READ(lang, args.optional_text("lang"));
    ORVEX_READ(rate, args.optional_float("rate"));
    answer(call, tts_speak(*text, *lang, *rate));
}

template <Result<void> (*Command)(const fw::Invocation&)>
void guarded_command(fw::Invocation& call) {
    answer(call, Command(call));
}

// The updater writes a downloaded program and runs it: it answers the panel page in the
// start-up window only, and a refused call creates, writes and launches nothing.
bool update_refused(fw::Invocation& call) {
    if (auto window = call.window(); !window) return call.reject(window.error()), true;
    if (is_own_page(call)) return false;
    call.reject("update: not the application's own page");
    return true;
}

void open_app_window_command(fw::Invocation& call) {
    ORVEX_READ(url, call.args().required_text("url"));
    answer(call, orvex_open_app_window(*url));
}

void update_begin_command(fw::Invocation& call) {
    if (update_refused(call)) return;
    ORVEX_READ(slot, call.state<UpdateSlot>());
    auto args = call.args();
    ORVEX_READ(filename, args.required_text("filename"));
    ORVEX_READ(total, args.optional_count("total"));
    answer(call, orvex_update_begin(**slot, *filename, *total));
}

EmitEvent emitter(fw::Application& app) {
    // The updater builds its payload text itself, members in their order; the page gets
    // that text as it is.
    return [&app](const std::string& name, const std::string& payload) {
        (void)app.emit_json_text(name, payload);
    };
}

void update_chunk_command(fw::Invocation& call) {
    if (update_refused(call)) return;
    fw::Application& app = call.app();
    ORVEX_READ(slot, call.state<UpdateSlot>());
    // A mebibyte of base64 and more: read in place, not copied.
    ORVEX_READ(data, call.args().required_text_view("data"));
    answer(call, orvex_update_chunk(**slot, *data, emitter(app)));
}

void update_install_command(fw::Invocation& call) {
    if (update_refused(call)) return;
    ORVEX_READ(slot, call.state<UpdateSlot>());
    answer(call, orvex_update_install(**slot, exit_request(call.app()), fw::end_process_now));
}

void window_ctl_task(fw::Invocation call) {
    ORVEX_READ(window, call.window());
    auto args = call.args();
    ORVEX_READ(op, args.required_text("op"));
    ORVEX_READ(width, args.optional_number("width"));
    ORVEX_READ(height, args.optional_number("height"));
    answer(call, orvex_window_ctl(*window, WindowCtlArgs{*op, *width, *height}));
}

void open_window_task(fw::Invocation call) {
    fw::Application& app = call.app();
    auto args = call.args();
    ORVEX_READ(url, args.required_text("url"));
    ORVEX_READ(width, args.optional_number("width"));
    ORVEX_READ(height, args.optional_number("height"));
    ORVEX_READ(label, args.optional_text("label"));
    ORVEX_READ(title, args.optional_text("title"));
    answer(call, orvex_open_window(app, OpenWindowArgs{*url, *width, *height, *label, *title}));
}

#undef ORVEX_READ

// A command that runs as a task: the whole call moves into it, unread.
template <void (*Command)(fw::Invocation)>
void task_command(fw::Invocation& call) {
    fw::Application& app = call.app();
    app.spawn_async([moved = std::move(call)]() mutable { Command(std::move(moved)); });
}

using Handler = void (*)(fw::Invocation&);

// Matched byte for byte: no case folding, trimming or normalisation.
const std::map<std::string_view, Handler>& commands() {
    static const std::map<std::string_view, Handler> table = {
        {"tts_stop",
         [](fw::Invocation& c) {
             tts_stop();
             c.resolve(nullptr);
         }},
        {"tts_speak", tts_speak_command},
        {"tts_available", [](fw::Invocation& c) { c.resolve(tts_available()); }},
        {"orvex_gate_open", guarded_command<orvex_gate_open>},
        {"orvex_gate_show", guarded_command<orvex_gate_show>},
        {"orvex_app_ready", guarded_command<orvex_app_ready>},
        {"orvex_window_ctl", task_command<window_ctl_task>},
        {"orvex_open_window", task_command<open_window_task>},
        {"orvex_signin_mint", task_command<orvex_signin_mint>},
        {"orvex_update_begin", update_begin_command},
        {"orvex_update_chunk", update_chunk_command},
        {"orvex_signin_share", task_command<orvex_signin_share>},
        {"orvex_signin_state", orvex_signin_state},
        {"orvex_signin_forget", task_command<orvex_signin_forget>},
        {"orvex_update_install", update_install_command},
        {"orvex_open_app_window", open_app_window_command},
        {"orvex_signin_forget_here", task_command<orvex_signin_forget_here>},
    };
    return table;
}

}  // namespace

RequestExit exit_request(const fw::Application& app) {
    return [exit = app.exit_handle()](int status) { return exit.request(status); };
}

bool invoke_dispatcher(fw::Invocation& call) {
    const auto& table = commands();
    auto it = table.find(call.command());
    if (it == table.end()) return false;
    it->second(call);
    return true;
}

std::vector<std::string_view> dispatcher_commands() {
    std::vector<std::string_view> names;
    for (const auto& entry : commands()) names.push_back(entry.first);
    return names;
}

}  // namespace orvex
