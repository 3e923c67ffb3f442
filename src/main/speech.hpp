// The page's speech commands, answered with speech-dispatcher's command-line client "spd-say".
// The shell only starts the engine; it never signals a speech process itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace orvex {

// "spd-say" when "which" finds it on the search path (probed anew at every call), else nothing.
// Like the cancel run of tts_stop and tts_speak, the probe is waited for about 2 s at most: a
// run still going then counts as failed and is collected once it ends.
std::optional<std::string> tts_engine();

// Whether the engine is installed, probed by the first call only: later calls start nothing,
// so installing or removing the engine while the shell runs does not change the answer.
// Safe from any thread.
bool tts_available();

// Cancels whatever the engine is speaking; does nothing when there is no engine.
void tts_stop();

// Cancels what is being spoken, then speaks the first 400 characters of text at rate (1.0 is
// normal speed) in the language of lang ("fa-IR": Persian). Fails with "no tts backend", or
// with the operating system's error text when the engine cannot be started (kNulArgument when
// the spoken text or the language argument holds U+0000).
Result<void> tts_speak(std::string_view text, const std::optional<std::string>& lang,
                       std::optional<float> rate);

// The steps of tts_speak, on their own for tests.

// The first 400 characters (Unicode scalar values, not bytes) of text.
std::string_view tts_cut_text(std::string_view text);
// True when text is empty or holds only Unicode White_Space characters.
bool tts_blank(std::string_view text);
// The engine's "-r" value for a rate: -90 (rate 0.1 or below) to 100 (rate 2.0 or above).
std::string tts_rate_arg(float rate);
// The engine's "-l" value: lang up to its first "-" or "_".
std::string tts_lang_arg(std::string_view lang);

}  // namespace orvex
