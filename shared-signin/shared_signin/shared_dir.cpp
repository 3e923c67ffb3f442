// Where the shared directory is, what the signed-out stamp says, and the on/off switch.
#include "shared_signin/shared_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "shared_signin/own_dir.hpp"
#include "text.hpp"

namespace orvex::signin {

namespace fs = std::filesystem;

std::atomic<std::int64_t> last_seen_signed_out_at{0};

namespace {

constexpr const char* kStampName = "signed-out-at";
// A stamp is a handful of digits; a file larger than this is not one, and is not read.
constexpr std::size_t kMaxStampFile = 64 * 1024;

// The whole file, or nothing when it is missing, not a regular file, a symbolic link or too big.
std::optional<std::string> read_small_file(const fs::path& path) {
    // O_NONBLOCK: a named pipe put in the file's place must not hang the reader.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string buf;
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            if (n == 0) {
                text = std::move(buf);
                break;
            }
            buf.append(chunk, static_cast<std::size_t>(n));
            if (buf.size() > kMaxStampFile) break;
        }
    }
    ::close(fd);
    return text;
}

}  // namespace

std::uint32_t home_hash(const char* home) {
    std::uint32_t h = 0x84222325u;
    if (home) {
        for (const char* p = home; *p; ++p) {
            h = (h ^ static_cast<unsigned char>(*p)) * 0x1b3u;
        }
    }
    return h;
}

fs::path shared_dir() {
    if (const char* dir = std::getenv("ORVEX_SIGNIN_DIR"); dir && *dir) return fs::path(dir);

    fs::path base;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        base = run;
    } else if (const char* tmp = std::getenv("TMPDIR")) {
        base = tmp;
    } else {
        base = "/tmp";
    }
    const char* home = std::getenv("HOME");
    if (home && !text::is_valid_utf8(home)) home = nullptr;
    char name[32];
    std::snprintf(name, sizeof name, "orvex-signin-%08x", static_cast<unsigned>(home_hash(home)));
    return base / name;
}

std::int64_t parse_signed_out_at(std::string_view text) {
    std::string_view digits = text::trim_white_space(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
    }
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (magnitude > limit) return 0;
    return negative ? static_cast<std::int64_t>(0 - magnitude)
                    : static_cast<std::int64_t>(magnitude);
}

std::int64_t read_signed_out_at(const fs::path& dir) {
    if (!detail::own_or_missing_dir(dir)) return 0;
    auto text = read_small_file(dir / kStampName);
    if (!text || !text::is_valid_utf8(*text)) return 0;
    return parse_signed_out_at(*text);
}

void write_signed_out_at(const fs::path& dir, std::int64_t stamp) {
    // The caller makes the directory already; making it here as well keeps a lone call sound.
    if (!detail::make_own_dir(dir)) return;
    int fd = ::open((dir / kStampName).c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const std::string line = std::to_string(stamp) + "\n";
        std::size_t done = 0;
        while (done < line.size()) {
            ssize_t n = ::write(fd, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
}

bool shared_signin_enabled() {
    const char* value = std::getenv("ORVEX_SHARED_SIGNIN");
    if (!value || !text::is_valid_utf8(value)) return true;
    return text::trim_white_space(value) != "0";
}

}  // namespace orvex::signin
