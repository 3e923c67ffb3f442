// Reading a call's named arguments, and answering it exactly once whatever the threads do.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "fw/application.hpp"
#include "fw/invoke.hpp"

namespace {

using nlohmann::json;

// Covers both ends of a command call: reading named arguments out of a payload, and sending back
// one answer. The first tests wrap JSON or bytes in a payload, read members through an ArgReader
// and compare values or full error texts. The later ones take a responder from a Sink, which
// records what is delivered, and then answer, move, drop or race it. An Invocation carries such a
// responder together with the command name and payload.
fw::InvokePayload args(const char* text) { return fw::InvokePayload::json(json::parse(text)); }

// What a reader gave: its value as JSON, or "error: TEXT".
template <class T>
std::string shown(const fw::Result<T>& r) {
    if (!r) return "error: " + r.error();
    // A required text comes as the string itself. The other kinds shown here come as an optional
    // inside the result, so they need a second dereference, and an empty one prints as "none".
    if constexpr (std::is_same_v<T, std::string>) {
        return json(*r).dump();
    } else {
        if (!*r) return "none";
        return json(**r).dump();
    }
}

TEST(ArgReader, ReadsEachKindAndNamesTheCommandAndKeyInEveryError) {
    const std::string bad = "error: invalid args `k` for command `cmd`: ";
    auto read = [](const char* payload, auto reader) {
        // The payload stays in a local variable for as long as the reader uses it; what comes back
        // is a string of its own.
        auto p = args(payload);
        fw::ArgReader a("cmd", p);
        return reader(a);
    };
    auto text = [&](const char* p) {
        return read(p, [](auto& a) { return shown(a.required_text("k")); });
    };
    auto opt_text = [&](const char* p) {
        return read(p, [](auto& a) { return shown(a.optional_text("k")); });
    };
    auto number = [&](const char* p) {
        return read(p, [](auto& a) { return shown(a.optional_float("k")); });
    };
    auto count = [&](const char* p) {
        return read(p, [](auto& a) { return shown(a.optional_count("k")); });
    };

    EXPECT_EQ(text(R"({"k":"hi","other":1})"), "\"hi\"");
    EXPECT_EQ(text(R"({"k":""})"), "\"\"");
    // For a required key, absent and null are different errors; the optional readers further down
    // give "none" for both.
    EXPECT_EQ(text(R"({})"), bad + "command cmd missing required key k");
    EXPECT_EQ(text(R"({"k":null})"), bad + "invalid type: null, expected a string");
    EXPECT_EQ(text(R"({"k":5})"), bad + "invalid type: integer, expected a string");
    EXPECT_EQ(text(R"({"K":"case matters"})"), bad + "command cmd missing required key k");

    EXPECT_EQ(opt_text(R"({})"), "none");
    EXPECT_EQ(opt_text(R"({"k":null})"), "none");
    EXPECT_EQ(opt_text(R"({"k":"fa"})"), "\"fa\"");
    // Optional excuses only an absent or null member: a value of the wrong type is still an error.
    EXPECT_EQ(opt_text(R"({"k":[]})"), bad + "invalid type: array, expected a string");

    EXPECT_EQ(number(R"({"k":1.5})"), "1.5");
    // An integer is accepted where a number is wanted and becomes floating point, hence "2.0".
    EXPECT_EQ(number(R"({"k":2})"), "2.0");
    EXPECT_EQ(number(R"({"k":null})"), "none");
    // The value itself is never echoed: it may be a secret sent in the wrong member.
    EXPECT_EQ(number(R"({"k":"1.0"})"), bad + "invalid type: string, expected a number");

    const std::string range = "an integer from 0 to 18446744073709551615";
    EXPECT_EQ(count(R"({"k":0})"), "0");
    // The largest unsigned 64-bit value, 2^64 - 1, must come through exactly; a double on the way
    // would round it to 2^64.
    EXPECT_EQ(count(R"({"k":18446744073709551615})"), "18446744073709551615");
    EXPECT_EQ(count(R"({})"), "none");
    // A negative integer is an invalid value, of the right kind but out of range, while 2.5 below
    // is an invalid type and is not cut to 2.
    EXPECT_EQ(count(R"({"k":-1})"), bad + "invalid value: negative integer, expected " + range);
    EXPECT_EQ(count(R"({"k":2.5})"),
              bad + "invalid type: floating point number, expected " + range);
    // Beyond 2^64 - 1 the parser keeps only a floating point number.
    EXPECT_EQ(count(R"({"k":18446744073709551616})"),
              bad + "invalid type: floating point number, expected " + range);
    EXPECT_EQ(count(R"({"k":true})"), bad + "invalid type: boolean, expected " + range);
}

TEST(ArgReader, ABytesPayloadOrANonObjectHasNoNamedArguments) {
    auto bytes = fw::InvokePayload::bytes({1, 2, 3});
    fw::ArgReader a("orvex_update_begin", bytes);
    auto r = a.required_text("filename");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid args `filename` for command `orvex_update_begin`: " +
                             fw::error_text::bytes_payload());
    // Optional kinds fail too: the payload is not what the command reads.
    EXPECT_FALSE(a.optional_count("total"));

    // An array has no members to look up, and even an optional reader reports that instead of
    // answering "none".
    auto array = args("[1,2]");
    EXPECT_EQ(fw::ArgReader("c", array).optional_text("k").error(),
              "invalid args `k` for command `c`: the arguments are not a JSON object");
}

// A member held in the buffer it came in reads as the same string member would, by every
// reader, and the whole object holds it too; the view is into that buffer, not a copy.
TEST(ArgReader, AHeldMemberReadsAsTheStringMember) {
    auto buffer = std::make_shared<const std::string>(std::string(5000, 'x') + "\u00e9");
    // The held member is given as its name, a view of the text and the shared pointer that owns
    // the text, since a view owns nothing.
    auto p = fw::InvokePayload::json(json::parse(R"({"n":1})"),
                                     {{"data", std::string_view(*buffer), buffer}});
    fw::ArgReader a("c", p);
    // Equal addresses, not just equal text, prove that no copy was made.
    EXPECT_EQ(a.required_text_view("data")->data(), buffer->data());
    EXPECT_EQ(*a.required_text("data"), *buffer);
    EXPECT_EQ(**a.optional_text("data"), *buffer);
    // The held text is reported as a string, just as a parsed member of the wrong type would be.
    EXPECT_EQ(a.required_count("data").error(),
              "invalid args `data` for command `c`: invalid type: string, expected " +
                  std::string("an integer from 0 to 18446744073709551615"));
    EXPECT_EQ(*a.required_count("n"), 1u);
    EXPECT_EQ(p.json(), json({{"n", 1}, {"data", *buffer}}));
    // Only members handed over with a buffer count as held; "n" came through the parsed JSON.
    EXPECT_FALSE(p.held_text("n"));
}

TEST(ArgReader, ListsAndValues) {
    auto p = args(R"({"paths":["a","b"],"mixed":["a",1],"v":{"x":1},"n":null})");
    fw::ArgReader a("c", p);
    EXPECT_EQ(*a.required_text_list("paths"), (std::vector<std::string>{"a", "b"}));
    // One wrong element fails the whole list, and the error names the type of that element, not of
    // the array.
    EXPECT_EQ(a.required_text_list("mixed").error(),
              "invalid args `mixed` for command `c`: invalid type: integer, expected a string in "
              "the array");
    EXPECT_EQ(*a.required_value("v"), json::parse(R"({"x":1})"));
    // A null does not satisfy a required value, whereas an absent optional one reads as JSON null.
    EXPECT_FALSE(a.required_value("n"));
    EXPECT_TRUE(a.optional_value("absent")->is_null());
}

TEST(ArgReader, BytesAreIntegersFrom0To255) {
    auto p =
        args(R"({"ok":[0,127,255],"empty":[],"big":[256],"minus":[-1],"huge":[18446744073709551615],
                      "half":[1.5],"text":"AAEC"})");
    fw::ArgReader a("c", p);
    EXPECT_EQ(*a.required_bytes("ok"), (std::vector<std::uint8_t>{0, 127, 255}));
    EXPECT_TRUE(a.required_bytes("empty")->empty());
    const std::string expected = ", expected an array of integers from 0 to 255";
    // Numbers out of range are refused, not wrapped: cut to eight bits, 256 would become 0 and
    // 18446744073709551615 would become 255. A string is refused whatever it holds.
    const std::pair<const char*, std::string> refused[] = {
        {"big", "invalid value: integer" + expected},
        {"minus", "invalid value: negative integer" + expected},
        {"huge", "invalid value: integer" + expected},
        {"half", "invalid value: floating point number" + expected},
        {"text", "invalid type: string" + expected},
        {"absent", "command c missing required key absent"},
    };
    for (const auto& [key, reason] : refused)
        EXPECT_EQ(a.required_bytes(key).error(),
                  "invalid args `" + std::string(key) + "` for command `c`: " + reason);
}

// Every answer a responder delivered.
struct Sink {
    // Guards the answers, because a responder may deliver from any of the racing threads.
    std::mutex mu;
    std::vector<std::string> answers;  // "ok VALUE" or "err TEXT"
    // The callback keeps a pointer to this sink, so the sink must outlive each responder made from
    // it. The tests declare the sink first, which destroys it last.
    fw::Responder responder(const char* command = "cmd") {
        return fw::Responder(
            [this](fw::Result<json> a) {
                std::lock_guard lock(mu);
                answers.push_back(a ? "ok " + a->dump() : "err " + a.error());
            },
            command);
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the lock.
    std::vector<std::string> got() {
        std::lock_guard lock(mu);
        return answers;
    }
};

TEST(Responder, AnswersOnceAndLaterAnswersAreIgnored) {
    Sink sink;
    {
        auto r = sink.responder();
        EXPECT_TRUE(r.resolve(json{{"a", 1}}));
        // False tells the caller that the call was already answered and that this text went
        // nowhere.
        EXPECT_FALSE(r.reject("late"));
        EXPECT_FALSE(r.resolve(2));
        EXPECT_TRUE(r.answered());
    }
    // Checked after the block, so this also shows that destroying an answered responder adds no
    // second answer.
    EXPECT_EQ(sink.got(), (std::vector<std::string>{R"(ok {"a":1})"}));
}

TEST(Responder, DroppedUnansweredRejectsOnceAndMovesCarryTheCall) {
    Sink sink;
    {
        auto r = sink.responder("tts_speak");
        fw::Responder moved = std::move(r);
        EXPECT_FALSE(r.resolve(1));  // moved-from: answers nothing
        fw::Invocation call("tts_speak", {}, std::move(moved));
        // The call has now passed through four objects. All of them are destroyed at the end of
        // the block, but only the last still holds it, so one rejection is delivered and not four.
        fw::Invocation task = std::move(call);
    }
    EXPECT_EQ(sink.got(),
              (std::vector<std::string>{"err command `tts_speak` ended without an answer"}));

    // Assigning over an unanswered responder drops the old call.
    Sink a, b;
    auto r = a.responder("first");
    r = b.responder("second");
    // The rejection is delivered during the assignment itself, before the new call gets any
    // answer.
    EXPECT_EQ(a.got(), (std::vector<std::string>{"err command `first` ended without an answer"}));
    EXPECT_TRUE(r.resolve(nullptr));
    EXPECT_EQ(b.got(), (std::vector<std::string>{"ok null"}));
}

TEST(Responder, ManyThreadsRacingGiveExactlyOneAnswer) {
    // A race may not show in a single run, so it is repeated with a fresh sink and counter.
    for (int round = 0; round < 50; ++round) {
        Sink sink;
        std::atomic<int> won{0};
        {
            auto r = sink.responder();
            std::vector<std::thread> threads;
            for (int i = 0; i < 8; ++i)
                threads.emplace_back([&, i] {
                    // Odd threads resolve and even ones reject, so the two kinds of answer compete
                    // for the same single turn.
                    bool first = i % 2 ? r.resolve(i) : r.reject(std::to_string(i));
                    if (first) ++won;
                });
            // Joined before the block ends, because the threads use the responder by reference.
            for (auto& t : threads) t.join();
        }
        // Both sides are counted: one caller was told it came first, and one answer reached the
        // sink.
        EXPECT_EQ(won.load(), 1);
        EXPECT_EQ(sink.got().size(), 1u);
    }
}

TEST(Invocation, WithoutACallerWindowGivesTheNotAWindowError) {
    Sink sink;
    fw::Invocation call("orvex_gate_open", {}, sink.responder());
    auto w = call.window();
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), "command `orvex_gate_open` was not called from an open window");
    // Asking for a state that was never registered gives an error naming the command and the full
    // type, default allocator included.
    auto state = call.state<std::vector<int>>();
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error(),
              "state not managed for command `orvex_gate_open`: the application registered no "
              "std::vector<int, std::allocator<int> >");
    EXPECT_EQ(fw::error_text::not_allowed("plugin:window|close"),
              "Command plugin:window|close not allowed by ACL");
    EXPECT_EQ(fw::error_text::not_found("kelo_devtools"), "Command kelo_devtools not found");
    EXPECT_EQ(fw::error_text::plugin_not_found("tray"), "plugin tray not found");
}

}  // namespace
