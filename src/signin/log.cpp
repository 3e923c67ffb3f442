#include "signin/log.hpp"

#include <cstdio>
#include <string>

namespace orvex {

void signin_log(std::string_view message) {
    // One write per line, so lines of concurrent jobs never interleave.
    std::string line = "[orvex-signin] ";
    line.append(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace orvex
