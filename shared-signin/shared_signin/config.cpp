#include "shared_signin/config.hpp"

#include "shared_signin/shared_dir.hpp"

namespace orvex::signin {

SigninConfig make_signin_config() {
    return SigninConfig{Vault{}, shared_dir(), std::chrono::milliseconds(3000), http_client()};
}

}  // namespace orvex::signin
