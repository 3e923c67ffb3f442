// One script message of the page API and its answer, read and written apart from WebKit: the
// process's key, the command name, the arguments (JSON text, or raw bytes in base64), and the
// reply text the page API reads. Any page can post any message, so this is where hostile input
// first meets the framework; keeping it free of GTK and WebKit lets it be tested and fuzzed on
// its own. The channel (channel.cpp) takes the members out of WebKit's value and calls these.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "fw/invoke.hpp"
#include "fw/result.hpp"

namespace fw::detail {

// A member of the message by name: its text when the member is there and is a string,
// nothing otherwise.
using MessageMember = std::function<std::optional<std::string>(const char* name)>;

// A message that came as one JSON text (a short call), read whole: nothing when the text is
// not a JSON object, which the channel drops like any other message that is not the page API's.
std::optional<nlohmann::json> message_json(std::string_view text);
// The string members of such a message, by name; `message` must outlive the function.
MessageMember json_members(const nlohmann::json& message);

// The members of a short call whose text is written exactly as the page API writes it and
// holds nothing to unescape: {"key":"K","cmd":"C","args":"A"}, each text printable ASCII
// without '"' and '\'. Nearly every call comes so, and this reads it in one pass without
// building a JSON value. The views point into `text`. Nothing for any other text, which
// message_json then reads; a text that both read gives both the same three members.
struct ShortCall {
    std::string_view key, cmd, args;
};
std::optional<ShortCall> plain_short_call(std::string_view text);

// True when the two keys are equal, compared in full whatever differs, so the time taken
// tells nothing about the key.
bool same_key(std::string_view a, std::string_view b);

// The command of a message that carries this process's key in "key" and a name in "cmd".
// Nothing for every other message: the channel drops it unanswered.
std::optional<std::string> message_command(const MessageMember& member, std::string_view key);

// The call's payload: the decoded "bytes" when that is a string (base64), else the parsed
// "args" when that is a string, else an empty object. Text in "args" that is not JSON is an
// error, the page's answer.
Result<InvokePayload> message_payload(const MessageMember& member, const std::string& command);
// The payload of the JSON text `args`, as message_payload reads "args".
Result<InvokePayload> args_payload(std::string_view args, const std::string& command);

// The answer as the page API reads it: {"ok": value} or {"err": text}. Text that is not UTF-8
// is mended rather than lost with the whole answer.
std::string reply_text(const Result<nlohmann::json>& answer);

}  // namespace fw::detail
