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
    // Most calls carry no arguments; the page API sends those as "{}", which needs no parser.
    if (*args == "{}") return InvokePayload::json(nlohmann::json::object());
    auto parsed = nlohmann::json::parse(*args, nullptr, false);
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
