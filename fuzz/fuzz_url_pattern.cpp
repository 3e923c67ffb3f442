// The capability's URL patterns: any pattern text, matched against any address. The input is
// the pattern text, a line feed, and the address.
#include <string>

#include "base/url.hpp"
#include "base/url_pattern.hpp"
#include "fuzz_check.hpp"

namespace {

constexpr fw::UrlComponent kComponents[] = {fw::UrlComponent::protocol, fw::UrlComponent::username,
                                            fw::UrlComponent::password, fw::UrlComponent::hostname,
                                            fw::UrlComponent::port,     fw::UrlComponent::pathname,
                                            fw::UrlComponent::search,   fw::UrlComponent::hash};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = orvex::fuzz::as_text(data, size);
    const auto line_end = input.find('\n');
    const std::string_view text = input.substr(0, line_end);
    const std::string_view address =
        line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

    (void)fw::parse_constructor_string(text);
    if (auto pattern = fw::UrlPattern::compile(text)) {
        const bool matched = pattern->matches(address);
        const auto url = fw::parse_url(address);
        FUZZ_CHECK(matched == (url && pattern->matches(*url)));
        // Compiling is a function of the text alone.
        auto again = fw::UrlPattern::compile(pattern->text());
        FUZZ_CHECK(again.ok());
        for (auto c : kComponents)
            FUZZ_CHECK(again->pattern_string(c) == pattern->pattern_string(c));
    }

    // A web address, written out as a pattern of literal text, grants itself.
    const auto url = fw::parse_url(address);
    if (url && url->special()) {
        const std::string own_text = fw::detail::escape_pattern(url->serialize());
        const auto own = fw::UrlPattern::compile(own_text);
        FUZZ_CHECK(own.ok());
        FUZZ_CHECK(own->matches(*url));
    }
    return 0;
}
