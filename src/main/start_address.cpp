#include "start_address.hpp"

#include "base/url.hpp"
#include "platform.hpp"
#include "text.hpp"

namespace orvex {

std::string choose_start_address(int argc, const char* const* argv) {
    std::string panel = panel_address();
    if (argc < 2 || argv[1] == nullptr) return panel;

    const std::string_view candidate(argv[1]);
    // The start address becomes page text and a window address: bytes that are no UTF-8
    // could be neither, so such an argument is not an address.
    if (text::lossy(candidate) != candidate) return panel;
    auto parsed = fw::parse_url(candidate);
    if (!parsed || parsed->scheme() != "https") return panel;
    auto host = fw::url_host(*parsed);
    auto panel_parsed = fw::parse_url(panel);
    if (!host || !panel_parsed) return panel;
    auto panel_host = fw::url_host(*panel_parsed);
    // Byte for byte, both in the parser's normalised form; port, user, path, query and
    // fragment are free.
    if (!panel_host || *host != *panel_host) return panel;
    return std::string(candidate);
}

}  // namespace orvex
