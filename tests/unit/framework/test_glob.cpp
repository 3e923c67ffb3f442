// Label patterns: whole-label, case-sensitive globs.
#include <gtest/gtest.h>

#include "base/glob.hpp"

namespace {

// Checks label patterns by compiling each one and matching it against one label, with the expected
// answer beside it. A second test takes patterns whose bracket is never closed and expects
// compiling to fail, so a bad pattern is found before any label is matched.
struct Case {
    const char* pattern;
    const char* label;
    bool matches;
};

// The star takes any run, even an empty one or one with a slash. For "a*b*c" against "abcbc" the
// second star must take "cb"; stopping at the first "c" would leave text over and fail. A "]"
// right after "[" is a member of the class, and a backslash stands for itself.
const Case kCases[] = {
    {"main", "main", true},
    {"main", "Main", false},
    {"main", "MAIN", false},
    {"main", "main2", false},
    {"main", "xmain", false},
    {"main", "", false},
    {"", "", true},
    {"", "a", false},
    {"*", "", true},
    {"*", "anything/at all", true},
    {"orvex-battle-*", "orvex-battle-", true},
    {"orvex-battle-*", "orvex-battle-7", true},
    {"orvex-battle-*", "orvex-battle-a/b", true},
    {"orvex-battle-*", "orvex-battle", false},
    {"orvex-battle-*", "Orvex-battle-1", false},
    {"orvex-battle-*", "x-orvex-battle-1", false},
    {"private-*", "private-", true},
    {"private-*", "my-private-1", false},
    {"a*b*c", "abc", true},
    {"a*b*c", "aXbYc", true},
    {"a*b*c", "abcbc", true},
    {"a*b*c", "acb", false},
    {"a*b", "ab/b", true},
    {"*a", "bbba", true},
    {"*a", "bbab", false},
    {"a**b", "ab", true},
    {"?", "x", true},
    {"?", "\xc3\xa9", true},  // one code point, two bytes
    {"?", "", false},
    {"?", "xy", false},
    {"a?c", "a/c", true},
    {"[abc]x", "bx", true},
    {"[abc]x", "dx", false},
    {"[a-c]", "b", true},
    {"[a-c]", "B", false},
    {"[!a-c]", "d", true},
    {"[!a-c]", "a", false},
    {"[]]", "]", true},
    {"[*]", "*", true},
    {"[*]", "x", false},
    {"a/b", "a/b", true},
    {"a\\b", "a\\b", true},
};

TEST(Glob, MatchesWholeLabelsCaseSensitively) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.label);
        auto glob = fw::Glob::compile(c.pattern);
        // Must stop the test on failure, since the lines below read the compiled pattern.
        ASSERT_TRUE(glob.ok()) << glob.error();
        EXPECT_EQ(glob->matches(c.label), c.matches);
        EXPECT_EQ(glob->text(), c.pattern);
    }
}

TEST(Glob, RefusesAnUnclosedClass) {
    // "[]" is unclosed too: its "]" counts as a member, as in "[]]", so nothing ends the class.
    for (const char* bad : {"[abc", "x[", "[!", "[]"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(fw::Glob::compile(bad).ok());
    }
}

}  // namespace
