#include "script_json.hpp"

#include <cmath>
#include <cstdint>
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
            const std::string_view text = engine_text(value.get(), bytes);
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
