// The shared sign-in record and its text form: the one secret that all of the platform's
// desktop programs of a user share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::signin {

// Wall-clock milliseconds since the UNIX epoch; 0 when the clock reads a time before 1970.
std::int64_t now_ms();

// A-Z, a-z, 0-9 and + - . / = _ ~
bool is_token_char_valid(char c);
// 1 to 64 bytes of A-Z, a-z, 0-9, "_" and "-".
bool is_user_id_valid(std::string_view user_id);
// 16 to 4,096 token characters.
bool is_refresh_token_valid(std::string_view token);

class SharedRecord {
public:
    // The record for a user id and refresh token, stamped now; nothing when either breaks its
    // rules. (The one way to make a record besides parse_shared_record.)
    static std::optional<SharedRecord> make(std::string_view user_id,
                                            std::string_view refresh_token);

    // {"v":1,"user_id":"…","refresh_token":"…","updated_at":N}, compact, in that order.
    std::string to_json() const;

    std::uint8_t v() const { return v_; }
    const std::string& user_id() const { return user_id_; }
    const std::string& refresh_token() const { return refresh_token_; }
    std::int64_t updated_at() const { return updated_at_; }

private:
    SharedRecord(std::string user_id, std::string refresh_token, std::int64_t updated_at)
        : user_id_(std::move(user_id)),
          refresh_token_(std::move(refresh_token)),
          updated_at_(updated_at) {}
    friend std::optional<SharedRecord> parse_shared_record(std::string_view text);

    std::uint8_t v_ = 1;
    std::string user_id_;
    std::string refresh_token_;
    std::int64_t updated_at_ = 0;
};

// Reads a stored secret: the record, or nothing when the text is not a valid record (bad JSON,
// a member named twice, a wrong type, text after the object, v other than 1, a bad id or token).
std::optional<SharedRecord> parse_shared_record(std::string_view text);

}  // namespace orvex::signin
