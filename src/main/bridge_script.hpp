// The page-side bridge script as the windows run it.
#pragma once

#include <string>

namespace orvex {

// bridge/bridge.js, embedded at build time, with the platform's domain put in for its
// placeholder. Made once; safe from any thread.
const std::string& bridge_script();

}  // namespace orvex
