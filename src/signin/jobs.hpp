// The blocking work of the sign-in commands: each job builds its own vault, sign-on client and
// configuration, takes the shared lock where it changes the record, and writes one log line.
// Failures are the short texts the page sees ("busy", "refused", "unavailable", ...).
#pragma once

#include <filesystem>
#include <string>

#include "result.hpp"

namespace orvex {

// Turns the page's access token into a shared record: a ticket, then a client session.
Result<bool> run_mint_job(std::filesystem::path dir, std::string access_token);

// Adopts the shared session of a one-time ticket.
Result<bool> run_adopt_job(std::filesystem::path dir, std::string ticket);

// Signs out everywhere: true when a record was removed, false when there was none.
Result<bool> run_forget_job(std::filesystem::path dir);

}  // namespace orvex
