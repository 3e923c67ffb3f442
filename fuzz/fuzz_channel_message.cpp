// The channel's reading of one script message, as any page may post it: the key, the command
// name, the arguments as JSON text or as base64 bytes; then the named arguments as commands
// read them, and the answer text that goes back to the page.
//
// Both the rest of the input and a short call's text made of the fields go through the one-pass
// reading of a short call as well, which must agree with the JSON reader.
//
// Input: the first byte tells which of the members "key", "cmd", "bytes" and "args" are strings
// (bits 0 to 3); the rest holds their texts in that order, parted by 0xFF bytes (a byte that
// never occurs in UTF-8, the form in which WebKit hands the texts over).
#include <glib.h>

#include <array>
#include <optional>
#include <string>

#include "channel_message.hpp"
#include "fuzz_check.hpp"

namespace {

using nlohmann::json;

constexpr std::string_view kKey =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* kMembers[] = {"key", "cmd", "bytes", "args"};

bool is_utf8(const std::string& s) { return g_utf8_validate_len(s.data(), s.size(), nullptr); }

// The answer text reads back as one member, "ok" or "err"; text that was UTF-8 comes back whole.
void check_reply(const fw::Result<json>& answer) {
    const std::string text = fw::detail::reply_text(answer);
    const json back = json::parse(text, nullptr, false);
    FUZZ_CHECK(back.is_object() && back.size() == 1);
    if (answer) {
        FUZZ_CHECK(back.contains("ok"));
        // Parsed values hold only UTF-8 text, so they survive the trip unchanged.
        FUZZ_CHECK(back["ok"] == *answer);
    } else {
        FUZZ_CHECK(back.contains("err") && back["err"].is_string());
        FUZZ_CHECK(!back["err"].get<std::string>().empty());
        if (is_utf8(answer.error())) FUZZ_CHECK(back["err"] == answer.error());
    }
}

// Every reading either gives what the payload holds or fails with the framework's
// invalid-argument error naming the command and the key.
template <class T>
void check_read(const fw::Result<T>& r, const std::string& command, std::string_view key) {
    if (r) return;
    const std::string prefix =
        "invalid args `" + std::string(key) + "` for command `" + command + "`: ";
    FUZZ_CHECK(r.error().starts_with(prefix));
    FUZZ_CHECK(r.error().size() > prefix.size());
    check_reply(fw::Result<json>(fw::err(r.error())));
}

void read_arguments(const fw::InvokePayload& payload, const std::string& command) {
    fw::ArgReader args(command, payload);
    const json* object =
        payload.is_bytes() || !payload.json().is_object() ? nullptr : &payload.json();
    std::vector<std::string> keys = {"text", "total"};
    if (object && !object->empty()) keys.push_back(object->begin().key());
    for (const auto& key : keys) {
        const json* member = object && object->contains(key) ? &(*object)[key] : nullptr;

        auto text = args.required_text(key);
        check_read(text, command, key);
        FUZZ_CHECK(text.ok() == (member && member->is_string()));
        if (text) FUZZ_CHECK(*text == member->get<std::string>());

        auto optional_text = args.optional_text(key);
        check_read(optional_text, command, key);
        if (optional_text && *optional_text)
            FUZZ_CHECK(**optional_text == member->get<std::string>());

        auto number = args.optional_float(key);
        check_read(number, command, key);
        if (number && *number) FUZZ_CHECK(member && member->is_number());

        auto count = args.optional_count(key);
        check_read(count, command, key);
        if (count && *count) FUZZ_CHECK(member->is_number_integer() && json(**count) == *member);

        check_read(args.optional_integer(key), command, key);
        check_read(args.required_bool(key), command, key);
        check_read(args.required_text_list(key), command, key);
        auto value = args.required_value(key);
        check_read(value, command, key);
        if (value) {
            FUZZ_CHECK(*value == *member);
            check_reply(*value);
        }
    }
}

// The one-pass reading of a short call gives what the JSON reader gives, or leaves the text to
// it.
void check_short_call(const std::string& text) {
    const auto quick = fw::detail::plain_short_call(text);
    if (!quick) return;
    const auto whole = fw::detail::message_json(text);
    FUZZ_CHECK(whole.has_value() && whole->size() == 3);
    for (const auto& [name, value] : {std::pair{"key", quick->key}, std::pair{"cmd", quick->cmd},
                                      std::pair{"args", quick->args}}) {
        const auto found = whole->find(name);
        FUZZ_CHECK(found != whole->end() && found->is_string() &&
                   found->get<std::string>() == value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned present = data[0];
    std::array<std::optional<std::string>, 4> fields;
    std::string_view rest = orvex::fuzz::as_text(data + 1, size - 1);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto end = i + 1 < fields.size() ? rest.find('\xff') : std::string_view::npos;
        std::string text(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (present & (1u << i)) fields[i] = std::move(text);
    }
    check_short_call(std::string(orvex::fuzz::as_text(data + 1, size - 1)));
    // The same members as the page API writes a short call.
    check_short_call("{\"key\":\"" + fields[0].value_or("") + "\",\"cmd\":\"" +
                     fields[1].value_or("") + "\",\"args\":\"" + fields[3].value_or("") + "\"}");

    fw::detail::MessageMember member = [&](const char* name) -> std::optional<std::string> {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (std::string_view(name) == kMembers[i]) return fields[i];
        return std::nullopt;
    };

    const auto command = fw::detail::message_command(member, kKey);
    FUZZ_CHECK(command.has_value() == (fields[0] == std::string(kKey) && fields[1].has_value()));
    // A message without the key goes no further; its payload is still read here, since the
    // decoding must hold up whoever sent it.
    const std::string name = command ? *command : fields[1].value_or("");
    if (command) FUZZ_CHECK(*command == *fields[1]);

    auto payload = fw::detail::message_payload(member, name);
    if (fields[2]) {
        FUZZ_CHECK(payload && payload->is_bytes());
    } else if (fields[3]) {
        const bool parses = !json::parse(*fields[3], nullptr, false).is_discarded();
        FUZZ_CHECK(payload.ok() == parses);
        if (!payload)
            FUZZ_CHECK(payload.error() ==
                       "invalid args for command `" + name + "`: the arguments are not valid JSON");
    } else {
        FUZZ_CHECK(payload && !payload->is_bytes() && payload->json() == json::object());
    }
    if (!payload) {
        check_reply(fw::Result<json>(fw::err(payload.error())));
        return 0;
    }
    if (!payload->is_bytes()) check_reply(payload->json());
    read_arguments(*payload, name);
    return 0;
}
