#include "trace.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "test_env.hpp"

namespace orvex::test {

namespace {

const char* trace_dir() {
    const char* dir = std::getenv("ORVEX_TEST_TRACE_DIR");
    return dir && *dir ? dir : nullptr;
}

// Appends to a file of this process's own in the trace folder, which the reset test made.
void append(const std::string& name, std::string_view text) {
    const char* dir = trace_dir();
    if (!dir) return;
    const std::string path = std::string(dir) + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) break;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

std::mutex mu;

}  // namespace

void note_secret(std::string_view secret) {
    if (!trace_dir() || secret.empty()) return;
    static std::set<std::string, std::less<>> noted;
    std::lock_guard lock(mu);
    if (!noted.insert(std::string(secret)).second) return;
    // One per line; a secret with a line break in it is looked for line by line.
    std::string line(secret);
    line.push_back('\n');
    append(std::to_string(::getpid()) + ".secrets", line);
}

void note_output(std::string_view what, std::string_view text) {
    if (!trace_dir() || text.empty()) return;
    static std::atomic<unsigned> count{0};
    // A file per text: the scan names the text that leaked by its file.
    append(std::to_string(::getpid()) + "-" + std::to_string(++count) + "." + std::string(what) +
               ".log",
           text);
}

void note_output_file(std::string_view what, const std::filesystem::path& file) {
    if (!trace_dir()) return;
    note_output(what, read_file(file));
}

}  // namespace orvex::test
