#include "app_icons.hpp"

#include <array>

#include "orvex/build_config.hpp"

namespace orvex {

namespace {

constexpr int kIconSide = 32;

// A ring in the platform's blue on a clear ground, drawn when the program is compiled.
constexpr std::array<std::uint8_t, kIconSide * kIconSide * 4> draw_icon() {
    std::array<std::uint8_t, kIconSide * kIconSide * 4> px{};
    constexpr int c2 = kIconSide - 1;  // twice the centre, so half pixels stay integers
    for (int y = 0; y < kIconSide; ++y) {
        for (int x = 0; x < kIconSide; ++x) {
            const int dx = 2 * x - c2;
            const int dy = 2 * y - c2;
            const int d2 = dx * dx + dy * dy;  // four times the squared distance
            std::uint8_t* p = &px[static_cast<std::size_t>((y * kIconSide + x) * 4)];
            if (d2 > 30 * 30) continue;  // outside: transparent
            const bool white_band = d2 <= 20 * 20 && d2 > 14 * 14;
            p[0] = white_band ? 0xff : 0x1f;
            p[1] = white_band ? 0xff : 0x6f;
            p[2] = white_band ? 0xff : 0xeb;
            p[3] = 0xff;
        }
    }
    return px;
}

constexpr auto kIconPixels = draw_icon();
static_assert(kIconPixels.size() == 4096);

}  // namespace

WindowIcon default_window_icon() { return {kIconPixels, kIconSide, kIconSide}; }

std::vector<std::string> bundle_icon_paths() {
    std::vector<std::string> paths;
    for (const char* name :
         {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico"}) {
        paths.push_back(std::string(build::desktop_icons_dir) + "/" + name);
    }
    return paths;
}

}  // namespace orvex
