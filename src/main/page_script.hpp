// The texts that the shell writes into its windows' initialization scripts: the page globals
// `window.__QV_PANEL_URL` and `window.__QV_BOOT_LANG`, and the one quoting rule for them.
#pragma once

#include <string>
#include <string_view>

namespace orvex {

// The page's boot language: the first of LC_ALL, LC_MESSAGES and LANG (unset or non-UTF-8
// ones skipped) whose part before the first "_", ".", "-" or "@", fully lower-cased, is exactly
// two bytes long; otherwise the empty text. Nothing is trimmed and LANGUAGE is not read, so
// C, POSIX and C.UTF-8 never qualify.
std::string boot_language();

// `text` as a double-quoted JavaScript string literal. Backslash and double quote are escaped;
// tab, carriage return, line feed and NUL get their short escapes; characters that extend a
// grapheme and those of the categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs (except the plain
// space) become \u{hex}; everything else, the single quote included, is kept as it is, so the
// page sees exactly the text.
// The texts are UTF-8. An ill-formed byte sequence in `text` cannot be carried into the script
// as it is; each one stands for U+FFFD, the replacement character, as a UTF-8 decoder would read
// it, and the literal stays well-formed.
std::string quote_js_string(std::string_view text);

// The start of the window "main"'s initialization script, ahead of the bridge script:
// window.__QV_PANEL_URL=<quoted panel_url>;\nwindow.__QV_BOOT_LANG=<quoted boot_lang>;\n
std::string init_script_prefix(std::string_view panel_url, std::string_view boot_lang);

// The same for the further windows the page opens, which get no boot language:
// window.__QV_PANEL_URL=<quoted panel_url>;\n
std::string new_window_script_prefix(std::string_view panel_url);

}  // namespace orvex
