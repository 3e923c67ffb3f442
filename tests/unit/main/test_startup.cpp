// Start-up before the window: the start address rule, the application context, the main
// window's script, and what the process settles before anything else.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "app_context.hpp"
#include "app_setup.hpp"
#include "bridge_script.hpp"
#include "embedded_assets.hpp"
#include "fw/assets.hpp"
#include "orvex/build_config.hpp"
#include "platform.hpp"
#include "process.hpp"
#include "start_address.hpp"
#include "test_env.hpp"

namespace orvex {
namespace {

std::string start_for(std::vector<std::string> args) {
    std::vector<const char*> argv{"orvex-zuzave"};
    for (auto& a : args) argv.push_back(a.c_str());
    return choose_start_address(static_cast<int>(argv.size()), argv.data());
}

// The host with its ASCII letters and digits in their fullwidth forms (U+FF10 on), which
// international-name mapping turns back into ASCII.
std::string fullwidth(const std::string& host) {
    std::string out;
    for (char c : host) {
        const bool letter = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
        if (!letter && !digit) {
            out += c;
            continue;
        }
        const unsigned code = letter ? 0xFF41 + (c - 'a') : 0xFF10 + (c - '0');
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

TEST(StartAddress, OnlyAnHttpsAddressOnThePanelHostReplacesThePanel) {
    const std::string panel(build::panel_address);
    const std::string host(build::panel_host);
    const std::string joined = host.substr(0, 2) + "\u200d" + host.substr(2);
    struct Case {
        std::vector<std::string> args;
        std::string expected;  // empty: the panel address
    } cases[] = {
        {{}, ""},
        {{""}, ""},
        {{"--ORVEX-SIGNOUT"}, ""},
        {{"--orvex-signout=1"}, ""},
        {{"--orvex-sign"}, ""},
        {{"http://" + host + "/app/zuzave"}, ""},
        {{"https://elsewhere.example/"}, ""},
        {{"https://sub." + host + "/"}, ""},
        {{"https://" + host + ".evil.example/"}, ""},
        {{"file:///etc/passwd"}, ""},
        {{"https:///no-host"}, ""},
        {{"https://" + host + "\xff/"}, ""},
        {{"https://" + host + ":8443/other?q=1#frag"}, "https://" + host + ":8443/other?q=1#frag"},
        {{"https://user:pw@" + host + "/x"}, "https://user:pw@" + host + "/x"},
        {{"HTTPS://KELO.ORVEX.IR/App"}, host == "kelo.orvex.ir" ? "HTTPS://KELO.ORVEX.IR/App" : ""},
        {{"https://" + host + "/./a/../b"}, "https://" + host + "/./a/../b"},
        {{"something", "https://" + host + "/later"}, ""},
        // International forms: mapped to the panel's host, or refused, or another host.
        {{"https://" + fullwidth(host) + "/x"}, "https://" + fullwidth(host) + "/x"},
        {{"https://" + joined + "/x"}, ""},
        {{"https://" + fullwidth(host) + "./"}, ""},
        {{"https://" + host + "\u3002/"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(start_for(c.args), c.expected.empty() ? panel : c.expected);
    }
}

TEST(AppContext, HoldsTheShellsIdentity) {
    auto ctx = build_app_context(embedded_assets());
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_EQ(ctx->config.product_name, "Orvex-zuzave");
    EXPECT_EQ(ctx->config.version, "1.2.0");
    EXPECT_EQ(ctx->config.identifier, "io.orvex.desktop.zuzave");

    // The package information itself is the manifest's, tested there.
    EXPECT_EQ(ctx->package_info.name, ctx->config.product_name);
    ASSERT_NE(ctx->authority, nullptr);
    EXPECT_TRUE(ctx->authority->tables().has_app_manifest);

    ASSERT_EQ(ctx->config.bundle_icons.size(), 5u);
    const char* names[] = {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico"};
    for (std::size_t i = 0; i < 5; ++i) {
        const std::string& p = ctx->config.bundle_icons[i];
        EXPECT_EQ(p.front(), '/');
        EXPECT_TRUE(p.ends_with(std::string("/desktop-icons/") + names[i])) << p;
    }

    EXPECT_EQ(ctx->default_window_icon.width, 32);
    EXPECT_EQ(ctx->default_window_icon.height, 32);
    EXPECT_EQ(ctx->default_window_icon.rgba.size(), 4096u);
    // Referred to in place: every context shows the same pixels.
    EXPECT_EQ(ctx->default_window_icon.rgba.data(), default_window_icon().rgba.data());
}

TEST(AppContext, CarriesOnlyTheStubPage) {
    auto ctx = build_app_context(embedded_assets());
    ASSERT_TRUE(ctx);
    ASSERT_EQ(ctx->assets->entries().size(), 1u);
    const fw::EmbeddedAsset* stub = ctx->assets->find("/index.html");
    ASSERT_NE(stub, nullptr);
    EXPECT_EQ(stub->encoding, fw::AssetEncoding::brotli);
    auto page = fw::decode_asset(*stub);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->starts_with("<!doctype html>\n<!--"));
    EXPECT_TRUE(page->ends_with("-->\n<html><body></body></html>\n"));
    EXPECT_EQ(page->find("<script"), std::string::npos);
    EXPECT_LT(stub->bytes.size(), page->size());
    for (const char* other : {"/", "index.html", "/index.htm", "/favicon.ico", "/../index.html"}) {
        EXPECT_EQ(ctx->assets->find(other), nullptr) << other;
    }
}

TEST(MainWindowScript, IsThePrefixThenTheBridgeUnchanged) {
    const std::string start = "https://kelo.orvex.ir/app/\"q\\";
    const std::string script = main_window_script(start, "fa");
    const std::string prefix =
        "window.__QV_PANEL_URL=\"https://kelo.orvex.ir/app/"
        "\\\"q\\\\\";\nwindow.__QV_BOOT_LANG=\"fa\";\n";
    ASSERT_TRUE(script.starts_with(prefix));
    EXPECT_EQ(script.substr(prefix.size()), bridge_script());
    EXPECT_EQ(
        main_window_script(start, "").find("window.__QV_BOOT_LANG=\"\";\n") != std::string::npos,
        true);
}

TEST(MainWindowScript, BridgeCarriesThePlatformDomain) {
    const std::string& bridge = bridge_script();
    EXPECT_EQ(bridge.find("@ORVEX_PLATFORM_DOMAIN@"), std::string::npos);
    const std::string quoted = std::string(1, '"').append(platform_domain()).append(1, '"');
    EXPECT_NE(bridge.find(quoted), std::string::npos);
    EXPECT_GT(bridge.size(), 1000u);
}

TEST(ProcessStart, WebKitVariablesAreSetOnlyWhenAbsent) {
    struct Case {
        std::optional<std::string> dmabuf, compositing;
        std::string expected;
    } cases[] = {
        {std::nullopt, std::nullopt,
         "WEBKIT_DISABLE_DMABUF_RENDERER=1\nWEBKIT_DISABLE_COMPOSITING_MODE=1\n"},
        {"", "0", "WEBKIT_DISABLE_DMABUF_RENDERER=\nWEBKIT_DISABLE_COMPOSITING_MODE=0\n"},
        {"0", std::nullopt,
         "WEBKIT_DISABLE_DMABUF_RENDERER=0\nWEBKIT_DISABLE_COMPOSITING_MODE=1\n"},
        {std::nullopt, "\xff",
         "WEBKIT_DISABLE_DMABUF_RENDERER=1\nWEBKIT_DISABLE_COMPOSITING_MODE=\xff\n"},
    };
    for (const auto& c : cases) {
        auto r = test::run_process({test::tool_path("startup_probe"), "webkit-env"},
                                   {.env = {{"WEBKIT_DISABLE_DMABUF_RENDERER", c.dmabuf},
                                            {"WEBKIT_DISABLE_COMPOSITING_MODE", c.compositing}}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.expected);
    }
}

TEST(ProcessStart, StackOverflowOfAThreadIsNamed) {
    auto r = test::run_process({test::tool_path("startup_probe"), "overflow"});
    EXPECT_EQ(r.status, 128 + SIGABRT);
    EXPECT_NE(r.err.find("thread 'deep-worker' has overflowed its stack"), std::string::npos)
        << r.err;
}

TEST(ProcessStart, ClosedStandardDescriptorsAreFilledBeforeAnythingOpens) {
    // Started with standard input and output closed: the next file opened must not take
    // their numbers, or the shell's own writes would land in it.
    auto r = test::run_process(
        {"/bin/sh", "-c", "exec \"$0\" descriptors <&- >&-", test::tool_path("startup_probe")});
    EXPECT_EQ(r.status, 0) << r.err;  // the probe fails when the file took 0, 1 or 2
}

TEST(ProcessStart, BrokenPipeIsAnErrorNotDeath) {
    auto r = test::run_process({test::tool_path("startup_probe"), "sigpipe"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "EPIPE\n");
}

class ProcessStartFiles : public test::IsolatedTest {};

TEST_F(ProcessStartFiles, AWritePastTheFileSizeLimitIsAnErrorNotDeath) {
    auto r = test::run_process(
        {test::tool_path("startup_probe"), "sigxfsz", (tmp_dir / "big").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "4 EFBIG\n");
}

}  // namespace
}  // namespace orvex
