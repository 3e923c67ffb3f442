// Events as the program's listeners receive them, without a display: the text that the pages
// get, as the program wrote it or as the framework writes a JSON value, and the payload texts
// that are refused before anything is queued.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fw/application.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// One application for the whole program: a process has one main thread and one main queue.
fw::Application& app() {
    static std::unique_ptr<fw::Application> built = [] {
        auto r = fw::Application::Builder().build();
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }();
    return *built;
}

// Runs the main queue (this thread built the application) until n events were heard.
std::vector<fw::Event> hear(const std::string& name, std::size_t n,
                            const std::function<void()>& emit) {
    std::vector<fw::Event> heard;
    const auto id = app().listen(name, [&](const fw::Event& e) { heard.push_back(e); });
    emit();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (heard.size() < n && std::chrono::steady_clock::now() < end)
        g_main_context_iteration(nullptr, FALSE);
    app().unlisten(id);
    return heard;
}

TEST(Events, AJsonTextReachesTheListenersAsWrittenAndParsed) {
    const std::vector<std::string> texts = {
        R"({"received":1048576,"total":4194304,"percent":25})",
        R"({"z":[3,{"b":1,"a":2}],"a":null})",
        R"("text with \u2028 and \u00e9")",
        "-1",
        " [1, 2] ",
    };
    auto heard = hear("fw-test:text", texts.size(), [&] {
        for (const auto& t : texts) ASSERT_TRUE(app().emit_json_text("fw-test:text", t)) << t;
    });
    ASSERT_EQ(heard.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(heard[i].payload_text, texts[i]);
        EXPECT_EQ(heard[i].payload, json::parse(texts[i]));
        EXPECT_FALSE(heard[i].target);
    }
}

TEST(Events, AJsonValueIsSentAsItsCompactText) {
    auto heard = hear("fw-test:value", 2, [] {
        ASSERT_TRUE(
            app().emit("fw-test:value", json{{"received", 1}, {"total", 2}, {"percent", 50}}));
        ASSERT_TRUE(app().emit_to("private-1", "fw-test:value", json("caf\xc3")));
    });
    ASSERT_EQ(heard.size(), 2u);
    // A JSON value orders its members by name: the reason for emit_json_text.
    EXPECT_EQ(heard[0].payload_text, R"({"percent":50,"received":1,"total":2})");
    EXPECT_EQ(heard[1].payload_text, "\"caf\xef\xbf\xbd\"");
    EXPECT_EQ(heard[1].target, "private-1");
}

TEST(Events, TextsThatAreNotOneJsonValueAreRefused) {
    for (const std::string text :
         {"", " ", "{\"a\":1", "{\"a\":1}{\"b\":2}", "[1] x", "{a:1}", "'a'", "[1,]", "\"\xff\"",
          "/* c */ 1", "1 // c", "undefined", "NaN", "alert(1)", "\"a\nb\""}) {
        SCOPED_TRACE(text);
        auto sent = app().emit_json_text("fw-test:bad", text);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), "the payload of the event \"fw-test:bad\" is not one JSON value");
    }
    EXPECT_FALSE(app().emit_json_text("not a name", "1"));
    // Nothing of the refused ones was queued.
    auto heard =
        hear("fw-test:bad", 1, [] { ASSERT_TRUE(app().emit_json_text("fw-test:bad", "true")); });
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].payload_text, "true");
}

}  // namespace
