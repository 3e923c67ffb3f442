// Which names the dispatcher takes, and the argument errors it answers before a command runs.
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_permissions.hpp"
#include "dispatcher.hpp"
#include "fw/application.hpp"
#include "test_env.hpp"
#include "updater.hpp"

namespace orvex {
namespace {

struct Answer {
    int count = 0;
    std::optional<fw::Result<nlohmann::json>> last;
};

// A call built by hand, whose answers land in `answer`.
fw::Invocation call_of(std::string name, nlohmann::json args, Answer& answer) {
    fw::Responder responder(
        [&answer](fw::Result<nlohmann::json> r) {
            ++answer.count;
            answer.last.emplace(std::move(r));
        },
        name);
    return fw::Invocation(std::move(name), fw::InvokePayload::json(std::move(args)),
                          std::move(responder));
}

TEST(Dispatcher, MatchesNamesByteForByte) {
    for (const char* name : {"TTS_STOP", "tts_stop ", " tts_stop", "tts_sto", "tts_stopp",
                             "kelo_devtools", "kelo_private_window", "kelo_set_options", "",
                             "orvex_signin_forget_her", "plugin:window|close"}) {
        SCOPED_TRACE(name);
        Answer answer;
        {
            auto call = call_of(name, nlohmann::json::object(), answer);
            EXPECT_FALSE(invoke_dispatcher(call));
            EXPECT_EQ(answer.count, 0);  // left for the framework's not-found answer
            call.take_responder();       // released here without an answer
        }
    }
}

// The manifest grants 20 commands and the dispatcher answers 17: the three "kelo_" commands are
// granted but have no handler, so their calls pass the permission check and end in the
// framework's command-not-found answer. Every other granted name has a handler, and the
// dispatcher answers no name that the manifest does not grant (no page could call it).
TEST(Dispatcher, AnswersEveryGrantedCommandButTheThreeWithoutAHandler) {
    std::vector<std::string_view> handled, unhandled;
    for (const auto& c : shell_commands()) (c.handled ? handled : unhandled).push_back(c.name);
    EXPECT_EQ(dispatcher_commands(), handled);
    EXPECT_EQ(unhandled, (std::vector<std::string_view>{"kelo_devtools", "kelo_private_window",
                                                        "kelo_set_options"}));
}

TEST(Dispatcher, ArgumentErrorsAreAnsweredOnceBeforeTheCommandRuns) {
    struct Case {
        const char* name;
        nlohmann::json args;
        const char* key;  // the key the error must name
    } cases[] = {
        {"tts_speak", nlohmann::json::object(), "text"},
        {"tts_speak", {{"text", nullptr}}, "text"},
        {"tts_speak", {{"text", 5}}, "text"},
        {"tts_speak", {{"text", "hi"}, {"lang", 1}}, "lang"},
        {"tts_speak", {{"text", "hi"}, {"rate", "1.0"}}, "rate"},
        {"orvex_open_app_window", nlohmann::json::object(), "url"},
        {"orvex_open_app_window", {{"url", nlohmann::json::array()}}, "url"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
        Answer answer;
        auto call = call_of(c.name, c.args, answer);
        EXPECT_TRUE(invoke_dispatcher(call));
        ASSERT_EQ(answer.count, 1);
        ASSERT_FALSE(*answer.last);
        const std::string& text = answer.last->error();
        EXPECT_NE(text.find(std::string("`") + c.key + "`"), std::string::npos) << text;
        EXPECT_NE(text.find(c.name), std::string::npos) << text;
    }
}

TEST(Dispatcher, RawBytesAreNoNamedArguments) {
    Answer answer;
    fw::Responder responder(
        [&](fw::Result<nlohmann::json> r) { ++answer.count, answer.last.emplace(r); }, "tts_speak");
    fw::Invocation call("tts_speak", fw::InvokePayload::bytes({1, 2, 3}), std::move(responder));
    EXPECT_TRUE(invoke_dispatcher(call));
    ASSERT_EQ(answer.count, 1);
    ASSERT_FALSE(*answer.last);
    EXPECT_NE(answer.last->error().find("`text`"), std::string::npos) << answer.last->error();
}

TEST(Dispatcher, WindowCommandsWithoutAWindowGetTheFrameworksError) {
    for (const char* name :
         {"orvex_gate_open", "orvex_gate_show", "orvex_app_ready", "orvex_signin_state"}) {
        SCOPED_TRACE(name);
        Answer answer;
        auto call = call_of(name, nlohmann::json::object(), answer);
        EXPECT_TRUE(invoke_dispatcher(call));
        ASSERT_EQ(answer.count, 1);
        ASSERT_FALSE(*answer.last);
        EXPECT_EQ(answer.last->error(), fw::error_text::not_a_window(name));
    }
}

// The updater writes and launches programs for the panel page only: a call that no page of the
// start-up window made is refused before anything is created. (That the progress event reaches
// the page as the updater wrote it is seen end to end, from the panel page itself.)
TEST(Dispatcher, UpdaterCallsFromNoPageCreateNothing) {
    auto built = fw::Application::Builder().build();  // the only application of this program
    ASSERT_TRUE(built) << built.error();
    fw::Application& app = **built;
    ASSERT_TRUE(app.manage_in_place<UpdateSlot>());
    std::string dir = test::run_tmp_dir() + "/dispatcher.XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    test::set_env("TMPDIR", dir.c_str());  // the download directory would go below it

    const std::pair<const char*, nlohmann::json> calls[] = {
        {"orvex_update_begin", {{"filename", "orvex.deb"}, {"total", 8}}},
        {"orvex_update_chunk", {{"data", "QUJD"}}},
        {"orvex_update_install", nlohmann::json::object()},
    };
    for (const auto& [name, args] : calls) {
        SCOPED_TRACE(name);
        Answer answer;
        fw::Responder responder(
            [&answer](fw::Result<nlohmann::json> r) {
                ++answer.count;
                answer.last.emplace(std::move(r));
            },
            name);
        fw::Invocation call(name, fw::InvokePayload::json(args), std::move(responder),
                            fw::CallerInfo{.app = &app});
        EXPECT_TRUE(invoke_dispatcher(call));
        ASSERT_EQ(answer.count, 1);
        ASSERT_FALSE(*answer.last);
        EXPECT_EQ(answer.last->error(), fw::error_text::not_a_window(name));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    test::set_env("TMPDIR", test::run_tmp_dir().c_str());
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvex
