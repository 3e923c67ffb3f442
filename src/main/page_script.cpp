#include "page_script.hpp"

#include <unicode/uchar.h>

#include <cstdint>
#include <cstdio>

#include "env_var.hpp"
#include "text.hpp"
#include "unicode_text.hpp"

namespace orvex {

namespace {

// Characters that would be invisible, reorder or join with the quote around them, or that are
// not characters at all: written as escapes so that the script says plainly what it holds.
bool needs_code_point_escape(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:         // Cc
        case U_FORMAT_CHAR:          // Cf
        case U_SURROGATE:            // Cs
        case U_PRIVATE_USE_CHAR:     // Co
        case U_UNASSIGNED:           // Cn
        case U_LINE_SEPARATOR:       // Zl
        case U_PARAGRAPH_SEPARATOR:  // Zp
            return true;
        case U_SPACE_SEPARATOR:  // Zs
            return c != ' ';
        default:
            return false;
    }
}

void append_code_point_escape(std::string& out, UChar32 c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
    out += buf;
}

}  // namespace

std::string boot_language() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = read_env_var(name);
        if (!value) continue;
        const std::string lang = to_lower_full(value->substr(0, value->find_first_of("_.-@")));
        if (lang.size() == 2) return lang;
    }
    return {};
}

std::string quote_js_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = text::next(text, i);
        if (c == text::kInvalid) c = 0xFFFD;
        switch (c) {
            case '\\':
                out += "\\\\";
                continue;
            case '"':
                out += "\\\"";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case 0:
                // "\0" before a digit would read as a legacy octal escape (another character in
                // sloppy scripts, a syntax error in strict ones); the long form is unambiguous.
                out += (i < text.size() && text[i] >= '0' && text[i] <= '9') ? "\\u{0}" : "\\0";
                continue;
            default:
                break;
        }
        if (needs_code_point_escape(c)) {
            append_code_point_escape(out, c);
        } else {
            // Re-encoding gives back the input bytes of a well-formed character, and the
            // replacement character for an ill-formed sequence.
            text::append(out, c);
        }
    }
    out += '"';
    return out;
}

std::string init_script_prefix(std::string_view panel_url, std::string_view boot_lang) {
    return "window.__QV_PANEL_URL=" + quote_js_string(panel_url) +
           ";\nwindow.__QV_BOOT_LANG=" + quote_js_string(boot_lang) + ";\n";
}

std::string new_window_script_prefix(std::string_view panel_url) {
    return "window.__QV_PANEL_URL=" + quote_js_string(panel_url) + ";\n";
}

}  // namespace orvex
