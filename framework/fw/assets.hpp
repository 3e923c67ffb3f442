// Packaged pages: a constant table, fixed at build time, from asset path to stored bytes.
// Tables are made by the build (cmake/fw_embed.cmake); the bytes are constants of the program
// and the table only refers to them.
//
// Windows reach the table through the asset scheme: the address
//   app://localhost/PATH
// serves the asset "/PATH". Pages of this scheme and host are the application's own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fw/result.hpp"

namespace fw {

inline constexpr std::string_view kAssetScheme = "app";
inline constexpr std::string_view kAssetHost = "localhost";

enum class AssetEncoding { identity, brotli };

struct EmbeddedAsset {
    std::string_view path;  // "/index.html"
    std::span<const std::uint8_t> bytes;
    AssetEncoding encoding = AssetEncoding::identity;
};

class AssetTable {
public:
    AssetTable() = default;
    explicit AssetTable(std::vector<EmbeddedAsset> entries) : entries_(std::move(entries)) {}

    // The asset stored under exactly this path, or nullptr.
    const EmbeddedAsset* find(std::string_view path) const;
    const std::vector<EmbeddedAsset>& entries() const { return entries_; }

private:
    std::vector<EmbeddedAsset> entries_;
};

// The asset's content as served: Brotli-compressed assets are decompressed.
Result<std::string> decode_asset(const EmbeddedAsset& asset);

// The MIME type served for a path, from its extension; "application/octet-stream" otherwise.
std::string_view mime_type_for_path(std::string_view path);

// The address of a packaged page: "index.html" and "/index.html" both give
// "app://localhost/index.html".
std::string asset_url(std::string_view path);

// True for an address of the asset scheme and host: a page of the application's own.
bool is_asset_url(std::string_view address);

}  // namespace fw
