// The core plugin "image": images that pages make from pixels or decode from a file's bytes,
// kept in the calling webview's resource table until "plugin:resources|close" releases them
// or the webview closes.
//
// Arguments and answers (ids are resource ids, as every plugin names resources):
//   new        {rgba: number[], width, height}  -> rid   rgba: width * height * 4 bytes,
//                                                        row by row, each 0 to 255
//   from_bytes {bytes: number[]}                -> rid   an encoded image (PNG, JPEG, ...)
//   from_path  {path: string}                   -> rid   an image file
//   rgba       {rid}                            -> number[]   the pixels, as `new` takes them
//   size       {rid}                            -> {width, height}
// Byte arrays are plain arrays (`Array.from(uint8Array)`), since the arguments travel as JSON.
#include <climits>

#include "image.hpp"
#include "plugin_util.hpp"

namespace fw::detail {

namespace {

constexpr std::string_view kPlugin = "image";

Err<std::string> fail(const std::string& text) { return err("plugin image: " + text); }

// Pixels of any 8-bit RGB pixbuf, with or without alpha, as packed RGBA.
Result<Image> image_of(GdkPixbuf* pixbuf) {
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return fail("the image does not have 8-bit RGB pixels");
    Image out;
    out.width = gdk_pixbuf_get_width(pixbuf);
    out.height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    out.rgba.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
    auto* to = out.rgba.data();
    for (int y = 0; y < out.height; ++y) {
        const guint8* from = pixels + std::size_t(y) * std::size_t(stride);
        for (int x = 0; x < out.width; ++x, from += channels, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = channels == 4 ? from[3] : 255;
        }
    }
    return out;
}

}  // namespace

Result<Image> image_from_rgba(std::vector<std::uint8_t> rgba, std::uint64_t width,
                              std::uint64_t height) {
    if (width == 0 || height == 0) return fail("an image needs a width and a height of at least 1");
    // gdk-pixbuf counts a row's bytes in an int.
    if (width > INT_MAX / 4 || height > INT_MAX)
        return fail(std::to_string(width) + " x " + std::to_string(height) +
                    " pixels are too many");
    const std::uint64_t needed = width * height * 4;
    if (rgba.size() != needed)
        return fail(std::to_string(width) + " x " + std::to_string(height) + " RGBA pixels need " +
                    std::to_string(needed) + " bytes, not " + std::to_string(rgba.size()));
    return Image{int(width), int(height), std::move(rgba)};
}

Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return fail("the bytes are not an image that can be read: there are none");
    auto loader = Ref<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    GErr error;
    bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), error.out());
    // Closed in any case: a loader left open complains when it goes.
    GErr close_error;
    bool closed = gdk_pixbuf_loader_close(loader.get(), close_error.out());
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!pixbuf) {
        std::string why = error         ? error.message()
                          : close_error ? close_error.message()
                                        : "no image";
        return fail("the bytes are not an image that can be read: " + why);
    }
    return image_of(pixbuf);
}

Result<Image> load_image(const std::string& path) {
    GErr error;
    auto pixbuf = Ref<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), error.out()));
    if (!pixbuf) return fail("cannot read the image \"" + path + "\": " + error.message());
    return image_of(pixbuf.get());
}

Ref<GdkPixbuf> image_pixbuf(const Image& image) {
    GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
    return Ref<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4));
}

namespace {

Result<nlohmann::json> keep(Invocation& call, Result<Image> image) {
    if (!image) return Err{image.error()};
    auto table = caller_resources(call);
    if (!table) return Err{table.error()};
    return nlohmann::json((*table)->add(std::make_shared<Image>(std::move(*image))));
}

// A command that reads the image named by "rid".
template <class Read>
PluginCommand image_query(Read read) {
    return [read](Invocation& call) -> Result<nlohmann::json> {
        auto image = resource_arg<Image>(call, "rid", kPlugin, "an image");
        if (!image) return Err{image.error()};
        return read(**image);
    };
}

CommandTable commands() {
    CommandTable t;
    t["new"] = [](Invocation& call) -> Result<nlohmann::json> {
        auto rgba = call.args().required_bytes("rgba");
        if (!rgba) return Err{rgba.error()};
        auto width = call.args().required_count("width");
        if (!width) return Err{width.error()};
        auto height = call.args().required_count("height");
        if (!height) return Err{height.error()};
        return keep(call, image_from_rgba(std::move(*rgba), *width, *height));
    };
    t["from_bytes"] = [](Invocation& call) -> Result<nlohmann::json> {
        auto bytes = call.args().required_bytes("bytes");
        if (!bytes) return Err{bytes.error()};
        return keep(call, decode_image(*bytes));
    };
    t["from_path"] = [](Invocation& call) -> Result<nlohmann::json> {
        auto path = call.args().required_text("path");
        if (!path) return Err{path.error()};
        return keep(call, load_image(*path));
    };
    t["rgba"] = image_query([](const Image& image) { return nlohmann::json(image.rgba); });
    t["size"] = image_query([](const Image& image) {
        return nlohmann::json{{"width", image.width}, {"height", image.height}};
    });
    return t;
}

}  // namespace

PluginHandler image_plugin() { return table_plugin(commands()); }

}  // namespace fw::detail
