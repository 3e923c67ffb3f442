// The panel's sign-in commands. The state command checks its caller on the main thread and
// reads the store on the blocking pool; the others run as tasks, do their blocking work as
// jobs on the blocking pool and answer from a continuation when the job is done.
#pragma once

#include "fw/application.hpp"
#include "result.hpp"

namespace orvex {

// Called inline: "no" at once for a caller that is not the panel page; otherwise the call
// moves to the blocking pool, which answers {"signed_in": true|false}.
void orvex_signin_state(fw::Invocation& call);

// Tasks: each takes the whole call and answers it.
void orvex_signin_mint(fw::Invocation call);
void orvex_signin_share(fw::Invocation call);
void orvex_signin_forget(fw::Invocation call);
void orvex_signin_forget_here(fw::Invocation call);

}  // namespace orvex
