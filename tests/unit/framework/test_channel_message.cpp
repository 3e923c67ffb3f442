// The one-pass reading of a short call's text: it takes exactly the texts that the page API
// writes with nothing to unescape, and gives the members that the JSON reader gives them;
// every other text is left to the JSON reader.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "channel_message.hpp"

namespace {

using nlohmann::json;

// Builds the text of a short call and gives each row to the one-pass reader, checking first
// whether it takes the text. Only for a text it takes is the same text also given to the JSON
// reader, and the three members must then agree. For a refused row only the refusal is checked, so
// such a row may hold valid or broken JSON.
struct Row {
    const char* name;
    std::string text;
    bool quick;  // read in one pass
};

const std::string kKey = "0123456789abcdef";

// Nothing is escaped here, so a caller passes text that is already escaped: the literal
// "{\\\"op\\\":1}" puts {\"op\":1} into the call, backslashes included.
std::string call(const std::string& cmd, const std::string& args) {
    return "{\"key\":\"" + kKey + "\",\"cmd\":\"" + cmd + "\",\"args\":\"" + args + "\"}";
}

TEST(ShortCall, OnePassTakesOnlyPlainPageApiTextsAndAgreesWithTheJsonReader) {
    const Row rows[] = {
        {"as the page API writes it", call("orvex_app_ready", "{}"), true},
        {"an empty command", call("", "{}"), true},
        {"printable ASCII arguments", call("x", "[1,2]"), true},
        {"an escaped quote in the arguments", call("orvex_window_ctl", "{\\\"op\\\":1}"), false},
        {"an escape in the command", call("tts_stop\\u0000", "{}"), false},
        {"a byte past ASCII in the command", call("caf\xc3\xa9", "{}"), false},
        {"DEL in the command", call("a\x7f", "{}"), false},
        {"a tab in the command", call("a\tb", "{}"), false},
        {"a blank after a colon", "{\"key\": \"" + kKey + "\",\"cmd\":\"x\",\"args\":\"{}\"}",
         false},
        {"a blank at the end", call("x", "{}") + " ", false},
        {"text after the object", call("x", "{}") + "x", false},
        {"a member after args",
         "{\"key\":\"" + kKey + "\",\"cmd\":\"x\",\"args\":\"{}\",\"cmd\":\"y\"}", false},
        {"members in another order", "{\"cmd\":\"x\",\"key\":\"" + kKey + "\",\"args\":\"{}\"}",
         false},
        {"no args", "{\"key\":\"" + kKey + "\",\"cmd\":\"x\"}", false},
        {"cut before its end", call("x", "{}").substr(0, call("x", "{}").size() - 1), false},
        {"an empty text", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto quick = fw::detail::plain_short_call(row.text);
        EXPECT_EQ(quick.has_value(), row.quick);
        // An empty result holds no members to compare.
        if (!quick) continue;
        const auto whole = fw::detail::message_json(row.text);
        ASSERT_TRUE(whole.has_value());
        // Exactly three members, so a text with one more cannot pass as taken.
        EXPECT_EQ(whole->size(), 3u);
        EXPECT_EQ((*whole)["key"], std::string(quick->key));
        EXPECT_EQ((*whole)["cmd"], std::string(quick->cmd));
        EXPECT_EQ((*whole)["args"], std::string(quick->args));
    }
}

}  // namespace
