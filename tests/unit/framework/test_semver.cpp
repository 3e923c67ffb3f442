// Semantic versions as package versions are written.
#include <gtest/gtest.h>

#include "base/semver.hpp"

namespace {

TEST(Semver, ParsesThePartsOfAVersion) {
    auto v = fw::parse_version("1.2.0");
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 2u);
    EXPECT_EQ(v->patch, 0u);
    EXPECT_TRUE(v->pre_release.empty());
    EXPECT_TRUE(v->build.empty());

    auto full = fw::parse_version("10.20.30-rc.1-a.0+build.007-x");
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(full->major, 10u);
    EXPECT_EQ(full->pre_release, (std::vector<std::string>{"rc", "1-a", "0"}));
    EXPECT_EQ(full->build, (std::vector<std::string>{"build", "007-x"}));
    EXPECT_EQ(full->to_string(), "10.20.30-rc.1-a.0+build.007-x");

    auto build_only = fw::parse_version("0.0.1+x-y");
    ASSERT_TRUE(build_only.ok()) << build_only.error();
    EXPECT_TRUE(build_only->pre_release.empty());
    EXPECT_EQ(build_only->build, (std::vector<std::string>{"x-y"}));
}

TEST(Semver, RefusesWhatIsNotASemanticVersion) {
    for (const char* bad :
         {"",           "1",         "1.2",        "1.2.0.18", "v1.2.0",
          " 1.2.0",     "1.2.0 ",    "01.2.0",     "1.02.0",   "1.2.00",
          "1.2.x",      "1..0",      "1.2.0-",     "1.2.0+",   "1.2.0-01",
          "1.2.0-a..b", "1.2.0-a_b", "1.2.0+a..b", "-1.2.0",   "99999999999999999999.0.0"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(fw::parse_version(bad).ok());
    }
}

}  // namespace
