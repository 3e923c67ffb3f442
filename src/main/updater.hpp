// The installer updater: the page downloads a new installer and hands it over in base64 chunks;
// the shell writes them to its private download directory, reports progress after every chunk,
// and on request checks the file, launches it and quits so that the installer can replace it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "poison_mutex.hpp"
#include "result.hpp"
#include "update_files.hpp"

namespace orvex {

// The one download of the process. A new begin replaces it; nothing else ever empties it.
struct UpdateRecord {
    std::optional<std::filesystem::path> installer_path;  // none: no download in progress
    update_files::FileId file;                            // the file that begin created there
    std::shared_ptr<const update_files::Fd> held;         // ... kept open, so its id stays its own
    std::uint64_t total = 0;                              // announced size; 0: none announced
    std::uint64_t received = 0;                           // bytes written so far
};

// The updater's managed state: the record behind a mutex. Once a holder has thrown while
// holding it, every updater command answers "state poisoned".
struct UpdateSlot : PoisonMutex<UpdateRecord> {};

// Sends one event with a JSON payload text to every listener of the application.
using EmitEvent = std::function<void(const std::string& name, const std::string& payload)>;
// Asks the application's event loop to exit with a status; false when the request can no
// longer be delivered (the loop has ended).
using RequestExit = std::function<bool(int status)>;
// Ends the process at once with a status, after the framework's pre-exit clean-up.
using EndProcess = void (*)(int status);

inline constexpr const char* kUpdateProgressEvent = "orvex://update-progress";

// Checks the offered name and kind, creates an empty file of the cleaned name in the download
// directory and makes it the current download. Resolves with the file's full path.
Result<std::string> orvex_update_begin(UpdateSlot& slot, std::string_view filename,
                                       std::optional<std::uint64_t> total);

// Decodes one chunk, appends it to the current download and emits the progress event.
// Resolves with the bytes received so far.
Result<std::uint64_t> orvex_update_chunk(UpdateSlot& slot, std::string_view data,
                                         const EmitEvent& emit);

// Checks that the download is complete, launches it, and asks for exit status 0 900 ms later.
// Resolves with the launched file's full path.
Result<std::string> orvex_update_install(UpdateSlot& slot, RequestExit request_exit,
                                         EndProcess end_now);

// The body of the exit thread: sleeps 900 ms, then asks for exit status 0. When that request
// cannot be delivered (the loop already ended another way), it runs the framework's pre-exit
// clean-up and ends the process at once with status 0 (end_now).
void exit_after_installer(const RequestExit& request_exit, EndProcess end_now);

// Emits {"received":R,"total":T,"percent":P} under kUpdateProgressEvent.
void emit_update_progress(const EmitEvent& emit, std::uint64_t received, std::uint64_t total,
                          std::int32_t percent);

// The rules that the commands apply, on their own for tests.

enum class InstallerKind { exe, msi, appimage, deb };

// The last component of filename (after its last "/" or "\"), reduced to ASCII letters, digits,
// "-", "." and "_", without dots at either end; none when that is empty or over 128 bytes.
std::optional<std::string> clean_installer_name(std::string_view filename);
// The kind by the name's case-insensitive suffix; none for an unknown kind.
std::optional<InstallerKind> installer_kind(std::string_view name);
// Standard base64 in one pass: blanks skipped, the first "=" ends the data, bits left over are
// dropped; none for any other byte outside the alphabet.
std::optional<std::string> decode_base64_chunk(std::string_view data);
// The same into out, whose earlier bytes it replaces: a buffer kept from one chunk to the next
// is not allocated, faulted in or cleared again. False where the above answers none; out then
// holds nothing of use.
bool decode_base64_chunk_into(std::string_view data, std::string& out);
// -1 while no total was announced, else received as a percentage of total, rounded, at most 100.
std::int32_t update_percent(std::uint64_t received, std::uint64_t total);
// The progress event's payload text, compact, keys in this order.
std::string update_progress_payload(std::uint64_t received, std::uint64_t total,
                                    std::int32_t percent);

// How a checked download is started: a Windows installer silently in update mode, an AppImage
// directly once it is executable, anything else with the desktop's opener.
struct InstallerLaunch {
    std::vector<std::string> argv;
    bool make_executable = false;
};
InstallerLaunch installer_launch(const std::filesystem::path& installer);

}  // namespace orvex
