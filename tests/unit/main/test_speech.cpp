// The speech commands against fake "which" and "spd-say" programs at the front of PATH, which
// record how they were called.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.hpp"
#include "speech.hpp"
#include "test_env.hpp"

namespace {

namespace fs = std::filesystem;
using orvex::test::read_file;
using orvex::test::write_file;
using Args = std::vector<std::string>;

std::string repeat(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

TEST(SpeechRate, SingleFloatArithmeticAndBounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float rate;
        const char* arg;
    } cases[] = {
        {0.05f, "-90"},
        {0.1f, "-90"},
        {0.125f, "-88"},
        {0.5f, "-50"},
        {0.995f, "0"},
        {1.0f, "0"},
        {1.5f, "50"},
        {2.0f, "100"},
        {3.0f, "100"},
        {nan, "0"},
        {-inf, "-90"},
        {inf, "100"},
        {-1.0f, "-90"},
        {1.994f, "99"},
        {1.005f, "0"},
        // 1.255 and 0.275 as floats: their products round to a half in single precision (and
        // then away from zero), while in double precision they stay just short of it.
        {0x1.4147aep+0f, "26"},
        {0x1.19999ap-2f, "-73"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(orvex::tts_rate_arg(c.rate), c.arg);
    }
}

TEST(SpeechLanguage, PartBeforeTheFirstSeparator) {
    const struct {
        const char* lang;
        const char* arg;
    } cases[] = {
        {"fa-IR", "fa"}, {"en_US", "en"},      {"de", "de"},      {"-IR", ""},     {"_US", ""},
        {"", ""},        {"zh-Hant_TW", "zh"}, {"pt_BR-x", "pt"}, {"FA-ir", "FA"}, {"x y-z", "x y"},
    };
    for (const auto& c : cases) EXPECT_EQ(orvex::tts_lang_arg(c.lang), c.arg) << c.lang;
}

TEST(SpeechText, CutsByCharactersNotBytes) {
    const std::string persian_399 = repeat("ب", 399);
    // 399 two-byte letters and one four-byte emoji make exactly 400 characters.
    EXPECT_EQ(orvex::tts_cut_text(persian_399 + "😀" + "tail"), persian_399 + "😀");
    EXPECT_EQ(orvex::tts_cut_text(persian_399 + "😀"), persian_399 + "😀");
    EXPECT_EQ(orvex::tts_cut_text("short"), "short");
    EXPECT_EQ(orvex::tts_cut_text(""), "");
    EXPECT_EQ(orvex::tts_cut_text(repeat("a", 1000)), repeat("a", 400));
}

TEST(SpeechText, BlankMeansUnicodeWhiteSpaceOnly) {
    EXPECT_TRUE(orvex::tts_blank(""));
    EXPECT_TRUE(orvex::tts_blank("  \n\r\t \v\f"));
    EXPECT_TRUE(orvex::tts_blank("\u00A0\u2003\u3000\u2028\u0085"));
    EXPECT_FALSE(orvex::tts_blank(" a "));
    EXPECT_FALSE(orvex::tts_blank("\u200B"));  // zero width space is not White_Space
    EXPECT_FALSE(orvex::tts_blank(" \xff "));
    EXPECT_FALSE(orvex::tts_blank(" سلام "));
}

// The fake programs' case, with "which" and "spd-say" stand-ins.
class SpeechEngineTest : public orvex::test::FakeProgramsTest {
protected:
    void script(const std::string& name, const std::string& body) { fake_program(name, body); }
    // "which" that records its arguments and finds programs in the bin directory only, or
    // always answers yes.
    void fake_which(bool always_found = false) {
        script("which", "printf '%s\\n' \"$*\" >> '" + (logs / "which.log").native() + "'\n" +
                            (always_found ? "exit 0\n" : "[ -x '" + bin.native() + "/'\"$1\" ]\n"));
    }
    // "spd-say" that writes each call as its argument count and then one argument a line.
    void fake_engine() {
        script("spd-say",
               "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '" +
                   (logs / "spd-say.log").native() + "'\n");
    }

    std::vector<Args> engine_calls() const {
        std::istringstream in(read_file(logs / "spd-say.log"));
        std::vector<Args> calls;
        std::string line;
        while (std::getline(in, line)) {
            Args args(std::stoul(line));
            for (auto& a : args) std::getline(in, a);
            calls.push_back(args);
        }
        return calls;
    }
    // The speaking run is not waited for: give it time to write its line.
    std::vector<Args> wait_for_engine_calls(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto calls = engine_calls();
        while (calls.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            calls = engine_calls();
        }
        return calls;
    }
    std::string which_log() const { return read_file(logs / "which.log"); }
};

TEST_F(SpeechEngineTest, SpeakCancelsThenSpeaksWithRateLanguageAndText) {
    fake_which();
    fake_engine();
    ASSERT_TRUE(orvex::tts_speak("سلام دنیا", std::string("fa-IR"), 1.5f).ok());
    EXPECT_EQ(wait_for_engine_calls(2),
              (std::vector<Args>{{"-C"}, {"-r", "50", "-l", "fa", "سلام دنیا"}}));
    EXPECT_EQ(which_log(), "spd-say\n");
}

TEST_F(SpeechEngineTest, SpeakDefaultsAndLanguageForms) {
    fake_which();
    fake_engine();
    ASSERT_TRUE(orvex::tts_speak(" hello ", std::nullopt, std::nullopt).ok());
    ASSERT_TRUE(orvex::tts_speak("x", std::string("_US"), 0.05f).ok());
    ASSERT_TRUE(orvex::tts_speak("y", std::string(""), 3.0f).ok());
    const auto calls = wait_for_engine_calls(6);
    ASSERT_EQ(calls.size(), 6u);
    // The speaking runs are not waited for, so only each cancel run is known to come before
    // its own speaking run; the three speaking runs may land in any order.
    EXPECT_EQ(calls[0], Args{"-C"});
    std::vector<Args> spoken;
    for (const auto& c : calls) {
        if (c != Args{"-C"}) spoken.push_back(c);
    }
    std::sort(spoken.begin(), spoken.end());
    EXPECT_EQ(spoken, (std::vector<Args>{{"-r", "-90", "-l", "", "x"},
                                         {"-r", "0", " hello "},
                                         {"-r", "100", "-l", "", "y"}}));
}

TEST_F(SpeechEngineTest, SpeakHandsOverTheFirst400CharactersOfPersianText) {
    fake_which();
    fake_engine();
    const std::string unit = "سلام دنیا ";  // ten characters, nineteen bytes
    ASSERT_TRUE(orvex::tts_speak(repeat(unit, 100), std::nullopt, 1.0f).ok());
    const auto calls = wait_for_engine_calls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], (Args{"-r", "0", repeat(unit, 40)}));
}

TEST_F(SpeechEngineTest, TextStartingWithADashIsNotTakenForAnOption) {
    fake_which();
    fake_engine();
    ASSERT_TRUE(orvex::tts_speak("-e", std::nullopt, 1.0f).ok());
    EXPECT_EQ(wait_for_engine_calls(2), (std::vector<Args>{{"-C"}, {"-r", "0", "--", "-e"}}));
}

TEST_F(SpeechEngineTest, BlankTextRunsNothingButTheProbe) {
    fake_which();
    fake_engine();
    EXPECT_TRUE(orvex::tts_speak(" \n\t\u3000\n", std::string("fa"), 1.0f).ok());
    // Beyond the cut, only the first 400 characters count: they are blank here.
    EXPECT_TRUE(orvex::tts_speak(repeat(" ", 400) + "late", std::nullopt, 1.0f).ok());
    EXPECT_EQ(which_log(), "spd-say\nspd-say\n");
    EXPECT_FALSE(fs::exists(logs / "spd-say.log"));
}

TEST_F(SpeechEngineTest, StopCancelsAndWaits) {
    fake_which();
    fake_engine();
    orvex::tts_stop();
    orvex::tts_stop();
    EXPECT_EQ(engine_calls(), (std::vector<Args>{{"-C"}, {"-C"}}));
    EXPECT_EQ(which_log(), "spd-say\nspd-say\n");
}

TEST_F(SpeechEngineTest, NoEngine) {
    fake_which();
    auto spoken = orvex::tts_speak("hello", std::nullopt, 1.0f);
    ASSERT_FALSE(spoken.ok());
    EXPECT_EQ(spoken.error(), "no tts backend");
    // Checked before the text: blank text fails the same way.
    auto blank = orvex::tts_speak("", std::nullopt, 1.0f);
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.error(), "no tts backend");
    orvex::tts_stop();
    EXPECT_EQ(which_log(), "spd-say\nspd-say\nspd-say\n");
}

TEST_F(SpeechEngineTest, EngineGoneAfterTheProbeGivesTheSystemsErrorText) {
    fake_which(/*always_found=*/true);
    // PATH holds only the bin directory, so no real spd-say can be found either.
    orvex::test::set_env("PATH", bin.c_str());
    auto spoken = orvex::tts_speak("hello", std::nullopt, 1.0f);
    ASSERT_FALSE(spoken.ok());
    EXPECT_EQ(spoken.error(), std::strerror(ENOENT));
}

// Texts that would be cut where they become a program's argument are refused, after the cancel
// run as any other speaking run that cannot start; only what is handed over counts.
TEST_F(SpeechEngineTest, ANulInWhatIsHandedOverIsRefused) {
    using namespace std::string_literals;
    fake_which();
    fake_engine();
    const struct {
        std::string text;
        std::optional<std::string> lang;
        Args spoken;  // empty: refused
    } cases[] = {
        {"hello\0rest"s, std::nullopt, {}},
        {"\0"s, std::nullopt, {}},
        {"hello"s, "fa\0IR"s, {}},
        {"hello"s, "\0"s, {}},
        // Past the language's separator and past the 400th character nothing is handed over.
        {"hello"s, "fa-\0"s, {"-r", "0", "-l", "fa", "hello"}},
        {repeat("a", 400) + "\0"s, std::nullopt, {"-r", "0", repeat("a", 400)}},
    };
    std::size_t runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text.substr(0, 20)) + " " +
                     ::testing::PrintToString(c.lang));
        auto spoken = orvex::tts_speak(c.text, c.lang, 1.0f);
        runs += c.spoken.empty() ? 1 : 2;
        const auto calls = wait_for_engine_calls(runs);
        ASSERT_EQ(calls.size(), runs);
        if (c.spoken.empty()) {
            ASSERT_FALSE(spoken.ok());
            EXPECT_EQ(spoken.error(), "a program argument cannot hold U+0000 (NUL)");
            EXPECT_EQ(calls.back(), Args{"-C"});
        } else {
            EXPECT_TRUE(spoken.ok());
            EXPECT_EQ(calls[runs - 2], Args{"-C"});
            EXPECT_EQ(calls.back(), c.spoken);
        }
    }
}

// A speech engine or a "which" that never returns: the probe and the cancel run are given up
// after their bound, the call goes on as if they had failed, and each such program is
// collected once it ends, so that none stays a zombie.
TEST_F(SpeechEngineTest, HungRunsAreLeftAfterTheirBoundAndCollectedLater) {
    const auto pids_file = logs / "hung.pids";
    const std::string hang = "echo $$ >> '" + pids_file.native() + "'\nexec sleep 600\n";
    const auto hung_pids = [&] {
        std::istringstream lines(read_file(pids_file));
        std::vector<pid_t> pids;
        for (pid_t pid; lines >> pid;) pids.push_back(pid);
        return pids;
    };
    // Whatever happens below, no sleeper outlives the case (they hold the run's output).
    struct KillAll {
        std::function<std::vector<pid_t>()> pids;
        ~KillAll() {
            for (pid_t pid : pids()) ::kill(pid, SIGKILL);
        }
    } kill_all{hung_pids};
    fake_which();
    script("spd-say",
           "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '" +
               (logs / "spd-say.log").native() + "'\n[ \"$1\" = -C ] || exit 0\n" + hang);

    ASSERT_TRUE(orvex::tts_speak("hello", std::string("en"), 1.0f).ok());
    EXPECT_EQ(wait_for_engine_calls(2),
              (std::vector<Args>{{"-C"}, {"-r", "0", "-l", "en", "hello"}}));
    orvex::tts_stop();
    EXPECT_EQ(engine_calls().size(), 3u);

    script("which", hang);
    EXPECT_FALSE(orvex::tts_engine().has_value());
    auto spoken = orvex::tts_speak("hello", std::nullopt, 1.0f);
    ASSERT_FALSE(spoken.ok());
    EXPECT_EQ(spoken.error(), "no tts backend");
    EXPECT_EQ(engine_calls().size(), 3u);

    const auto hung = hung_pids();
    ASSERT_EQ(hung.size(), 4u);  // two cancel runs, two probes
    for (pid_t pid : hung) {
        SCOPED_TRACE(pid);
        // Still running (no one may have collected it yet), then ended and collected.
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        const auto proc = fs::path("/proc") / std::to_string(pid);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fs::exists(proc) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(fs::exists(proc)) << "left a zombie: " << read_file(proc / "stat");
    }
}

TEST_F(SpeechEngineTest, WhichFailingOrMissingMeansNoEngine) {
    fake_engine();
    script("which", "kill -9 $$\n");
    EXPECT_FALSE(orvex::tts_engine().has_value());
    fs::remove(bin / "which");
    orvex::test::set_env("PATH", bin.c_str());
    EXPECT_FALSE(orvex::tts_engine().has_value());
}

// The availability answer lives as long as the process, so each check runs in a fresh one.
TEST_F(SpeechEngineTest, AvailabilityIsProbedOncePerProcess) {
    fake_which();
    const std::string path = bin.native() + ":" + old_path;
    const auto probe = [&] {
        return orvex::test::run_process({orvex::test::tool_path("tts_available_twice")},
                                        {.env = {{"PATH", path}}});
    };

    auto missing = probe();
    ASSERT_EQ(missing.status, 0) << missing.err;
    EXPECT_EQ(missing.out, "false\nfalse\nfalse\nfalse\nfalse\n");
    EXPECT_EQ(which_log(), "spd-say\n");

    fake_engine();
    auto present = probe();
    ASSERT_EQ(present.status, 0) << present.err;
    EXPECT_EQ(present.out, "true\ntrue\ntrue\ntrue\ntrue\n");
    EXPECT_EQ(which_log(), "spd-say\nspd-say\n");
}

}  // namespace
