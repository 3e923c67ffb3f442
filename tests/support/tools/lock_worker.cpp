// lock_worker DIR CHECK_DIR COUNT [GATE]: takes the lock in DIR COUNT times. While holding it,
// it proves that nobody else does (a "held" marker in CHECK_DIR that must be absent) and adds
// one to the number in CHECK_DIR/counter, so lost updates show too. Prints "overlaps N".
// With GATE it first waits (up to 30 s) until that file exists, so that workers started one
// after another all begin at the same moment.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "shared_signin/lock.hpp"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fputs("usage: lock_worker DIR CHECK_DIR COUNT [GATE]\n", stderr);
        return 64;
    }
    if (argc == 5) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(argv[4])) {
            if (std::chrono::steady_clock::now() > give_up) return 3;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    const std::filesystem::path dir = argv[1], check = argv[2];
    const int count = std::atoi(argv[3]);
    const auto marker = check / "held", counter = check / "counter";
    int overlaps = 0;
    for (int i = 0; i < count; ++i) {
        // Long enough for a fair share: waiters only look every 40 ms.
        auto guard = orvex::signin::acquire_lock(dir, std::chrono::seconds(120));
        if (!guard) {
            std::fprintf(stderr, "lock not taken: %s\n", guard.error().text.c_str());
            return 2;
        }
        int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) ++overlaps;
        if (fd >= 0) ::close(fd);

        long value = 0;
        std::ifstream(counter) >> value;
        // Widen the window in which a second holder would be caught.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::ofstream(counter, std::ios::trunc) << value + 1 << "\n";

        if (fd >= 0) ::unlink(marker.c_str());
        guard->release();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::printf("overlaps %d\n", overlaps);
    return 0;
}
