// The shared directory that the platform's desktop programs of a user meet in, and its stamp
// "signed-out-at" of the last sign-out everywhere. Its lock file is in lock.hpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace orvex::signin {

// ORVEX_SIGNIN_DIR, else "orvex-signin-XXXXXXXX" (a hash of HOME) under XDG_RUNTIME_DIR or the
// temporary directory. Reads the environment at each call; creates nothing.
std::filesystem::path shared_dir();
// The eight-hex-digit name hash of HOME's bytes (nullptr: HOME unset or not UTF-8).
std::uint32_t home_hash(const char* home);

// The stamp in dir/"signed-out-at"; 0 when missing or unreadable. Never fails.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);
// The stamp text's reading: trimmed, optional sign, signed 64-bit decimal; anything else 0.
std::int64_t parse_signed_out_at(std::string_view text);
// Writes the stamp (decimal and a newline); failures are ignored, as every caller does.
void write_signed_out_at(const std::filesystem::path& dir, std::int64_t stamp);

// ORVEX_SHARED_SIGNIN: exactly "0" after trimming turns shared sign-in off.
bool shared_signin_enabled();

// The newest signed-out stamp that this process has taken into account; 0 at start.
extern std::atomic<std::int64_t> last_seen_signed_out_at;

}  // namespace orvex::signin
