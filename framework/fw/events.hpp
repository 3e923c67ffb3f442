// Events: a name and a JSON payload, sent to the pages that listen for the name
// (`__SHELL__.event.listen`) and to listeners in the program (Application::listen).
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

struct Event {
    std::string name;
    nlohmann::json payload;
    // The window label an `emit_to` aimed at; none for an event to every window.
    std::optional<std::string> target;
    // The payload as the pages receive it: one JSON text, member order included.
    std::string payload_text;
};

// Runs on the main thread.
using EventListener = std::function<void(const Event&)>;

// Event names are not empty and hold only ASCII letters, digits, "-", "/", ":" and "_"
// ("orvex://update-progress").
bool valid_event_name(std::string_view name);

}  // namespace fw
