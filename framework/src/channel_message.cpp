#include "channel_message.hpp"

#include <glib.h>

#include <cstdint>
#include <vector>

#include "glib_ref.hpp"

namespace fw::detail {

std::optional<nlohmann::json> message_json(std::string_view text) {
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

MessageMember json_members(const nlohmann::json& message) {
    return [&message](const char* name) -> std::optional<std::string> {
        auto found = message.find(name);
        if (found == message.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
}

namespace {

// Reads `literal` and then a text up to the next '"', which must be printable ASCII without
// a backslash (so nothing in it is escaped and its JSON value is the text itself).
bool plain_member(std::string_view& rest, std::string_view literal, std::string_view& value) {
    if (!rest.starts_with(literal)) return false;
    rest.remove_prefix(literal.size());
    std::size_t n = 0;
    while (n < rest.size() && rest[n] != '"') {
        const unsigned char c = static_cast<unsigned char>(rest[n]);
        if (c < 0x20 || c > 0x7e || c == '\\') return false;
        ++n;
    }
    if (n == rest.size()) return false;
    value = rest.substr(0, n);
    rest.remove_prefix(n + 1);
    return true;
}

}  // namespace

std::optional<ShortCall> plain_short_call(std::string_view text) {
    ShortCall call;
    std::string_view rest = text;
    if (!plain_member(rest, "{\"key\":\"", call.key) ||
        !plain_member(rest, ",\"cmd\":\"", call.cmd) ||
        !plain_member(rest, ",\"args\":\"", call.args) || rest != "}")
        return std::nullopt;
    return call;
}

bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::optional<std::string> message_command(const MessageMember& member, std::string_view key) {
    auto given = member("key");
    if (!given || !same_key(*given, key)) return std::nullopt;
    return member("cmd");
}

Result<InvokePayload> message_payload(const MessageMember& member, const std::string& command) {
    if (auto bytes = member("bytes")) {
        gsize size = 0;
        orvex::Owned<guchar, g_free> data(g_base64_decode(bytes->c_str(), &size));
        return InvokePayload::bytes(std::vector<std::uint8_t>(data.get(), data.get() + size));
    }
    auto args = member("args");
    if (!args) return InvokePayload();
    return args_payload(*args, command);
}

Result<InvokePayload> args_payload(std::string_view args, const std::string& command) {
    // Most calls carry no arguments; the page API sends those as "{}", which needs no parser.
    if (args == "{}") return InvokePayload();
    auto parsed = nlohmann::json::parse(args, nullptr, false);
    if (parsed.is_discarded())
        return err("invalid args for command `" + command + "`: the arguments are not valid JSON");
    return InvokePayload::json(std::move(parsed));
}

std::string reply_text(const Result<nlohmann::json>& answer) {
    // Written round the value, which an object holding it would first copy.
    const auto text = [](const nlohmann::json& value) {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    // Most commands answer nothing: that text is always the same.
    if (answer && answer->is_null()) return "{\"ok\":null}";
    if (answer) return "{\"ok\":" + text(*answer) + "}";
    return "{\"err\":" + text(answer.error()) + "}";
}

}  // namespace fw::detail
