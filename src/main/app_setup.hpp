// The setup hook: runs once on the main thread when the event loop is ready, and opens the
// window "main" on the panel with its one initialization script.
#pragma once

#include <string>

#include "fw/application.hpp"

namespace orvex {

// What the hook takes over from main.
struct HookEnv {
    std::string display_name;
    std::string start_address;
};

fw::Result<void> app_setup(HookEnv env, fw::Application& app);

// The whole initialization script of the window "main".
std::string main_window_script(const std::string& start_address, const std::string& boot_lang);

}  // namespace orvex
