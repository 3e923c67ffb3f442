#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "shared_signin/record.hpp"

namespace {

using orvex::signin::is_refresh_token_valid;
using orvex::signin::is_token_char_valid;
using orvex::signin::is_user_id_valid;
using orvex::signin::now_ms;
using orvex::signin::parse_shared_record;
using orvex::signin::SharedRecord;

const std::string kToken = "abcdefghijklmnop";  // 16 characters, the shortest token allowed

TEST(RecordRules, TokenCharactersAreExactlyTheAllowedSet) {
    const std::string allowed =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-./=_~";
    for (int i = 0; i < 256; ++i) {
        char c = static_cast<char>(i);
        EXPECT_EQ(is_token_char_valid(c), allowed.find(c) != std::string::npos) << "byte " << i;
    }
}

TEST(RecordRules, UserIds) {
    struct Case {
        std::string id;
        bool valid;
    } cases[] = {
        {"a", true},
        {std::string(64, 'x'), true},
        {"Az09_-", true},
        {"", false},
        {std::string(65, 'x'), false},
        {"user.1", false},
        {"user 1", false},
        {"user+1", false},
        {"us\xC3\xA9r", false},
        {std::string("ab\0c", 4), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_user_id_valid(c.id), c.valid) << "id of " << c.id.size() << " bytes";
        EXPECT_EQ(SharedRecord::make(c.id, kToken).has_value(), c.valid);
    }
}

TEST(RecordRules, RefreshTokens) {
    struct Case {
        std::string token;
        bool valid;
    } cases[] = {
        {std::string(15, 'a'), false},  {std::string(16, 'a'), true},
        {std::string(4096, 'a'), true}, {std::string(4097, 'a'), false},
        {"abcdefgh=ijklmnop", true},    {"+-./=_~+-./=_~+-", true},
        {"abcdefgh ijklmnop", false},   {"abcdefgh:ijklmnop", false},
        {"abcdefgh%ijklmnop", false},   {"abcdefghijklmnop\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_refresh_token_valid(c.token), c.valid)
            << "token of " << c.token.size() << " bytes";
        EXPECT_EQ(SharedRecord::make("user", c.token).has_value(), c.valid);
    }
}

TEST(SharedRecordMake, CopiesTheTextsAndStampsNow) {
    std::int64_t before = now_ms();
    auto record = SharedRecord::make("user_1", kToken);
    std::int64_t after = now_ms();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->v(), 1);
    EXPECT_EQ(record->user_id(), "user_1");
    EXPECT_EQ(record->refresh_token(), kToken);
    EXPECT_GE(record->updated_at(), before);
    EXPECT_LE(record->updated_at(), after);
    // Some time after 2020, in milliseconds rather than seconds.
    EXPECT_GT(before, std::int64_t{1'577'836'800'000});
}

TEST(SharedRecordText, IsCompactInMemberOrder) {
    auto record = SharedRecord::make("user_1", kToken);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->to_json(), R"({"v":1,"user_id":"user_1","refresh_token":")" + kToken +
                                     R"(","updated_at":)" + std::to_string(record->updated_at()) +
                                     "}");
}

TEST(SharedRecordText, RoundTripsKeepingTheStamp) {
    for (std::int64_t stamp :
         {std::int64_t{0}, std::int64_t{-5}, std::int64_t{1700000000123},
          std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        std::string text =
            R"({"v":1,"user_id":"u-1","refresh_token":"a=b/c+d.e_f~g-h1234","updated_at":)" +
            std::to_string(stamp) + "}";
        auto record = parse_shared_record(text);
        ASSERT_TRUE(record) << text;
        EXPECT_EQ(record->updated_at(), stamp);
        EXPECT_EQ(record->to_json(), text);
    }
    auto made = SharedRecord::make("someone", std::string(4096, '~'));
    ASSERT_TRUE(made);
    auto read = parse_shared_record(made->to_json());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->user_id(), made->user_id());
    EXPECT_EQ(read->refresh_token(), made->refresh_token());
    EXPECT_EQ(read->updated_at(), made->updated_at());
}

// The members of a good record, for building variants of it.
const std::string kV = R"("v":1)";
const std::string kId = R"("user_id":"user_1")";
const std::string kTok = R"("refresh_token":"abcdefghijklmnop")";
const std::string kAt = R"("updated_at":42)";

std::string object(std::initializer_list<std::string> members) {
    std::string out = "{";
    for (const auto& m : members) out += (out.size() > 1 ? "," : "") + m;
    return out + "}";
}

TEST(ParseSharedRecord, ReadsWhatTheRulesAllow) {
    struct Case {
        std::string name;
        std::string text;
        std::int64_t updated_at;
    } cases[] = {
        {"exact", object({kV, kId, kTok, kAt}), 42},
        {"any member order", object({kAt, kTok, kId, kV}), 42},
        {"no updated_at", object({kV, kId, kTok}), 0},
        {"negative updated_at", object({kV, kId, kTok, R"("updated_at":-1)"}), -1},
        {"smallest updated_at", object({kV, kId, kTok, R"("updated_at":-9223372036854775808)"}),
         std::numeric_limits<std::int64_t>::min()},
        {"largest updated_at", object({kV, kId, kTok, R"("updated_at":9223372036854775807)"}),
         std::numeric_limits<std::int64_t>::max()},
        {"white space around", std::string(" \t\r\n") + object({kV, kId, kTok, kAt}) + "\n \t\r",
         42},
        {"white space inside", R"({ "v" : 1 , "user_id" : "user_1", "refresh_token":
            "abcdefghijklmnop" })",
         0},
        {"extra members of every type",
         object({kV, kId, kTok, kAt, R"("x":null)", R"("y":[1,{"v":"no"}])", R"("z":{"a":1.5})",
                 R"("w":true)", R"("u":-1e9)"}),
         42},
        {"a name repeated inside a skipped member", object({kV, kId, kTok, R"("x":{"a":1,"a":2})"}),
         0},
        {"escaped member name", object({R"("\u0076":1)", kId, kTok}), 0},
        {"escaped id character", object({kV, R"("user_id":"\u0075ser_1")", kTok}), 0},
    };
    for (const auto& c : cases) {
        auto record = parse_shared_record(c.text);
        ASSERT_TRUE(record) << c.name;
        EXPECT_EQ(record->v(), 1) << c.name;
        EXPECT_EQ(record->user_id(), "user_1") << c.name;
        EXPECT_EQ(record->refresh_token(), kToken) << c.name;
        EXPECT_EQ(record->updated_at(), c.updated_at) << c.name;
    }
}

TEST(ParseSharedRecord, RefusesEverythingElse) {
    struct Case {
        std::string name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"white space only", "  \n"},
        {"not JSON", "user_1:abcdefghijklmnop"},
        {"an array", std::string("[") + object({kV, kId, kTok}) + "]"},
        {"a string", R"("{\"v\":1}")"},
        {"cut short", object({kV, kId, kTok}).substr(0, 30)},
        {"text after the object", object({kV, kId, kTok}) + "x"},
        {"a second object", object({kV, kId, kTok}) + "{}"},
        {"a byte-order mark", std::string("\xEF\xBB\xBF") + object({kV, kId, kTok})},
        {"a comment", std::string("/* c */") + object({kV, kId, kTok})},
        {"v missing", object({kId, kTok, kAt})},
        {"user_id missing", object({kV, kTok, kAt})},
        {"refresh_token missing", object({kV, kId, kAt})},
        {"v 0", object({R"("v":0)", kId, kTok})},
        {"v 2", object({R"("v":2)", kId, kTok})},
        {"v 256", object({R"("v":256)", kId, kTok})},
        {"v -1", object({R"("v":-1)", kId, kTok})},
        {"v as a string", object({R"("v":"1")", kId, kTok})},
        {"v as a float", object({R"("v":1.0)", kId, kTok})},
        {"v with an exponent", object({R"("v":1e0)", kId, kTok})},
        {"v null", object({R"("v":null)", kId, kTok})},
        {"v true", object({R"("v":true)", kId, kTok})},
        {"v an object", object({R"("v":{})", kId, kTok})},
        {"user_id a number", object({kV, R"("user_id":12)", kTok})},
        {"user_id an array", object({kV, R"("user_id":["user_1"])", kTok})},
        {"refresh_token null", object({kV, kId, R"("refresh_token":null)"})},
        {"updated_at a string", object({kV, kId, kTok, R"("updated_at":"42")"})},
        {"updated_at a float", object({kV, kId, kTok, R"("updated_at":42.0)"})},
        {"updated_at null", object({kV, kId, kTok, R"("updated_at":null)"})},
        {"updated_at above int64", object({kV, kId, kTok, R"("updated_at":9223372036854775808)"})},
        {"updated_at below int64", object({kV, kId, kTok, R"("updated_at":-9223372036854775809)"})},
        {"updated_at far above", object({kV, kId, kTok, R"("updated_at":18446744073709551616)"})},
        {"v twice", object({kV, kId, kTok, kV})},
        {"user_id twice", object({kV, kId, kTok, kId})},
        {"updated_at twice", object({kV, kId, kTok, kAt, kAt})},
        {"another member twice", object({kV, kId, kTok, R"("x":1)", R"("x":1)"})},
        {"v twice, once escaped", object({kV, kId, kTok, R"("\u0076":1)"})},
        {"bad user id", object({kV, R"("user_id":"user.1")", kTok})},
        {"empty user id", object({kV, R"("user_id":"")", kTok})},
        {"short token", object({kV, kId, R"("refresh_token":"abcdefghijklmno")"})},
        {"token with a space", object({kV, kId, R"("refresh_token":"abcdefgh ijklmnop")"})},
        {"token with an escaped colon",
         object({kV, kId, R"("refresh_token":"abcdefgh\u003aijklmnop")"})},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parse_shared_record(c.text)) << c.name;
    }
}

}  // namespace
