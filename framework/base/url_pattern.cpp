/*
 * Compiles address patterns into eight component matchers and tests parsed addresses against them.
 * UrlPattern::compile() has the text cut up by parse_constructor_string(), fills in what the text
 * left open, then compiles the protocol ahead of the other seven components, because the path's
 * encoding depends on it. compile_component() tokenises one component strictly, canonicalises its
 * literal runs and stores them between wildcards as pieces. matches() compares those pieces with
 * the components of a Url as plain strings, so both sides have to be normalised alike.
 */
#include "base/url_pattern.hpp"

#include <glib.h>

#include "base/url_pattern_tokens.hpp"
#include "base/url_text.hpp"

namespace fw {
namespace detail {
namespace {

using url_text::EncodeSet;
using url_text::percent_encode;

// Decides by the first one or two characters: "[::1]", "{[" and "\[" count, while a lone "[" is
// too short. The answer holds for the whole hostname, so a literal run after a "*" is checked by
// the IPv6 rules as well.
bool ipv6_hostname_pattern(std::string_view p) {
    return p.size() >= 2 && (p[0] == '[' || ((p[0] == '{' || p[0] == '\\') && p[1] == '['));
}

// Literal text is canonicalised as the matching component of an address is, so that
// "KELO.example.com" in a pattern matches the lower-case host of a parsed address.
orvex::Result<std::string> canonicalize(std::string_view text, UrlComponent which,
                                        bool special_protocol, bool ipv6_host) {
    switch (which) {
        case UrlComponent::protocol: {
            std::string out;
            // The text may be only part of a scheme, such as the "s" after a wildcard, so no rule
            // about the first character is applied.
            for (char c : text) {
                if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.')
                    return orvex::Err{"invalid protocol \"" + std::string(text) + "\""};
                out += g_ascii_tolower(c);
            }
            return out;
        }
        case UrlComponent::username:
        case UrlComponent::password:
            return percent_encode(text, EncodeSet::userinfo);
        case UrlComponent::hostname: {
            if (!ipv6_host) {
                auto host = url_text::parse_special_host(text);
                if (!host) return orvex::Err{"invalid hostname \"" + std::string(text) + "\""};
                return host;
            }
            // A run may be just a piece of the bracketed address, so characters are checked one by
            // one and the address is not parsed as a whole.
            std::string out;
            for (char c : text) {
                if (!g_ascii_isxdigit(c) && c != '[' && c != ']' && c != ':')
                    return orvex::Err{"invalid IPv6 hostname \"" + std::string(text) + "\""};
                out += g_ascii_tolower(c);
            }
            return out;
        }
        case UrlComponent::port: {
            unsigned long value = 0;
            for (char c : text) {
                // The limit is tested after each digit, so the value stays below 655360 and cannot
                // overflow. Leading zeros go: "0080" becomes "80", the form that std::to_string
                // gives an address's port in UrlPattern::matches().
                if (!g_ascii_isdigit(c) || (value = value * 10 + (c - '0')) > 65535)
                    return orvex::Err{"invalid port \"" + std::string(text) + "\""};
            }
            return std::to_string(value);
        }
        case UrlComponent::pathname:
            return percent_encode(text, special_protocol ? EncodeSet::path : EncodeSet::c0_control);
        case UrlComponent::search:
            return percent_encode(text, EncodeSet::special_query);
        case UrlComponent::hash:
            return percent_encode(text, EncodeSet::fragment);
    }
    return orvex::err("unknown component");
}

}  // namespace

std::string escape_pattern(std::string_view text) {
    std::string out;
    for (char c : text) {
        // These are the characters that the tokenizer gives a meaning. "a*b" becomes "a\*b", which
        // tokenises back to the same literal.
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

orvex::Result<PatternComponent> compile_component(std::string_view pattern, UrlComponent which,
                                                  bool special_protocol) {
    auto tokens = pattern_tokens::tokenize(pattern, false);
    if (!tokens)
        return orvex::Err{"URL pattern \"" + std::string(pattern) + "\": " + tokens.error()};
    bool ipv6_host = which == UrlComponent::hostname && ipv6_hostname_pattern(pattern);
    PatternComponent component;
    // Gathers neighbouring plain and escaped characters so that they are canonicalised as one run:
    // "a\*b" gives the single literal "a*b".
    std::string pending;
    auto flush = [&]() -> orvex::Result<void> {
        if (pending.empty()) return {};
        auto text = canonicalize(pending, which, special_protocol, ipv6_host);
        if (!text) return orvex::Err{text.error()};
        // Has to come before the piece is stored, as that moves the text away.
        component.pattern += escape_pattern(*text);
        component.pieces.push_back({false, std::move(*text)});
        pending.clear();
        return {};
    };
    for (const auto& token : *tokens) {
        using pattern_tokens::Type;
        if (token.type == Type::character || token.type == Type::escaped) {
            pending += token.value;
            continue;
        }
        // A token that is not literal closes the run before it. The end token does so too, which
        // is how the last literal gets stored.
        auto flushed = flush();
        if (!flushed) return orvex::Err{flushed.error()};
        if (token.type == Type::end) break;
        if (token.type != Type::asterisk)
            return orvex::Err{"URL pattern \"" + std::string(pattern) +
                              "\": only literal text and \"*\" are supported"};
        // "**" matches what "*" matches.
        if (component.pieces.empty() || !component.pieces.back().wildcard) {
            // Wildcards are merged here and literals by flush(), so the two kinds alternate in
            // pieces. PatternComponent::matches() relies on this when it lets an inner literal
            // start anywhere.
            component.pieces.push_back({true, {}});
            component.pattern += '*';
        }
    }
    return component;
}

bool PatternComponent::matches(std::string_view value) const {
    // Literals separated by wildcards: a leading literal must start the value, a trailing one
    // end it, and each one between is taken at its first occurrence, which never loses a match.
    if (pieces.empty()) return value.empty();
    // A lone literal is both the first and the last piece, and the steps below would ask the value
    // to hold it twice.
    if (pieces.size() == 1 && !pieces[0].wildcard) return value == pieces[0].text;
    size_t first = 0, last = pieces.size();
    size_t pos = 0, end = value.size();
    if (!pieces.front().wildcard) {
        const auto& lit = pieces.front().text;
        if (value.substr(0, lit.size()) != lit) return false;
        pos = lit.size();
        first = 1;
    }
    if (!pieces.back().wildcard) {
        const auto& lit = pieces.back().text;
        // The size test stops the two ends from sharing characters. For "ab*ba" and the value
        // "aba", pos is 2 and end is 3, so the two characters of "ba" do not fit and the match
        // fails.
        if (lit.size() > end - pos || value.substr(end - lit.size()) != lit) return false;
        end -= lit.size();
        last = pieces.size() - 1;
    }
    for (size_t i = first; i < last; ++i) {
        if (pieces[i].wildcard) continue;
        // Searching only up to end keeps an inner literal out of the trailing one: "*b*b" refuses
        // "ab", because its only "b" is already taken.
        size_t at = value.substr(0, end).find(pieces[i].text, pos);
        if (at == std::string_view::npos) return false;
        pos = at + pieces[i].text.size();
    }
    return true;
}

}  // namespace detail

orvex::Result<UrlPattern> UrlPattern::compile(std::string_view text) {
    auto parsed = parse_constructor_string(text);
    if (!parsed) return orvex::Err{"URL pattern \"" + std::string(text) + "\": " + parsed.error()};
    UrlPatternInit& init = *parsed;
    // A relative text such as "/a" parses without a protocol and stops here; the code below
    // dereferences init.protocol.
    if (!init.protocol)
        return orvex::Err{"URL pattern \"" + std::string(text) + "\" names no protocol"};

    // What a capability's text leaves open is granted whole.
    if (!init.pathname || init.pathname->empty() || *init.pathname == "/") init.pathname = "*";
    if (!init.search || init.search->empty()) init.search = "*";
    if (!init.hash || init.hash->empty()) init.hash = "*";
    for (auto* c : {&init.username, &init.password, &init.hostname, &init.port})
        if (!*c) *c = "*";
    // A parsed address reports no port when it uses its scheme's default, so a literal "443" after
    // "https" could not match, whereas "" does. This reads *init.port and so must follow the loop
    // that fills it.
    if (auto port = default_port(*init.protocol); port && *init.port == std::to_string(*port))
        init.port = "";

    UrlPattern pattern;
    pattern.text_ = std::string(text);
    auto protocol = detail::compile_component(*init.protocol, UrlComponent::protocol, false);
    if (!protocol) return orvex::Err{protocol.error()};
    // The protocol may hold a wildcard, so it is tested by matching: "http*" accepts "http" and
    // counts as special.
    bool special = false;
    for (std::string_view scheme : {"http", "https", "ws", "wss", "ftp", "file"})
        special = special || protocol->matches(scheme);
    pattern.components_[0] = std::move(*protocol);
    // The order is that of UrlComponent after protocol, as the loop turns i into a component: 0
    // gives username and 6 gives hash. The double dereference needs all seven to be filled, which
    // the defaults above ensure.
    const std::optional<std::string>* rest[] = {&init.username, &init.password, &init.hostname,
                                                &init.port,     &init.pathname, &init.search,
                                                &init.hash};
    for (size_t i = 0; i < 7; ++i) {
        auto c = detail::compile_component(**rest[i], static_cast<UrlComponent>(i + 1), special);
        if (!c) return orvex::Err{c.error()};
        pattern.components_[i + 1] = std::move(*c);
    }
    return pattern;
}

bool UrlPattern::matches(const Url& url) const {
    // Kept in a named string because the array below holds only a view of it.
    std::string port = url.port() ? std::to_string(*url.port()) : "";
    // Same order as components_. An absent part is compared as "", which "*" accepts and a literal
    // refuses.
    const std::string_view values[] = {url.scheme(),
                                       url.username(),
                                       url.password(),
                                       url.host() ? std::string_view(*url.host()) : "",
                                       port,
                                       url.path(),
                                       url.query() ? std::string_view(*url.query()) : "",
                                       url.fragment() ? std::string_view(*url.fragment()) : ""};
    for (size_t i = 0; i < components_.size(); ++i)
        if (!components_[i].matches(values[i])) return false;
    return true;
}

bool UrlPattern::matches(std::string_view address) const {
    auto url = parse_url(address);
    return url && matches(*url);
}

}  // namespace fw
