// Stands in for the flags' work until it exists, so that the tree builds.
#include "flags.hpp"

std::optional<int> orvex::signin::run_signin_flags(int, const char* const*) { return std::nullopt; }
