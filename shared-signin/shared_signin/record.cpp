#include "shared_signin/record.hpp"

#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

namespace orvex::signin {

namespace {

constexpr std::size_t kUserIdMax = 64;
constexpr std::size_t kTokenMin = 16;
constexpr std::size_t kTokenMax = 4096;

bool is_ascii_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_user_id_char_valid(char c) { return is_ascii_alnum(c) || c == '_' || c == '-'; }

template <class Pred>
bool all_of(std::string_view text, Pred pred) {
    for (char c : text) {
        if (!pred(c)) return false;
    }
    return true;
}

// A JSON string as the writer quotes it. Ids and tokens never need an escape, but the writer's
// quoting keeps the text form valid whatever a record holds.
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// Reads the stored object event by event. The tree reader cannot be used: it keeps the last of
// two members with one name, and a record that names a member twice must not be read at all.
class RecordReader : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::uint64_t> v;
    std::optional<std::string> user_id;
    std::optional<std::string> refresh_token;
    std::optional<std::int64_t> updated_at;

    bool null() override { return skip_value(); }
    bool boolean(bool) override { return skip_value(); }
    bool number_integer(number_integer_t n) override {
        if (!at_member()) return skip_value();
        if (key_ == "v") return false;  // negative
        if (key_ == "updated_at") {
            updated_at = n;
            return true;
        }
        return skip_value();
    }
    bool number_unsigned(number_unsigned_t n) override {
        if (!at_member()) return skip_value();
        if (key_ == "v") {
            if (n > std::numeric_limits<std::uint8_t>::max()) return false;
            v = n;
            return true;
        }
        if (key_ == "updated_at") {
            if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return false;
            }
            updated_at = static_cast<std::int64_t>(n);
            return true;
        }
        return skip_value();
    }
    bool number_float(number_float_t, const string_t&) override { return skip_value(); }
    bool string(string_t& s) override {
        if (!at_member()) return skip_value();
        if (key_ == "user_id") {
            user_id = std::move(s);
            return true;
        }
        if (key_ == "refresh_token") {
            refresh_token = std::move(s);
            return true;
        }
        return skip_value();
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) return false;  // the record is an object
        return open();
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ != 1) return true;  // names inside a skipped value are not ours to check
        if (!seen_.insert(name).second) return false;
        key_ = std::move(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
        return false;
    }

private:
    // A value directly inside the record, as opposed to one nested in a skipped member.
    bool at_member() const { return depth_ == 1; }
    static bool is_known(const std::string& name) {
        return name == "v" || name == "user_id" || name == "refresh_token" || name == "updated_at";
    }
    // A value that none of the four members may take: the wrong type for a known member, and
    // skipped in any other member; a bare value in place of the object is no record.
    bool skip_value() const {
        if (depth_ == 0) return false;
        if (depth_ == 1 && is_known(key_)) return false;
        return true;
    }
    bool open() {
        if (depth_ == 1 && is_known(key_)) return false;
        ++depth_;
        return true;
    }

    int depth_ = 0;
    std::string key_;
    std::set<std::string> seen_;
};

}  // namespace

std::int64_t now_ms() {
    using namespace std::chrono;
    auto since_epoch = system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return 0;
    return duration_cast<milliseconds>(since_epoch).count();
}

bool is_token_char_valid(char c) {
    switch (c) {
        case '+':
        case '-':
        case '.':
        case '/':
        case '=':
        case '_':
        case '~':
            return true;
        default:
            return is_ascii_alnum(c);
    }
}

bool is_user_id_valid(std::string_view user_id) {
    if (user_id.empty() || user_id.size() > kUserIdMax) return false;
    return all_of(user_id, is_user_id_char_valid);
}

bool is_refresh_token_valid(std::string_view token) {
    if (token.size() < kTokenMin || token.size() > kTokenMax) return false;
    return all_of(token, is_token_char_valid);
}

std::optional<SharedRecord> SharedRecord::make(std::string_view user_id,
                                               std::string_view refresh_token) {
    if (!is_user_id_valid(user_id) || !is_refresh_token_valid(refresh_token)) return std::nullopt;
    return SharedRecord(std::string(user_id), std::string(refresh_token), now_ms());
}

std::string SharedRecord::to_json() const {
    // Built by hand: the JSON object type orders its members by name, and the text form fixes
    // the order v, user_id, refresh_token, updated_at.
    std::string out = "{\"v\":";
    out += std::to_string(static_cast<unsigned>(v_));
    out += ",\"user_id\":";
    out += quoted(user_id_);
    out += ",\"refresh_token\":";
    out += quoted(refresh_token_);
    out += ",\"updated_at\":";
    out += std::to_string(updated_at_);
    out += '}';
    return out;
}

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
    // The reader would skip a byte-order mark; it is not white space, so the text is no record.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;

    RecordReader reader;
    bool read = false;
    try {
        read = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                         nlohmann::json::input_format_t::json, /*strict=*/true);
    } catch (const nlohmann::json::exception&) {
        read = false;
    }
    if (!read || !reader.v || !reader.user_id || !reader.refresh_token) return std::nullopt;
    if (*reader.v != 1) return std::nullopt;
    if (!is_user_id_valid(*reader.user_id) || !is_refresh_token_valid(*reader.refresh_token)) {
        return std::nullopt;
    }
    return SharedRecord(std::move(*reader.user_id), std::move(*reader.refresh_token),
                        reader.updated_at.value_or(0));
}

}  // namespace orvex::signin
