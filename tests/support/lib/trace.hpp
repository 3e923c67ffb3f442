// What the whole test suite saw, kept for its last test (tests/support/trace-scan): under ctest
// ORVEX_TEST_TRACE_DIR names one folder for every test program, where the support library notes
// each secret that a test used (tokens, tickets, refresh tokens given to or issued by the fake
// platform or stored in the vault) and each output and error text that a test saw (captured
// standard output and error of the programs it ran, the errors that pages reported). The last
// test fails when any of those texts holds any of those secrets. Outside ctest nothing is kept.
//
// Safe to call from any thread; a failure to write is ignored (the trace is no test's subject).
#pragma once

#include <filesystem>
#include <string_view>

namespace orvex::test {

// A token, ticket or refresh token that the program's output must never show.
void note_secret(std::string_view secret);

// An output or error text that a test saw; `what` says where it came from, in the file's name.
void note_output(std::string_view what, std::string_view text);
void note_output_file(std::string_view what, const std::filesystem::path& file);

}  // namespace orvex::test
