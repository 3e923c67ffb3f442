#include "speech.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "launch.hpp"
#include "utf8.hpp"

namespace orvex {

namespace {

constexpr const char* kEngine = "spd-say";
constexpr std::size_t kMaxSpokenChars = 400;
// How long the probe and the cancel run are waited for. Both run on the main thread: a speech
// engine that hangs must not freeze the window, so past this the run counts as failed.
constexpr std::chrono::milliseconds kEngineWait{2000};

// Unicode's White_Space property; the list has been stable since Unicode 6.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// A float to a 32-bit integer the way the engine's argument needs it: NaN is 0, values beyond
// the range saturate.
std::int32_t saturate_to_i32(float value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    // 2^31 is the first float above the range.
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

void cancel_speech(const std::string& engine) {
    // The outcome does not matter: whatever was being spoken is either cancelled or was not.
    (void)run_to_end({engine, "-C"}, ChildOutput::inherit, kEngineWait);
}

}  // namespace

std::string_view tts_cut_text(std::string_view text) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) continue;  // inside a character
        if (chars == kMaxSpokenChars) return text.substr(0, i);
        ++chars;
    }
    return text;
}

bool tts_blank(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!is_white_space(utf8::next(text, pos))) return false;
    }
    return true;
}

std::string tts_rate_arg(float rate) {
    // In single precision throughout, so that 0.995 rounds to 0 and 0.125 to -88.
    float r = rate;
    if (r < 0.1f) r = 0.1f;
    if (r > 2.0f) r = 2.0f;
    const float x = (r - 1.0f) * 100.0f;
    const std::int32_t value = std::clamp(saturate_to_i32(std::round(x)), -100, 100);
    return std::to_string(value);
}

std::string tts_lang_arg(std::string_view lang) {
    return std::string(lang.substr(0, lang.find_first_of("-_")));
}

std::optional<std::string> tts_engine() {
    auto found = run_to_end({"which", kEngine}, ChildOutput::discard, kEngineWait);
    if (found.ok() && *found) return std::string(kEngine);
    return std::nullopt;
}

bool tts_available() {
    // Initialised once, by the first caller; concurrent first callers wait for it.
    static const bool available = tts_engine().has_value();
    return available;
}

void tts_stop() {
    if (auto engine = tts_engine()) cancel_speech(*engine);
}

Result<void> tts_speak(std::string_view text, const std::optional<std::string>& lang,
                       std::optional<float> rate) {
    const auto engine = tts_engine();
    if (!engine) return err("no tts backend");

    const std::string_view spoken = tts_cut_text(text);
    if (tts_blank(spoken)) return {};

    cancel_speech(*engine);

    std::vector<std::string> argv{*engine, "-r", tts_rate_arg(rate.value_or(1.0f))};
    if (lang) {
        argv.emplace_back("-l");
        argv.push_back(tts_lang_arg(*lang));
    }
    // A text that starts with "-" would be read as one of the engine's options ("-e" reads
    // standard input, "-o" picks the output module); "--" makes it plain text again.
    if (spoken.front() == '-') argv.emplace_back("--");
    argv.emplace_back(spoken);
    return start_detached(argv, ChildOutput::discard);
}

}  // namespace orvex
