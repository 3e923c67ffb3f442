// Runs the shell's process preparation, then one thing that shows its effect:
//   startup_probe overflow       overflows the stack of a named thread
//   startup_probe descriptors    reports where a newly opened file lands
//   startup_probe sigpipe        writes into a pipe whose reader is gone
//   startup_probe sigxfsz FILE   writes FILE past a file-size limit of 4 bytes
//   startup_probe webkit-env     prints the two WebKit variables after settling them
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "process_start.hpp"

namespace {

// Each frame holds a small buffer the compiler cannot drop, so the recursion really uses stack
// and runs into the guard page rather than past it.
int deep(int n) {
    volatile char buf[256];
    buf[0] = static_cast<char>(n);
    return n <= 0 ? buf[0] : deep(n - 1) + buf[0];
}

void print_var(const char* name) {
    const char* v = std::getenv(name);
    std::printf("%s=%s\n", name, v ? v : "<unset>");
}

}  // namespace

int main(int argc, char** argv) {
    orvex::prepare_process();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "overflow") {
        std::thread worker([] {
            pthread_setname_np(pthread_self(), "deep-worker");
            orvex::guard_thread_stack();
            std::printf("%d\n", deep(1 << 30));
        });
        worker.join();
        return 0;
    }
    if (mode == "descriptors") {
        int fd = ::open("/dev/null", O_RDONLY);
        std::fprintf(stderr, "new=%d\n", fd);
        return fd > 2 ? 0 : 1;
    }
    if (mode == "sigpipe") {
        int p[2];
        if (::pipe(p) != 0) return 2;
        ::close(p[0]);
        ssize_t n = ::write(p[1], "x", 1);
        std::printf("%s\n", n < 0 && errno == EPIPE ? "EPIPE" : "other");
        return 0;
    }
    if (mode == "sigxfsz" && argc > 2) {
        const rlimit small{4, 4};
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return 2;
        int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return 2;
        // The first write stops at the limit; the next one is past it.
        ssize_t first = ::write(fd, "12345678", 8);
        ssize_t second = ::write(fd, "5678", 4);
        std::printf("%zd %s\n", first, second < 0 && errno == EFBIG ? "EFBIG" : "other");
        return 0;
    }
    if (mode == "webkit-env") {
        orvex::settle_webkit_environment();
        print_var("WEBKIT_DISABLE_DMABUF_RENDERER");
        print_var("WEBKIT_DISABLE_COMPOSITING_MODE");
        return 0;
    }
    return 2;
}
