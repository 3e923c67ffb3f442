// SigninConfig: what every caller of the sign-in work builds afresh.
#pragma once

#include <chrono>
#include <filesystem>

#include "shared_signin/net/signon_client.hpp"
#include "shared_signin/vault.hpp"

namespace orvex::signin {

struct SigninConfig {
    Vault vault;
    std::filesystem::path dir;
    std::chrono::milliseconds lock_timeout{3000};
    HttpClient client;
};

// The vault, shared_dir(), 3 s and http_client().
SigninConfig make_signin_config();

}  // namespace orvex::signin
