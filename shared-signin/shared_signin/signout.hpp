// Sign-out everywhere: ends the stored refresh token on the platform, deletes the vault entry
// and writes a new signed-out stamp that makes every other running program sign out too.
#pragma once

#include "result.hpp"
#include "shared_signin/config.hpp"
#include "shared_signin/errors.hpp"

namespace orvex::signin {

// True when a valid record was stored (and is now deleted). Fails only with Busy or NoVault.
Result<bool, SigninError> sign_out_everywhere(SigninConfig& config);

}  // namespace orvex::signin
