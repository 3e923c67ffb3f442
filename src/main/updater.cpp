#include "updater.hpp"

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <system_error>
#include <thread>
#include <utility>

#include "launch.hpp"
#include "text.hpp"
#include "update_files.hpp"

namespace orvex {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameBytes = 128;
constexpr auto kExitDelay = std::chrono::milliseconds(900);
constexpr mode_t kRunnableMode = 0700;
// The decoded bytes of a chunk of up to this size keep their buffer for the next chunk.
constexpr std::size_t kKeptChunkBuffer = std::size_t{4} << 20;

bool is_ascii_alnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> suffixes) {
    for (auto s : suffixes) {
        if (text.ends_with(s)) return true;
    }
    return false;
}

std::string path_text(const fs::path& path) { return text::lossy(path.native()); }

}  // namespace

std::optional<std::string> clean_installer_name(std::string_view filename) {
    const auto slash = filename.find_last_of("/\\");
    const std::string_view last =
        slash == std::string_view::npos ? filename : filename.substr(slash + 1);

    std::string name;
    name.reserve(last.size());
    for (char c : last) {
        const auto b = static_cast<unsigned char>(c);
        if (is_ascii_alnum(b) || c == '-' || c == '.' || c == '_') name.push_back(c);
    }
    const auto first = name.find_first_not_of('.');
    if (first == std::string::npos) return std::nullopt;
    name = name.substr(first, name.find_last_not_of('.') - first + 1);
    if (name.size() > kMaxNameBytes) return std::nullopt;
    return name;
}

std::optional<InstallerKind> installer_kind(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, InstallerKind>, 4> kinds{{
        {".exe", InstallerKind::exe},
        {".msi", InstallerKind::msi},
        {".appimage", InstallerKind::appimage},
        {".deb", InstallerKind::deb},
    }};
    const std::string lower = ascii_lower(name);
    for (const auto& [suffix, kind] : kinds) {
        if (std::string_view(lower).ends_with(suffix)) return kind;
    }
    return std::nullopt;
}

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
    if (total == 0) return -1;
    const double percent =
        std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
    return static_cast<std::int32_t>(percent > 100.0 ? 100.0 : percent);
}

std::string update_progress_payload(std::uint64_t received, std::uint64_t total,
                                    std::int32_t percent) {
    return "{\"received\":" + std::to_string(received) + ",\"total\":" + std::to_string(total) +
           ",\"percent\":" + std::to_string(percent) + "}";
}

InstallerLaunch installer_launch(const fs::path& installer) {
    const std::string name = ascii_lower(installer.filename().native());
    if (ends_with_any(name, {".exe", ".msi"})) {
        return {{installer.native(), "/S", "/UPDATE", "/R"}, false};
    }
    if (name.ends_with(".appimage")) return {{installer.native()}, true};
    return {{"xdg-open", installer.native()}, false};
}

void emit_update_progress(const EmitEvent& emit, std::uint64_t received, std::uint64_t total,
                          std::int32_t percent) {
    if (emit) emit(kUpdateProgressEvent, update_progress_payload(received, total, percent));
}

namespace {

void exit_now(const RequestExit& request_exit, EndProcess end_now) {
    if (request_exit && request_exit(0)) return;
    if (end_now) end_now(0);
}

}  // namespace

void exit_after_installer(const RequestExit& request_exit, EndProcess end_now) {
    std::this_thread::sleep_for(kExitDelay);
    exit_now(request_exit, end_now);
}

Result<std::string> orvex_update_begin(UpdateSlot& slot, std::string_view filename,
                                       std::optional<std::uint64_t> total) {
    const auto name = clean_installer_name(filename);
    if (!name) return err("bad installer name");
    if (!installer_kind(*name)) return err("unsupported installer kind");

    const fs::path dir = update_files::download_dir();
    auto dir_fd = update_files::open_download_dir(dir, true, "orvex_update_begin");
    if (!dir_fd) return err(dir_fd.error().text);
    auto created = update_files::create_empty_file(dir_fd->get(), *name);
    if (!created) return err(created.error());

    const fs::path path = dir / *name;
    {
        auto record = slot.lock();
        if (!record) return err("state poisoned");
        // An earlier download's file stays where it is; only the record forgets it.
        **record = UpdateRecord{path, created->id,
                                std::make_shared<const update_files::Fd>(std::move(created->fd)),
                                total.value_or(0), 0};
    }
    return path_text(path);
}

Result<std::uint64_t> orvex_update_chunk(UpdateSlot& slot, std::string_view data,
                                         const EmitEvent& emit) {
    // A chunk is a mebibyte: its bytes go through one buffer per thread, kept from chunk to
    // chunk, rather than a fresh one that the kernel has to map and clear every time. One
    // far larger than the page's chunks is let go once its chunk is written.
    thread_local std::string decoded;
    struct Trim {
        ~Trim() {
            if (decoded.capacity() > kKeptChunkBuffer) std::string().swap(decoded);
        }
    } trim;
    if (!decode_base64_chunk_into(data, decoded)) return err("bad base64");
    const std::string& bytes = decoded;

    std::uint64_t received = 0, total = 0;
    {
        auto record = slot.lock();
        if (!record) return err("state poisoned");
        auto& r = **record;
        if (!r.installer_path) return err("no download in progress");

        // Opened anew by name for every chunk, and written only while the name is still this
        // download's file (the record holds that file open only to keep its identity).
        auto dir_fd = update_files::open_download_dir(r.installer_path->parent_path(), false,
                                                      "orvex_update_chunk");
        if (!dir_fd) return err(dir_fd.error().text);
        auto file =
            update_files::open_for_append(dir_fd->get(), r.installer_path->filename(), r.file);
        if (!file) return err(file.error());
        if (auto written = update_files::write_all(file->get(), bytes); !written) {
            return err(written.error());
        }
        r.received += bytes.size();
        received = r.received;
        total = r.total;
    }
    emit_update_progress(emit, received, total, update_percent(received, total));
    return received;
}

Result<std::string> orvex_update_install(UpdateSlot& slot, RequestExit request_exit,
                                         EndProcess end_now) {
    UpdateRecord record;
    {
        auto locked = slot.lock();
        if (!locked) return err("state poisoned");
        if (!(*locked)->installer_path) return err("no download in progress");
        record = **locked;
    }
    const fs::path& path = *record.installer_path;

    auto dir_fd =
        update_files::open_download_dir(path.parent_path(), false, "orvex_update_install");
    if (!dir_fd) {
        if (dir_fd.error().not_private) return err(dir_fd.error().text);
        return err("incomplete download");
    }
    auto file = update_files::open_regular(dir_fd->get(), path.filename());
    // Only the file that this shell's begin created, never one put under its name since.
    if (!file || update_files::file_id(file->st) != record.file) return err("incomplete download");
    const auto size = static_cast<std::uint64_t>(file->st.st_size);
    if (size == 0 || size != record.received) return err("incomplete download");
    if (record.total != 0 && record.total != record.received) return err("size mismatch");

    const InstallerLaunch launch = installer_launch(path);
    if (launch.make_executable) {
        // Runnable by this user only; a failure shows as the launch's own error.
        (void)::fchmod(file->fd.get(), kRunnableMode);
    }
    // The program is started by its path: that path must still name the file checked above,
    // not a link or another file put there since.
    if (!update_files::names_file(path, record.file, record.received))
        return err("incomplete download");

    if (auto started = start_detached(launch.argv, ChildOutput::discard); !started) {
        return err("Failed to start installer: " + started.error());
    }

    try {
        std::thread([exit = request_exit, end_now] {
            exit_after_installer(exit, end_now);
        }).detach();
    } catch (const std::system_error&) {
        // The installer already runs and waits for the shell to go; without the delay thread the
        // shell goes at once.
        exit_now(request_exit, end_now);
    }
    return path_text(path);
}

}  // namespace orvex
