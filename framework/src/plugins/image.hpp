// Images as the core plugins keep them: 8-bit RGBA pixels, decoded once, never changed.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fw/gobject.hpp"
#include "fw/result.hpp"

namespace fw::detail {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, row by row, top row first
};

// Pixels given as they are; their count must match the size.
Result<Image> image_from_rgba(std::vector<std::uint8_t> rgba, std::uint64_t width,
                              std::uint64_t height);
// A file's content in any format that gdk-pixbuf reads (PNG, JPEG, GIF, ICO, ...); an
// animation gives its first frame.
Result<Image> decode_image(std::span<const std::uint8_t> bytes);
Result<Image> load_image(const std::string& path);

// A pixbuf of its own holding a copy of the pixels. Safe on any thread.
Ref<GdkPixbuf> image_pixbuf(const Image& image);

}  // namespace fw::detail
