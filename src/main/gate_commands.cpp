#include "gate_commands.hpp"

#include "guard/own_page.hpp"

namespace orvex {

namespace {

Result<void> gate(const fw::Invocation& call) {
    auto caller = call.window();
    if (!caller) return err(caller.error());
    if (!is_own_page(call)) return err("gate: not the application's own page");
    return caller->show();
}

}  // namespace

Result<void> orvex_gate_open(const fw::Invocation& call) { return gate(call); }
Result<void> orvex_gate_show(const fw::Invocation& call) { return gate(call); }

Result<void> orvex_app_ready(const fw::Invocation& call) {
    if (auto caller = call.window(); !caller) return err(caller.error());
    if (!is_own_page(call)) return err("ready: not the application's own page");
    return {};
}

}  // namespace orvex
