// The address the window "main" is about: the built-in panel address, or the first argument
// after the program name when it is an https address on the panel's own host.
#pragma once

#include <string>

namespace orvex {

// argv[1] unchanged when it passes, else the panel address. Later arguments never count.
std::string choose_start_address(int argc, const char* const* argv);

}  // namespace orvex
