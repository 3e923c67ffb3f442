#include "shared_signin/signout.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "shared_signin/lock.hpp"
#include "shared_signin/record.hpp"
#include "shared_signin/shared_dir.hpp"

namespace orvex::signin {

Result<bool, SigninError> sign_out_everywhere(SigninConfig& config) {
    auto lock = acquire_lock(config.dir, config.lock_timeout);
    if (!lock) return Err{SigninError::busy()};

    auto loaded = load_shared_record(config.vault);
    if (!loaded) return Err{SigninError::no_vault()};
    const bool had_record = loaded->has_value();
    // The platform's answer changes nothing here: the local sign-out must happen even when the
    // platform is unreachable.
    if (had_record) logout_everywhere(config.client, (*loaded)->refresh_token());

    if (!config.vault.clear()) return Err{SigninError::no_vault()};

    std::error_code ec;
    std::filesystem::create_directories(config.dir, ec);
    // Strictly greater than the last stamp, even when the clock has gone back, so every other
    // running program sees a new sign-out.
    const std::int64_t previous = read_signed_out_at(config.dir);
    const std::int64_t next =
        previous == std::numeric_limits<std::int64_t>::max() ? previous : previous + 1;
    write_signed_out_at(config.dir, std::max(now_ms(), next));

    lock->release();
    return had_record;
}

}  // namespace orvex::signin
