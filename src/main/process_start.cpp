#include "process_start.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace orvex {

namespace {

constexpr std::size_t kAltStackSize = 64 * 1024;

void write_all(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

// The calling thread's stack bottom and guard reach, found when its alternate stack is set up:
// the handler may not ask for them itself (finding the main thread's stack reads /proc and
// allocates, which a signal handler must not).
struct StackBounds {
    std::uintptr_t low = 0;
    std::uintptr_t guard = 0;
};
thread_local StackBounds t_bounds;

StackBounds find_stack_bounds() {
    StackBounds bounds;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return bounds;
    void* base = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    if (pthread_attr_getstack(&attr, &base, &size) == 0 &&
        pthread_attr_getguardsize(&attr, &guard) == 0) {
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        bounds.low = reinterpret_cast<std::uintptr_t>(base);
        bounds.guard = guard > page ? guard : page;
    }
    pthread_attr_destroy(&attr);
    return bounds;
}

// True when addr lies in the guard area at the bottom of the calling thread's stack, where a
// stack that has run out faults. glibc counts the guard of the threads it makes into the
// stack it reports, and not that of the main thread, so the guard's size on either side of
// the reported bottom counts.
bool is_stack_guard_fault(std::uintptr_t addr) {
    const StackBounds& b = t_bounds;
    return b.low != 0 && addr + b.guard >= b.low && addr < b.low + b.guard;
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    const auto addr = reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr);
    if (is_stack_guard_fault(addr)) {
        char name[32] = "<unnamed>";
        pthread_getname_np(pthread_self(), name, sizeof name);
        write_all("\nthread '");
        write_all(name);
        write_all("' has overflowed its stack\nfatal runtime error: stack overflow\n");
        ::signal(SIGABRT, SIG_DFL);
        std::abort();
    }
    // Any other fault: let the default action end the process (with its core dump) when the
    // faulting instruction runs again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
}

void ensure_standard_descriptor(int fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
    // open gives the lowest free descriptor, which is this one.
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_RDWR);
    if (opened < 0) std::abort();
    if (opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
}

void set_if_absent(const char* name) {
    if (std::getenv(name) == nullptr) ::setenv(name, "1", 0);
}

}  // namespace

void guard_thread_stack() {
    t_bounds = find_stack_bounds();
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    // Freed never: the stack serves the thread until it ends, and a thread ends rarely here.
    void* mem = std::malloc(kAltStackSize);
    if (!mem) return;
    stack_t alt{};
    alt.ss_sp = mem;
    alt.ss_size = kAltStackSize;
    if (::sigaltstack(&alt, nullptr) != 0) std::free(mem);
}

void prepare_process() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ensure_standard_descriptor(fd);

    ::signal(SIGPIPE, SIG_IGN);
    // A write past the file-size limit (ulimit -f) fails with EFBIG instead of ending the shell.
    ::signal(SIGXFSZ, SIG_IGN);

    guard_thread_stack();
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, nullptr);
    ::sigaction(SIGBUS, &action, nullptr);
}

void settle_webkit_environment() {
    set_if_absent("WEBKIT_DISABLE_DMABUF_RENDERER");
    set_if_absent("WEBKIT_DISABLE_COMPOSITING_MODE");
}

}  // namespace orvex
