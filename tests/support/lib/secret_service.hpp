// The Secret Service of the with-keyring session as something a test may take away and bring
// back: its gnome-keyring-daemon ended in the middle of a test, then a new one started on the
// same login keyring (the same files, unlocked with the same password), as after a crash and a
// restart of the desktop's keyring.
#pragma once

#include <chrono>
#include <optional>

namespace orvex::test {

// The process that owns the service's name on the session bus, or nothing.
std::optional<int> secret_service_pid();
// Whether the service answers on the session bus.
bool secret_service_answers();
// Kills the service's process (SIGKILL: no chance to save or say goodbye) and waits until its
// name is gone from the bus; false when there was none or it stayed.
bool kill_secret_service(std::chrono::milliseconds timeout);
// Starts a new daemon on the session's login keyring and waits until it answers.
bool start_secret_service(std::chrono::milliseconds timeout);

}  // namespace orvex::test
