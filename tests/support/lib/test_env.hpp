// Per-test isolation inside a with-keyring run: every test case gets fresh HOME,
// XDG_RUNTIME_DIR, TMPDIR and ORVEX_SIGNIN_DIR folders, so no two cases share files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace orvex::test {

class IsolatedTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The folders this case was given (also in the environment).
    std::filesystem::path root, home, runtime_dir, tmp_dir, signin_dir;
};

// A case with stand-ins for programs the code under test starts: a folder at the front of PATH
// that they are written to, and a folder for what they log.
class FakeProgramsTest : public IsolatedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A shell script named name in the folder on PATH.
    void fake_program(const std::string& name, const std::string& body) const;

    std::filesystem::path bin, logs;
    std::string old_path;  // PATH before the case, restored after it
};

// The run's own temporary folder, read before the first case points TMPDIR into its own folder
// (which goes away at the case's end). Fixtures made before SetUp build on this one.
const std::string& run_tmp_dir();

// Sets (or, with nullptr, unsets) one environment variable.
void set_env(const std::string& name, const char* value);

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

}  // namespace orvex::test
