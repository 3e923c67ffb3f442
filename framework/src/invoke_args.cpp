// The framework's error texts, call payloads and the reading of named arguments; nothing here
// touches GTK or WebKit, so the fuzz targets link it alone.
#include <limits>
#include <mutex>

#include "fw/invoke.hpp"

namespace fw {

// ---- error texts -----------------------------------------------------------------------

namespace error_text {

std::string not_allowed(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}
std::string not_found(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}
std::string plugin_not_found(std::string_view plugin) {
    return "plugin " + std::string(plugin) + " not found";
}
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}
std::string missing_key(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}
std::string bytes_payload() {
    return "the call carries raw bytes, not a JSON object of named arguments";
}
std::string not_a_window(std::string_view command) {
    return "command `" + std::string(command) + "` was not called from an open window";
}
std::string state_not_managed(std::string_view command, std::string_view type) {
    return "state not managed for command `" + std::string(command) +
           "`: the application registered no " + std::string(type);
}
std::string unanswered(std::string_view command) {
    return "command `" + std::string(command) + "` ended without an answer";
}

}  // namespace error_text

// ---- payload ---------------------------------------------------------------------------

struct InvokePayload::Held {
    // Texts kept beside the JSON value instead of inside it. They are merged into whole only when
    // json() is asked for, and once guards that merge.
    std::vector<HeldText> texts;
    std::once_flag once;
    nlohmann::json whole;
};

// held_ stays null when there are no texts, which lets json() return the stored value directly,
// without building a merged copy.
InvokePayload InvokePayload::json(nlohmann::json value, std::vector<HeldText> held) {
    InvokePayload payload(std::move(value));
    if (!held.empty()) {
        payload.held_ = std::make_shared<Held>();
        payload.held_->texts = std::move(held);
    }
    return payload;
}

// Looks only at the texts kept aside. No result does not mean that the argument is absent: it may
// still be an ordinary member of the JSON value.
std::optional<std::string_view> InvokePayload::held_text(std::string_view name) const {
    if (held_) {
        for (const auto& h : held_->texts)
            if (h.name == name) return h.text;
    }
    return std::nullopt;
}

// Returns a reference in every case, hence the static fallbacks. A payload with no value reads as
// an empty object, so a required argument is reported as a missing key and an optional one as
// absent; a payload of raw bytes reads as null.
const nlohmann::json& InvokePayload::json() const {
    static const nlohmann::json null_value;
    static const nlohmann::json empty_object = nlohmann::json::object();
    if (std::holds_alternative<std::monostate>(value_)) return empty_object;
    const auto* j = std::get_if<nlohmann::json>(&value_);
    if (!j) return null_value;
    if (!held_) return *j;
    // The merge is put off until the first caller needs the whole object. call_once makes
    // concurrent callers wait for it, and later calls return the same merged object.
    std::call_once(held_->once, [&] {
        // Copied rather than moved, since this method is const and the stored value must stay as
        // it was.
        held_->whole = *j;
        // Assigning by name adds the member, or replaces one of the same name already in the
        // object.
        for (const auto& h : held_->texts) held_->whole[h.name] = std::string(h.text);
    });
    return held_->whole;
}

// Any other kind of payload gives a shared empty vector, so an empty result alone does not prove
// that the call carried bytes; is_bytes() tells the two apart.
const std::vector<std::uint8_t>& InvokePayload::bytes() const {
    static const std::vector<std::uint8_t> none;
    if (auto* b = std::get_if<std::vector<std::uint8_t>>(&value_)) return *b;
    return none;
}

// ---- argument reading ------------------------------------------------------------------

namespace {

// What a value is, in the words of the type errors. Values themselves are never echoed:
// a page may pass a secret in the wrong member.
const char* kind_of(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "boolean";
        case nlohmann::json::value_t::number_integer:
            // The sign is named because a negative number is of the right type for a count but
            // outside its range.
            return v.get<std::int64_t>() < 0 ? "negative integer" : "integer";
        case nlohmann::json::value_t::number_unsigned:
            return "integer";
        case nlohmann::json::value_t::number_float:
            return "floating point number";
        case nlohmann::json::value_t::string:
            return "string";
        case nlohmann::json::value_t::array:
            return "array";
        case nlohmann::json::value_t::object:
            return "object";
        case nlohmann::json::value_t::binary:
            return "binary";
        case nlohmann::json::value_t::discarded:
            break;
    }
    return "unknown value";
}

// For a null where a text is required this gives "invalid type: null, expected a string".
std::string type_error(const nlohmann::json& v, const char* expected) {
    return std::string("invalid type: ") + kind_of(v) + ", expected " + expected;
}

// The bounds of std::uint64_t and, below, of std::int64_t, spelled out for the error texts. They
// must match the return types of the count and integer readers.
constexpr const char* kCount = "an integer from 0 to 18446744073709551615";
constexpr const char* kInteger = "an integer from -9223372036854775808 to 9223372036854775807";

}  // namespace

Err<std::string> ArgReader::fail(std::string_view key, std::string_view reason) const {
    return err(error_text::invalid_args(command_, key, reason));
}

// Has three outcomes that the readers below tell apart: an error when the payload cannot hold
// named arguments, a null pointer when the key is absent, and otherwise a pointer to the value,
// which may itself be a JSON null. The pointer leads into the payload's JSON and is not a copy.
Result<const nlohmann::json*> ArgReader::member(std::string_view key) const {
    if (payload_.is_bytes()) return fail(key, error_text::bytes_payload());
    const auto& j = payload_.json();
    if (!j.is_object()) return fail(key, "the arguments are not a JSON object");
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// Tries the held texts first, so a text kept aside is returned without triggering the merge in
// json(). A JSON null is present but not a string, so it fails with a type error and not as a
// missing key.
Result<std::string_view> ArgReader::required_text_view(std::string_view key) const {
    if (auto held = payload_.held_text(key)) return *held;
    auto m = member(key);
    if (!m) return Err{m.error()};
    if (!*m) return fail(key, error_text::missing_key(command_, key));
    if (!(*m)->is_string()) return fail(key, type_error(**m, "a string"));
    // get_ref gives the string inside the payload; get would make a temporary and leave the view
    // dangling.
    return std::string_view((*m)->get_ref<const std::string&>());
}

// The same checks as required_text_view, but the result is a copy that does not depend on the
// payload.
Result<std::string> ArgReader::required_text(std::string_view key) const {
    auto text = required_text_view(key);
    if (!text) return Err{text.error()};
    return std::string(*text);
}

// An absent key and an explicit null both give an empty optional, while a value of another type is
// still an error. A held text is found too, because member() reads the merged object.
Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
    auto m = member(key);
    if (!m) return Err{m.error()};
    if (!*m || (*m)->is_null()) return std::optional<std::string>();
    if (!(*m)->is_string()) return fail(key, type_error(**m, "a string"));
    return std::optional<std::string>((*m)->get<std::string>());
}

// Integers are accepted as well and converted. Beyond 2^53 a double cannot hold each integer:
// 9007199254740993 becomes 9007199254740992.
Result<double> ArgReader::required_number(std::string_view key) const {
    auto m = member(key);
    if (!m) return Err{m.error()};
    if (!*m) return fail(key, error_text::missing_key(command_, key));
    if (!(*m)->is_number()) return fail(key, type_error(**m, "a number"));
    return (*m)->get<double>();
}

Result<std::optional<double>> ArgReader::optional_number(std::string_view key) const {
    auto m = member(key);
    if (!m) return Err{m.error()};
    if (!*m || (*m)->is_null()) return std::optional<double>();
    if (!(*m)->is_number()) return fail(key, type_error(**m, "a number"));
    return std::optional<double>((*m)->get<double>());
}

// The checks are those of optional_number; only the result is narrowed, so 0.1 becomes the float
// nearest to it.
Result<std::optional<float>> ArgReader::optional_float(std::string_view key) const {
    auto n = optional_number(key);
    if (!n) return Err{n.error()};
    if (!*n) return std::optional<float>();
    return std::optional<float>(static_cast<float>(**n));
}

Result<std::optional<std::uint64_t>> ArgReader::optional_count(std::string_view key) const {
    auto m = member(key);
    if (!m) return Err{m.error()};
    const nlohmann::json* v = *m;
    if (!v || v->is_null()) return std::optional<std::uint64_t>();
    // Unsigned values are taken first and unconverted, which keeps the full range up to
    // 18446744073709551615.
    if (v->is_number_unsigned()) return std::optional<std::uint64_t>(v->get<std::uint64_t>());
    if (v->is_number_integer()) {
        // nlohmann keeps non-negative integers unsigned; a signed one here is negative.
        auto i = v->get<std::int64_t>();
        // A JSON value built in C++ from a signed int, rather than parsed, can be signed and not
        // negative; it is accepted.
        if (i >= 0) return std::optional<std::uint64_t>(std::uint64_t(i));
        return fail(key, std::string("invalid value: negative integer, expected ") + kCount);
    }
    // Floating point numbers end here even when whole: 5.0 is refused as "invalid type: floating
    // point number".
    return fail(key, type_error(*v, kCount));
}

Result<std::uint64_t> ArgReader::required_count(std::string_view key) const {
    auto m = member(key);
    if (!m) return Err{m.error()};
    if (!*m) return fail(key, error_text::missing_key(command_, key));
    // Null must be refused before optional_count is called: that would return an empty optional as
    // a success, and the last line would dereference it.
    if ((*m)->is_null()) return fail(key, type_error(**m, kCount));
    auto c = optional_count(key);
    if (!c) return Err{c.error()};
    return **c;
}

Result<std::optional<std::int64_t>> ArgReader::optional_integer(std::string_view key) const {
    auto m = member(key);
    if (!m) return Err{m.error()};
    const nlohmann::json* v = *m;
    if (!v || v->is_null()) return std::optional<std::int64_t>();
    // is_number_integer() is also true for unsigned values, so they are excluded here and get
    // their range check below.
    if (v->is_number_integer() && !v->is_number_unsigned())
        return std::optional<std::int64_t>(v->get<std::int64_t>());
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        // The comparison is made in unsigned arithmetic, before the cast: 9223372036854775807
        // passes, 9223372036854775808 is refused.
        if (u <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::optional<std::int64_t>(std::int64_t(u));
        return fail(key, std::string("invalid value: integer, expected ") + kInteger);
    }
    return fail(key, type_error(*v, kInteger));
}

// Only true and false pass; 0, 1 and "true" are type errors.
Result<bool> ArgReader::required_bool(std::string_view key) const {
    auto m = member(key);
    if (!m) return Err{m.error()};
    if (!*m) return fail(key, error_text::missing_key(command_, key));
    if (!(*m)->is_boolean()) return fail(key, type_error(**m, "a boolean"));
    return (*m)->get<bool>();
}

Result<std::optional<bool>> ArgReader::optional_bool(std::string_view key) const {
    auto m = member(key);
    if (!m) return Err{m.error()};
    if (!*m || (*m)->is_null()) return std::optional<bool>();
    if (!(*m)->is_boolean()) return fail(key, type_error(**m, "a boolean"));
    return std::optional<bool>((*m)->get<bool>());
}

// All or nothing: the first item that is not a string fails the whole argument. An empty array is
// valid and gives an empty list.
Result<std::vector<std::string>> ArgReader::required_text_list(std::string_view key) const {
    auto m = member(key);
    if (!m) return Err{m.error()};
    if (!*m) return fail(key, error_text::missing_key(command_, key));
    if (!(*m)->is_array()) return fail(key, type_error(**m, "an array of strings"));
    std::vector<std::string> out;
    for (const auto& item : **m) {
        // For ["a", 1] the text reads "invalid type: integer, expected a string in the array".
        if (!item.is_string()) return fail(key, type_error(item, "a string") + " in the array");
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Reads a named array of numbers inside the JSON arguments. A call whose whole payload is raw
// bytes is refused by member().
Result<std::vector<std::uint8_t>> ArgReader::required_bytes(std::string_view key) const {
    constexpr const char* kBytes = "an array of integers from 0 to 255";
    auto m = member(key);
    if (!m) return Err{m.error()};
    if (!*m) return fail(key, error_text::missing_key(command_, key));
    if (!(*m)->is_array()) return fail(key, type_error(**m, kBytes));
    std::vector<std::uint8_t> out;
    out.reserve((*m)->size());
    // 255 is kept, while 256, -1 and 1.0 each end the reading with an error. The range is checked
    // before the cast below, which would otherwise wrap 256 to 0.
    for (const auto& item : **m) {
        // A huge unsigned value reads as a negative one here, and is refused with it.
        if (!item.is_number_integer() || item.get<std::int64_t>() < 0 ||
            item.get<std::int64_t>() > 255)
            return fail(key,
                        std::string("invalid value: ") + kind_of(item) + ", expected " + kBytes);
        out.push_back(std::uint8_t(item.get<std::int64_t>()));
    }
    return out;
}

Result<nlohmann::json> ArgReader::required_value(std::string_view key) const {
    auto m = member(key);
    if (!m) return Err{m.error()};
    if (!*m) return fail(key, error_text::missing_key(command_, key));
    // Null counts as no value here, unlike in optional_value.
    if ((*m)->is_null()) return fail(key, "invalid type: null, expected a value");
    return **m;
}

Result<nlohmann::json> ArgReader::optional_value(std::string_view key) const {
    auto m = member(key);
    if (!m) return Err{m.error()};
    // An absent key becomes a JSON null, so the caller cannot tell it from a null that was passed.
    if (!*m) return nlohmann::json();
    return **m;
}

}  // namespace fw
