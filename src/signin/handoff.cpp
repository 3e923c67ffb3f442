#include "signin/handoff.hpp"

#include "orvex/build_config.hpp"
#include "platform.hpp"
#include "shared_signin/config.hpp"
#include "shared_signin/lock.hpp"
#include "shared_signin/record.hpp"
#include "shared_signin/shared_dir.hpp"
#include "shared_signin/url/signon_url.hpp"
#include "signin/log.hpp"

namespace orvex {

using namespace signin;

std::string_view start_reason_text(StartReason reason) {
    switch (reason) {
        case StartReason::NoRecord:
            return "no-record";
        case StartReason::Refused:
            return "refused";
        case StartReason::Offline:
            return "offline";
        case StartReason::Busy:
            return "busy";
        case StartReason::NoVault:
            return "no-vault";
    }
    return "";
}

namespace {

// Under the lock (released when this returns): reads the shared record, trades its refresh
// token for a session, stores the rotated record, and mints a ticket for the session address.
// A token the platform refuses clears the record for every program of the user.
Result<std::string, StartReason> hand_off(SigninConfig& config, std::string_view start_address) {
    auto lock = acquire_lock(config.dir, config.lock_timeout);
    if (!lock) return Err{StartReason::Busy};

    auto loaded = load_shared_record(config.vault);
    if (!loaded) return Err{StartReason::NoVault};
    if (!loaded->has_value()) return Err{StartReason::NoRecord};
    const SharedRecord& record = **loaded;

    auto refreshed = refresh_session(config.client, record.refresh_token());
    if (!refreshed) {
        if (refreshed.error() == NetError::Rejected) {
            // The platform no longer accepts this token, for any of the user's programs.
            (void)config.vault.clear();
            return Err{StartReason::Refused};
        }
        return Err{StartReason::Offline};
    }
    auto rotated = SharedRecord::make(record.user_id(), refreshed->refresh_token);
    if (!rotated) return Err{StartReason::NoVault};
    if (!config.vault.store(rotated->to_json())) return Err{StartReason::NoVault};

    auto ticket = mint_ticket(config.client, refreshed->token);
    if (!ticket) {
        if (ticket.error() == NetError::Rejected) {
            (void)config.vault.clear();
            return Err{StartReason::Refused};
        }
        return Err{StartReason::Offline};
    }
    return session_url(platform_origin(), *ticket, next_path(start_address));
}

}  // namespace

std::optional<std::string> start_shared_session(std::string_view start_address) {
    if (!shared_signin_enabled()) {
        signin_log("start: off");
        return std::nullopt;
    }
    SigninConfig config = make_signin_config();
    // A sign-out made before this start must never sign the new window out.
    last_seen_signed_out_at.exchange(read_signed_out_at(config.dir));

    auto result = hand_off(config, start_address);
    if (!result) {
        signin_log("start: own sign-in (" + std::string(start_reason_text(result.error())) + ")");
        return std::nullopt;
    }
    signin_log("start: shared session \u2192 ticket hand-off");
    return std::move(result).value();
}

}  // namespace orvex
