// What the process settles before anything else runs, while it has one thread.
#pragma once

namespace orvex {

// Descriptors 0 to 2 opened on /dev/null when closed (so no file the shell opens later lands
// on a standard stream), SIGPIPE ignored (a closed pipe or socket is an error, not death),
// SIGXFSZ ignored (a write past the file-size limit is an error, not death), and SIGSEGV/SIGBUS
// handlers on an alternate stack that name a thread's stack overflow.
void prepare_process();

// Gives the calling thread an alternate signal stack, so that an overflow of its own stack
// is still reported. prepare_process does this for the main thread.
void guard_thread_stack();

// WEBKIT_DISABLE_DMABUF_RENDERER and WEBKIT_DISABLE_COMPOSITING_MODE set to "1" when absent;
// a value already there, whatever it is, stays.
void settle_webkit_environment();

}  // namespace orvex
