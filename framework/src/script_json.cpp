#include "script_json.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fw/gobject.hpp"

namespace fw::detail {
namespace {

// Integers up to this size are exact doubles, and JSON writes them as their digits.
constexpr double kExactInteger = 9007199254740992.0;  // 2^53

nlohmann::json number_of(JSCValue* value) {
    const double d = jsc_value_to_double(value);
    if (!std::isfinite(d)) return nullptr;  // as JSON.stringify writes it
    if (d == std::floor(d) && std::fabs(d) <= kExactInteger) {
        if (d < 0) return static_cast<std::int64_t>(d);
        return static_cast<std::uint64_t>(d);  // -0 too: JSON writes it as 0
    }
    // Fractions and large numbers go by their JSON text, which is the engine's own text of
    // the number, so that they come out as the parser of that text makes them.
    GStr text(jsc_value_to_string(value));
    auto parsed = nlohmann::json::parse(text ? text.get() : "null", nullptr, false);
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

// The UTF-16 code units that a UTF-8 text stands for: one a sequence, two a four-byte one.
// An all-ASCII text, as base64 is, is told by a pass that reads eight bytes at a time.
std::size_t utf16_units(std::string_view text) {
    std::uint64_t seen = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, 8);
        seen |= word;
    }
    for (; at < text.size(); ++at) seen |= static_cast<unsigned char>(text[at]);
    if ((seen & 0x8080808080808080ULL) == 0) return text.size();
    std::size_t continuation = 0, four = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        continuation += (b & 0xC0) == 0x80 ? 1 : 0;
        four += b >= 0xF0 ? 1 : 0;
    }
    return text.size() - continuation + four;
}

// A string member's whole text, as engine_text gives it. A long one (an installer chunk is a
// mebibyte of base64 and more) is taken another way when it can be: engine_text's
// jsc_value_to_string_as_bytes puts a text of more than a few hundred characters into
// memory of the engine's own allocator, which maps it afresh each time: for a mebibyte, page
// faults and zero fill on every chunk (a few per cent of the chunk's time in the UI process).
// The text of jsc_value_to_string lies in malloc's memory, which is kept from text to text, but
// it ends at the first U+0000. So it is taken only when it stands for as many UTF-16 units as
// the string has, that is, when nothing was cut; any other string comes the exact way.
std::string_view member_text(JSCValue* value, GBytesPtr& bytes) {
    constexpr double kEngineMallocUnits = 341;  // up to here engine_text uses malloc itself
    auto length = Ref<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
    const double units =
        length && jsc_value_is_number(length.get()) ? jsc_value_to_double(length.get()) : 0;
    if (units > kEngineMallocUnits) {
        if (char* text = jsc_value_to_string(value)) {
            const std::string_view view(text, std::strlen(text));
            if (static_cast<double>(utf16_units(view)) == units) {
                bytes = GBytesPtr(g_bytes_new_take(text, view.size()));
                return view;
            }
            g_free(text);
        }
    }
    return engine_text(value, bytes);
}

}  // namespace

std::string_view engine_text(JSCValue* value, GBytesPtr& bytes) {
    bytes = GBytesPtr(jsc_value_to_string_as_bytes(value));
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return data ? std::string_view(data, size) : std::string_view();
}

std::string string_text(JSCValue* value) {
    GBytesPtr bytes;
    return std::string(engine_text(value, bytes));
}

namespace {

nlohmann::json member_of(JSCValue* value) {
    if (!value) return nullptr;
    if (jsc_value_is_string(value)) return string_text(value);
    if (jsc_value_is_number(value)) return number_of(value);
    if (jsc_value_is_boolean(value)) return jsc_value_to_boolean(value) != FALSE;
    return nullptr;
}

// The members of `args`, the long strings into `held`.
nlohmann::json plain_args(JSCValue* args, std::vector<InvokePayload::HeldText>& held) {
    if (!args || !jsc_value_is_object(args) || jsc_value_is_array(args)) return nullptr;
    nlohmann::json out = nlohmann::json::object();
    Owned<gchar*, g_strfreev> names(jsc_value_object_enumerate_properties(args));
    for (gchar** name = names.get(); name && *name; ++name) {
        auto value = Ref<JSCValue>::adopt(jsc_value_object_get_property(args, *name));
        if (value && jsc_value_is_string(value.get())) {
            GBytesPtr bytes;
            const std::string_view text = member_text(value.get(), bytes);
            if (text.size() >= kHeldTextBytes) {
                // The call keeps the engine's buffer alive and reads the text in place.
                held.push_back(
                    {*name, text, std::shared_ptr<const void>(bytes.release(), [](const void* b) {
                         g_bytes_unref(static_cast<GBytes*>(const_cast<void*>(b)));
                     })});
            } else {
                out[*name] = std::string(text);
            }
            continue;
        }
        out[*name] = member_of(value.get());
    }
    return out;
}

}  // namespace

InvokePayload payload_of_plain_args(JSCValue* args) {
    std::vector<InvokePayload::HeldText> held;
    nlohmann::json value = plain_args(args, held);
    return InvokePayload::json(std::move(value), std::move(held));
}

}  // namespace fw::detail
