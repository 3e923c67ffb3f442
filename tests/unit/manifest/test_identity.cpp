// The package information: its version is the package's, not the panel's build tag.
#include <gtest/gtest.h>

#include "app_identity.hpp"
#include "orvex/build_config.hpp"

namespace {

TEST(PackageInfo, HoldsTheShellsIdentity) {
    auto info = orvex::package_info();
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->name, "Orvex-zuzave");
    EXPECT_EQ(info->name, orvex::product_name);
    EXPECT_EQ(info->version, (fw::Version{1, 2, 0, {}, {}}));
    EXPECT_EQ(info->version.to_string(), orvex::version_text);
    EXPECT_EQ(info->authors, "Orvex");
    EXPECT_EQ(info->description, "Orvex desktop standalone \xE2\x80\x94 zuzave");
    EXPECT_EQ(info->description.size(), 35u);
    EXPECT_EQ(info->code_name, "orvex_zuzave");
    EXPECT_EQ(orvex::app_identifier, "io.orvex.desktop.zuzave");

    // The panel address carries the build tag, which is no semantic version of the package.
    EXPECT_NE(std::string_view(orvex::build::panel_address).find("sv=1.2.0.18"), std::string::npos);
    EXPECT_FALSE(fw::parse_version("1.2.0.18").ok());
}

}  // namespace
