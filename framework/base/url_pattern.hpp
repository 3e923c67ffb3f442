// URL patterns of the URL Pattern standard, for the remote pages that a capability grants.
//
// A pattern text such as "https://*.example.com" is read by the standard's constructor-string
// parser into eight components (protocol, username, password, hostname, port, pathname,
// search, hash); a page's address matches when every component of the parsed address matches
// its component pattern. Each component pattern may hold literal text (escapes with "\"
// included) and "*", which matches any run of characters, dots and slashes included. Named
// groups (":id"), regular-expression groups ("(...)"), "{...}" groups and the "?"/"+"
// modifiers are refused when the pattern is compiled: no capability of ours uses them.
//
// What a text leaves out follows the standard: username and password match anything; a text
// that names a hostname but no port matches only the scheme's default port (write ":*" for
// any port); a path, query or fragment that the text does not reach matches anything.
// On top of the standard, `compile` widens what a capability's text leaves open: a path that
// is absent, empty or "/" matches every path, and a query or fragment that is absent or empty
// matches every query or fragment, so "https://example.com/" grants every page of that origin.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.hpp"
#include "result.hpp"

namespace fw {

// The components that a pattern text names, as the text writes them (the standard's
// URLPatternInit); an absent component is one the text does not name.
struct UrlPatternInit {
    std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash;
};

// The standard's "parse a constructor string", for texts without a base address.
orvex::Result<UrlPatternInit> parse_constructor_string(std::string_view text);

enum class UrlComponent { protocol, username, password, hostname, port, pathname, search, hash };

namespace detail {
// One compiled component: its normalised pattern string and its pieces, literal text
// (canonicalised like the address component it is compared with) or a wildcard.
struct PatternPiece {
    bool wildcard;
    std::string text;
};
struct PatternComponent {
    std::string pattern;
    std::vector<PatternPiece> pieces;
    bool matches(std::string_view value) const;
};
// Literal text as pattern text, its pattern syntax escaped.
std::string escape_pattern(std::string_view text);
// Compiles one component pattern string; `special_protocol` chooses the path canonicalisation.
orvex::Result<PatternComponent> compile_component(std::string_view pattern, UrlComponent which,
                                                  bool special_protocol);
}  // namespace detail

class UrlPattern {
public:
    // Reads, widens and compiles a pattern text; an error for text that is not a pattern of
    // an absolute address or that uses syntax beyond literals and "*".
    static orvex::Result<UrlPattern> compile(std::string_view text);

    bool matches(const Url& url) const;
    // Parses the address first; an address that does not parse matches nothing.
    bool matches(std::string_view address) const;

    // The text the pattern was compiled from.
    const std::string& text() const { return text_; }
    // One component's normalised pattern string (the standard's getters), e.g. "" for the
    // port of "https://example.com".
    const std::string& pattern_string(UrlComponent c) const {
        return components_[static_cast<size_t>(c)].pattern;
    }

private:
    UrlPattern() = default;

    std::string text_;
    std::array<detail::PatternComponent, 8> components_;
};

}  // namespace fw
