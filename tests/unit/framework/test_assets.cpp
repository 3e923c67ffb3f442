// The asset table as the build embeds it: lookup by exact path, Brotli decoding, plain
// embedding, MIME types and packaged-page addresses.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fw/assets.hpp"
#include "fw/window.hpp"
#include "order_script.hpp"
#include "pages.hpp"
#include "plain_pages.hpp"
#include "stub_page.hpp"

namespace {

// Reads a source-tree file whole and in binary, so that embedded or decoded bytes can be compared
// with it exactly. A path that cannot be opened gives an empty string rather than a failure here;
// it shows only as a mismatch in the caller's comparison.
std::string source_file(const std::string& rel) {
    std::ifstream in(std::string(FW_TEST_SOURCE_DIR) + "/" + rel, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(AssetTable, TheStubPageIsStoredCompressedAndDecodesToAnEmptyDocument) {
    auto table = fw_test::stub_page();
    ASSERT_EQ(table.entries().size(), 1u);
    const auto* page = table.find("/index.html");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->encoding, fw::AssetEncoding::brotli);
    // The document is 472 bytes once decoded, as checked below, so a smaller stored size shows
    // that compression gained something.
    EXPECT_LT(page->bytes.size(), 472u);
    auto html = fw::decode_asset(*page);
    ASSERT_TRUE(html) << html.error();
    EXPECT_EQ(html->size(), 472u);
    EXPECT_EQ(*html, source_file("manifest/dist-stub/index.html"));
    EXPECT_TRUE(html->starts_with("<!doctype html>\n<!-- "));
    EXPECT_TRUE(html->ends_with(" -->\n<html><body></body></html>\n"));
    EXPECT_EQ(html->find("<script"), std::string::npos);
}

TEST(AssetTable, LooksUpExactPathsOnly) {
    auto table = fw_test::stub_page();
    // Near misses of "/index.html". The table normalises nothing: a caller has to supply the
    // leading slash, keep the case and strip any query before the lookup.
    for (const char* other : {"index.html", "/", "", "/index.htm", "/INDEX.HTML", "/index.html/",
                              "//index.html", "/index.html?x=1"})
        EXPECT_EQ(table.find(other), nullptr) << other;
    EXPECT_EQ(fw::AssetTable().find("/index.html"), nullptr);
}

TEST(AssetTable, EveryFileRoundTrips) {
    auto compressed = fw_test::pages();
    for (const char* name : {"scripts.html", "frame.html", "storage.html", "utf8.html"}) {
        const auto* a = compressed.find(std::string("/") + name);
        ASSERT_NE(a, nullptr) << name;
        auto text = fw::decode_asset(*a);
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(*text, source_file(std::string("tests/integration/framework/pages/") + name));
    }
    // The same page embedded without compression: decoding an identity asset has to hand back the
    // stored bytes as they are.
    auto plain = fw_test::plain_pages();
    const auto* utf8 = plain.find("/utf8.html");
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(utf8->encoding, fw::AssetEncoding::identity);
    EXPECT_EQ(*fw::decode_asset(*utf8), source_file("tests/integration/framework/pages/utf8.html"));
    // An empty file still has its entry, so a null result means "not in the table" and never "no
    // content".
    const auto* empty = plain.find("/empty.txt");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->bytes.size(), 0u);
    EXPECT_EQ(*fw::decode_asset(*empty), "");
}

TEST(AssetTable, DamagedBrotliIsAnError) {
    const std::uint8_t junk[] = {0x1b, 0xff, 0x00, 0x12, 0x34};
    fw::EmbeddedAsset a{"/x", junk, fw::AssetEncoding::brotli};
    EXPECT_FALSE(fw::decode_asset(a));
    // Copies the entry while the temporary table is still alive. Its bytes are only a view, so
    // they must lie in storage that outlives the table.
    auto page = *fw_test::stub_page().find("/index.html");
    // Narrows the copy's view to the first half; the embedded data itself stays untouched. The
    // stream starts well and then ends early, which must be reported as truncation.
    page.bytes = page.bytes.first(page.bytes.size() / 2);
    auto cut = fw::decode_asset(page);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "brotli: truncated data");
}

TEST(EmbeddedText, IsTheFileUnchanged) {
    EXPECT_EQ(fw_test::order_script(), source_file("tests/integration/framework/pages/order.js"));
}

TEST(Assets, MimeTypesAndAddresses) {
    // The extension is matched without regard to case, and only in the last path segment: the dot
    // in "/dir.d/noext" does not count, so that path gets the fallback type.
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},
        {"/a/b.HTM", "text/html"},
        {"/app.js", "text/javascript"},
        {"/style.css", "text/css"},
        {"/data.json", "application/json"},
        {"/i.svg", "image/svg+xml"},
        {"/i.png", "image/png"},
        {"/f.woff2", "font/woff2"},
        {"/noext", "application/octet-stream"},
        {"/dir.d/noext", "application/octet-stream"},
        {"/x.unknown", "application/octet-stream"},
    };
    for (auto [path, type] : cases) EXPECT_EQ(fw::mime_type_for_path(path), type) << path;
    // A missing leading slash is added and an existing one is not doubled, so both spellings give
    // the same address.
    EXPECT_EQ(fw::asset_url("index.html"), "app://localhost/index.html");
    EXPECT_EQ(fw::asset_url("/index.html"), "app://localhost/index.html");
    EXPECT_EQ(fw::WindowAddress::asset("index.html").url(), "app://localhost/index.html");
    EXPECT_EQ(fw::WindowAddress::external("https://h/").url(), "https://h/");
}

}  // namespace
