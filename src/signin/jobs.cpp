#include "signin/jobs.hpp"

#include <optional>
#include <string_view>

#include "shared_signin/config.hpp"
#include "shared_signin/lock.hpp"
#include "shared_signin/net/signon_client.hpp"
#include "shared_signin/record.hpp"
#include "shared_signin/signout.hpp"
#include "signin/log.hpp"
#include "text.hpp"

namespace orvex {

using namespace signin;

namespace {

SigninConfig config_for(std::filesystem::path dir) {
    SigninConfig config = make_signin_config();
    config.dir = std::move(dir);
    return config;
}

std::string net_error_text(NetError e) {
    switch (e) {
        case NetError::Rejected:
            return "refused";
        case NetError::Network:
            return "unavailable";
        case NetError::BadResponse:
            return "bad-reply";
    }
    return "unavailable";
}

// The shared steps of mint and adopt from the ticket on, under the lock: the client session,
// the record, and storing it. An access token, when given, is first exchanged for the ticket.
Result<bool> write_session(SigninConfig& config, std::optional<std::string_view> access_token,
                           std::string_view ticket_or_empty) {
    auto lock = acquire_lock(config.dir, config.lock_timeout);
    if (!lock) return err("busy");

    std::string ticket(ticket_or_empty);
    if (access_token) {
        auto minted = mint_ticket(config.client, *access_token);
        if (!minted) return err(net_error_text(minted.error()));
        ticket = std::move(minted).value();
    }
    auto session = client_session(config.client, ticket);
    if (!session) return err(net_error_text(session.error()));

    auto record = SharedRecord::make(session->user_id, session->refresh_token);
    if (!record) return err("no-vault");
    if (!config.vault.store(record->to_json())) return err("no-vault");
    return true;  // the lock goes before the caller logs
}

Result<bool> logged(std::string_view prefix, Result<bool> outcome) {
    if (outcome) {
        signin_log(std::string(prefix) + "shared record written");
    } else {
        signin_log(std::string(prefix) + outcome.error());
    }
    return outcome;
}

}  // namespace

Result<bool> run_mint_job(std::filesystem::path dir, std::string access_token) {
    SigninConfig config = config_for(std::move(dir));
    if (text::trim_white_space(access_token).empty()) return logged("mint: ", err("bad-token"));
    // Sent exactly as the page gave it: the platform decides what its tokens look like.
    return logged("mint: ", write_session(config, access_token, {}));
}

Result<bool> run_adopt_job(std::filesystem::path dir, std::string ticket) {
    SigninConfig config = config_for(std::move(dir));
    if (text::trim_white_space(ticket).empty()) return logged("adopt: ", err("bad-ticket"));
    return logged("adopt: ", write_session(config, std::nullopt, ticket));
}

Result<bool> run_forget_job(std::filesystem::path dir) {
    SigninConfig config = config_for(std::move(dir));
    auto result = sign_out_everywhere(config);
    if (!result) {
        const std::string text = result.error().text();
        signin_log("forget: " + text);
        return err(text);
    }
    signin_log(*result ? "forget: record removed" : "forget: no record");
    return *result;
}

}  // namespace orvex
