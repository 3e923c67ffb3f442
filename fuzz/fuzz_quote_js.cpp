// The string-literal quoting of the page globals: any text, well-formed UTF-8 or not. The
// check reads the literal back as a JavaScript engine would.
#include <string>

#include "fuzz_check.hpp"
#include "page_script.hpp"
#include "text.hpp"

namespace {

int lower_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text of a double-quoted literal in the forms the quoting writes; a check fails on any
// other form, on a bare quote or control byte, and on a raw line or paragraph separator.
std::string read_literal(std::string_view literal) {
    FUZZ_CHECK(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"');
    const std::string_view body = literal.substr(1, literal.size() - 2);
    std::string text;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        const auto b = static_cast<unsigned char>(c);
        FUZZ_CHECK(c != '"' && b >= 0x20 && b != 0x7F);
        FUZZ_CHECK(body.substr(i, 3) != "\xe2\x80\xa8" && body.substr(i, 3) != "\xe2\x80\xa9");
        if (c != '\\') {
            text += c;
            continue;
        }
        FUZZ_CHECK(i + 1 < body.size());
        const char e = body[++i];
        switch (e) {
            case '\\':
                text += '\\';
                break;
            case '"':
                text += '"';
                break;
            case 't':
                text += '\t';
                break;
            case 'r':
                text += '\r';
                break;
            case 'n':
                text += '\n';
                break;
            case '0':
                // Followed by a digit it would be an octal escape.
                FUZZ_CHECK(i + 1 >= body.size() || !is_digit(body[i + 1]));
                text += '\0';
                break;
            case 'u': {
                FUZZ_CHECK(i + 1 < body.size() && body[i + 1] == '{');
                i += 2;
                char32_t cp = 0;
                std::size_t digits = 0;
                for (; i < body.size() && body[i] != '}'; ++i, ++digits) {
                    const int v = lower_hex_value(body[i]);
                    FUZZ_CHECK(v >= 0 && digits < 6);
                    FUZZ_CHECK(digits > 0 || v != 0 || (i + 1 < body.size() && body[i + 1] == '}'));
                    cp = cp * 16 + static_cast<char32_t>(v);
                }
                FUZZ_CHECK(i < body.size() && digits > 0);
                FUZZ_CHECK(cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF));
                orvex::text::append(text, cp);
                break;
            }
            default:
                FUZZ_CHECK(!"an escape the quoting never writes");
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = orvex::fuzz::as_text(data, size);
    const std::string literal = orvex::quote_js_string(text);

    std::size_t pos = 0;
    const std::string_view view = literal;
    while (pos < view.size()) FUZZ_CHECK(orvex::text::next(view, pos) != orvex::text::kInvalid);
    // The page sees the text itself, each ill-formed sequence as one replacement character.
    FUZZ_CHECK(read_literal(literal) == orvex::text::lossy(text));
    return 0;
}
