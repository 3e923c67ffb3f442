// The start-up hand-off: when another of the platform's programs has signed the user in, the
// window opens on the platform's session address with a fresh one-time ticket instead of the
// panel's own sign-in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// Why the hand-off gave nothing (its text appears only in the log line).
enum class StartReason { NoRecord, Refused, Offline, Busy, NoVault };
std::string_view start_reason_text(StartReason reason);

// The session address to open first, or nothing (open the start address). Blocks the calling
// (main) thread for the lock and two HTTPS requests; writes one log line.
std::optional<std::string> start_shared_session(std::string_view start_address);

}  // namespace orvex
