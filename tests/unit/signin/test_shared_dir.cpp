// Where the shared directory is, how the signed-out stamp reads, and the on/off switch.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "shared_signin/shared_dir.hpp"
#include "test_env.hpp"

namespace {

namespace fs = std::filesystem;
using orvex::signin::parse_signed_out_at;
using orvex::signin::read_signed_out_at;
using orvex::signin::shared_dir;
using orvex::signin::shared_signin_enabled;
using orvex::test::set_env;

using Env = std::optional<std::string>;
constexpr std::nullopt_t unset = std::nullopt;

void put_env(const char* name, const Env& value) {
    set_env(name, value ? value->c_str() : nullptr);
}

class SharedDirTest : public orvex::test::IsolatedTest {};

struct DirCase {
    const char* what;
    Env signin_dir, runtime_dir, tmpdir, home;
    std::string expected;
};

TEST_F(SharedDirTest, FollowsTheEnvironment) {
    const DirCase cases[] = {
        {"override wins unchanged", "/srv/shared/", "/run/u", "/var/t", "/home/alice",
         "/srv/shared/"},
        {"relative override unchanged", "rel/dir", "/run/u", "/var/t", "/home/alice", "rel/dir"},
        {"empty override is unset", "", "/run/u", "/var/t", "/home/alice",
         "/run/u/orvex-signin-13a54afa"},
        {"runtime dir first", unset, "/run/u", "/var/t", "/home/alice",
         "/run/u/orvex-signin-13a54afa"},
        {"empty runtime dir falls back to TMPDIR", unset, "", "/var/t", "/home/alice",
         "/var/t/orvex-signin-13a54afa"},
        {"unset runtime dir falls back to TMPDIR", unset, unset, "/var/t", "/home/alice",
         "/var/t/orvex-signin-13a54afa"},
        {"no TMPDIR either", unset, unset, unset, "/home/alice", "/tmp/orvex-signin-13a54afa"},
        {"a set but empty TMPDIR is taken as it is", unset, unset, "", "/home/alice",
         "orvex-signin-13a54afa"},
        {"HOME unset hashes nothing", unset, "/run/u", unset, unset,
         "/run/u/orvex-signin-84222325"},
        {"HOME not UTF-8 hashes nothing", unset, "/run/u", unset, "/home/\xff",
         "/run/u/orvex-signin-84222325"},
        {"empty HOME", unset, "/run/u", unset, "", "/run/u/orvex-signin-84222325"},
        {"bytes above 0x7f hash unsigned", unset, "/run/u", unset, "/home/zo\xc3\xab",
         "/run/u/orvex-signin-53331983"},
        {"eight digits, zero-padded", unset, "/run/u", unset, "/home/u2000",
         "/run/u/orvex-signin-039bbdaf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_env("ORVEX_SIGNIN_DIR", c.signin_dir);
        put_env("XDG_RUNTIME_DIR", c.runtime_dir);
        put_env("TMPDIR", c.tmpdir);
        put_env("HOME", c.home);
        EXPECT_EQ(shared_dir().native(), c.expected);
    }
}

TEST_F(SharedDirTest, HashesHomeBytes) {
    EXPECT_EQ(orvex::signin::home_hash(nullptr), 0x84222325u);
    EXPECT_EQ(orvex::signin::home_hash("/home/alice"), 0x13a54afau);
}

TEST_F(SharedDirTest, FindingOrReadingCreatesNothing) {
    set_env("ORVEX_SIGNIN_DIR", nullptr);
    const fs::path dir = shared_dir();
    EXPECT_EQ(dir, runtime_dir / dir.filename());
    EXPECT_EQ(read_signed_out_at(dir), 0);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(read_signed_out_at(signin_dir), 0);
    EXPECT_FALSE(fs::exists(signin_dir));
}

struct StampCase {
    const char* what;
    std::string text;
    std::int64_t expected;
};

TEST_F(SharedDirTest, ReadsTheStamp) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const StampCase cases[] = {
        {"as written", "1700000000123\n", 1700000000123},
        {"white space around", " 42\n", 42},
        {"tabs and CR LF", "\t17\r\n", 17},
        {"Unicode white space",
         "\xc2\xa0"
         "9\xe2\x80\x83",
         9},
        {"plus sign", "+7", 7},
        {"minus sign", "-5", -5},
        {"zero", "0", 0},
        {"largest", "9223372036854775807", max},
        {"smallest", "-9223372036854775808", min},
        {"leading zeros", "000123", 123},
        {"above the range", "9223372036854775808", 0},
        {"below the range", "-9223372036854775809", 0},
        {"far above the range", "123456789012345678901234567890", 0},
        {"letters", "abc", 0},
        {"empty", "", 0},
        {"only white space", " \n", 0},
        {"sign alone", "+", 0},
        {"two signs", "+-5", 0},
        {"space inside", "4 2", 0},
        {"space after the sign", "- 5", 0},
        {"hexadecimal", "0x10", 0},
        {"fraction", "1.0", 0},
        {"exponent", "1e3", 0},
        {"digits of another script", "\xd9\xa4\xd9\xa2", 0},
        {"second line", "42\n43\n", 0},
        {"not UTF-8", "42\xff", 0},
    };
    fs::create_directories(signin_dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse_signed_out_at(c.text), c.expected);
        orvex::test::write_file(signin_dir / "signed-out-at", c.text);
        EXPECT_EQ(read_signed_out_at(signin_dir), c.expected);
    }
}

TEST_F(SharedDirTest, StampThatIsNoFileReadsAsZero) {
    fs::create_directories(signin_dir / "signed-out-at");
    EXPECT_EQ(read_signed_out_at(signin_dir), 0);
}

struct SwitchCase {
    const char* what;
    Env value;
    bool enabled;
};

TEST_F(SharedDirTest, SwitchTurnsOffOnlyForZero) {
    const SwitchCase cases[] = {
        {"unset", unset, true},
        {"zero", "0", false},
        {"zero with spaces", " 0 ", false},
        {"zero and a newline", "0\n", false},
        {"zero among tabs and CR LF", "\t0\r\n", false},
        {"zero after Unicode white space",
         "\xe3\x80\x80"
         "0",
         false},
        {"empty", "", true},
        {"only white space", "  ", true},
        {"double zero", "00", true},
        {"off", "off", true},
        {"false", "false", true},
        {"one", "1", true},
        {"two zeros apart", "0 0", true},
        {"not UTF-8", "0\xff", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_env("ORVEX_SHARED_SIGNIN", c.value);
        EXPECT_EQ(shared_signin_enabled(), c.enabled);
    }
}

TEST_F(SharedDirTest, LastSeenStampStartsAtZero) {
    EXPECT_EQ(orvex::signin::last_seen_signed_out_at.load(), 0);
}

}  // namespace
