// The two command-line flags that report or end the shared sign-in without a window.
#pragma once

#include <optional>

namespace orvex::signin {

// When "--orvex-signin-state" or "--orvex-signout" is one of the arguments, does its work,
// writes its line and returns the exit status; otherwise returns nothing and touches nothing.
std::optional<int> run_signin_flags(int argc, const char* const* argv);

}  // namespace orvex::signin
