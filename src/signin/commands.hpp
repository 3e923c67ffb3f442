// The panel's sign-in commands. The state command answers at once on the main thread; the
// others run as tasks and do their blocking work as jobs on the blocking pool.
#pragma once

#include "fw/application.hpp"
#include "result.hpp"

namespace orvex {

// Inline: {"signed_in": true|false}, or "no" for a caller that is not the panel page.
void orvex_signin_state(fw::Invocation& call);

// Tasks: each takes the whole call and answers it.
void orvex_signin_mint(fw::Invocation call);
void orvex_signin_share(fw::Invocation call);
void orvex_signin_forget(fw::Invocation call);
void orvex_signin_forget_here(fw::Invocation call);

// Sign-out everywhere as a job, shared by the two forget commands: false at once when
// shared sign-in is off; "worker" when the job could not be joined.
Result<bool> sign_out_everywhere_async(fw::Application& app);

}  // namespace orvex
