#include <cstdio>

#include "flags.hpp"

int main(int argc, char** argv) {
    if (auto status = orvex::signin::run_signin_flags(argc, argv)) return *status;
    // The window comes with the shell's start-up; until then only the flags run.
    std::fputs("orvex-zuzave: only --orvex-signin-state and --orvex-signout are available\n", stderr);
    return 101;
}
