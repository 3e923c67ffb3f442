/*
 * Looks up embedded assets, unpacks them and maps between their paths, MIME types and URLs. A path
 * leads through find() to an entry, which decode_asset() turns into plain bytes; the URL helpers
 * build and recognise addresses under the asset scheme and host.
 */
#include "fw/assets.hpp"

#include <brotli/decode.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "glib_ref.hpp"

namespace fw {

// Scans the entries for an exact, case-sensitive match and returns the first. The pointer leads
// into the table, so it must not be used after the table is gone.
const EmbeddedAsset* AssetTable::find(std::string_view path) const {
    for (const auto& e : entries_)
        if (e.path == path) return &e;
    return nullptr;
}

// Returns identity assets as a copy of their bytes and unpacks the others as Brotli. On an error
// the output gathered so far is dropped.
Result<std::string> decode_asset(const EmbeddedAsset& asset) {
    if (asset.encoding == AssetEncoding::identity)
        return std::string(reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size());

    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> dec(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!dec) return err("brotli: out of memory");
    std::string out;
    size_t avail_in = asset.bytes.size();
    const uint8_t* next_in = asset.bytes.data();
    std::array<uint8_t, 16384> buf;
    // Each round empties at most 16384 bytes into the result, while next_in and avail_in carry the
    // read position on. An asset of 40000 bytes thus takes at least three rounds.
    for (;;) {
        size_t avail_out = buf.size();
        uint8_t* next_out = buf.data();
        auto r = BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in, &avail_out,
                                               &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
        if (r == BROTLI_DECODER_RESULT_SUCCESS) return out;
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // The whole input was offered from the start, so a decoder asking for more means the data
        // ends too early.
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return err("brotli: truncated data");
        return err(std::string("brotli: ") +
                   BrotliDecoderErrorString(BrotliDecoderGetErrorCode(dec.get())));
    }
}

// Goes by the last extension, ignoring case: "/img/Logo.PNG" gives "image/png". The result views a
// string literal, so it stays valid after the path is gone.
std::string_view mime_type_for_path(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"html", "text/html"},       {"htm", "text/html"},         {"js", "text/javascript"},
        {"mjs", "text/javascript"},  {"css", "text/css"},          {"json", "application/json"},
        {"map", "application/json"}, {"txt", "text/plain"},        {"xml", "application/xml"},
        {"svg", "image/svg+xml"},    {"png", "image/png"},         {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},      {"gif", "image/gif"},         {"webp", "image/webp"},
        {"ico", "image/x-icon"},     {"wasm", "application/wasm"}, {"woff", "font/woff"},
        {"woff2", "font/woff2"},     {"ttf", "font/ttf"},          {"otf", "font/otf"},
        {"mp3", "audio/mpeg"},       {"wav", "audio/wav"},         {"ogg", "audio/ogg"},
        {"mp4", "video/mp4"},        {"webm", "video/webm"},
    };
    // Cuts off the directories first, so that a dot in one is not taken for an extension:
    // "/v1.2/readme" has none and gets the fallback type.
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string ext(name.substr(dot + 1));
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        for (const auto& [e, type] : kTypes)
            if (e == ext) return type;
    }
    return "application/octet-stream";
}

// Adds the leading slash when it is missing, so "index.html" and "/index.html" give the same URL,
// and an empty path gives the root.
std::string asset_url(std::string_view path) {
    std::string url = std::string(kAssetScheme) + "://" + std::string(kAssetHost);
    if (path.empty() || path.front() != '/') url += '/';
    url += path;
    return url;
}

// Parses the address instead of comparing prefixes, so a longer host that merely begins with the
// asset host does not match. An address that cannot be parsed, or has no host, is not an asset
// URL.
bool is_asset_url(std::string_view address) {
    std::string text(address);
    orvex::GUriPtr uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri.get());
    const char* host = g_uri_get_host(uri.get());
    // GLib hands back the scheme in lower case, so a plain comparison is enough there; the host
    // keeps its spelling and is compared without regard to case.
    return scheme && host && std::string_view(scheme) == kAssetScheme &&
           g_ascii_strcasecmp(host, std::string(kAssetHost).c_str()) == 0;
}

}  // namespace fw
