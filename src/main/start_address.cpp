#include "start_address.hpp"

#include "base/url.hpp"
#include "guard/own_page.hpp"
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
    if (!parsed || !on_panel_host(*parsed, panel_url_host())) return panel;
    return std::string(candidate);
}

}  // namespace orvex
