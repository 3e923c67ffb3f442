// The Secret Service of the with-keyring session as something a test may take away and bring
// back: its gnome-keyring-daemon ended in the middle of a test, then a new one started on the
// same login keyring (the same files, unlocked with the same password), as after a crash and a
// restart of the desktop's keyring; its login collection locked; its daemon stopped.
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

// Locks the login collection (the default one) with the Secret Service's own Lock method, as
// the user's "lock keyring" does. Its items stay listed, their secrets out of reach.
bool lock_login_collection();
// Unlocks it again without a prompt: the daemon is replaced by a new one, which unlocks the
// same keyring files with the session's password.
bool unlock_login_collection(std::chrono::milliseconds timeout);

// The service stopped with SIGSTOP for the object's life: its name stays on the bus and calls
// are queued, but nobody answers. The destructor sends SIGCONT.
class StoppedSecretService {
public:
    StoppedSecretService();
    ~StoppedSecretService();
    StoppedSecretService(const StoppedSecretService&) = delete;
    StoppedSecretService& operator=(const StoppedSecretService&) = delete;
    bool stopped() const { return pid_ > 0; }

private:
    int pid_ = -1;
};

}  // namespace orvex::test
