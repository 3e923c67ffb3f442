/*
 * Gives a test case its own folder tree, points the process environment at it and deletes the tree
 * afterwards. The fixture for fake programs builds on this: its SetUp needs the base's root folder
 * first, and its TearDown restores PATH before the base removes the folder that PATH named. The
 * variables are changed for the whole process, so programs started during a case inherit them.
 */
#include "test_env.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvex::test {

namespace fs = std::filesystem;

void set_env(const std::string& name, const char* value) {
    if (value) {
        ::setenv(name.c_str(), value, 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

const std::string& run_tmp_dir() {
    // Evaluated once, at the first call; SetUp calls this before it changes TMPDIR, so later cases
    // do not nest inside an earlier one's folder.
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        return std::string(base && *base ? base : "/tmp");
    }();
    return dir;
}

void IsolatedTest::SetUp() {
    std::string templ = run_tmp_dir() + "/case.XXXXXX";
    // mkdtemp writes the unique suffix into templ itself, so root is taken from it only
    // afterwards.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root = templ;
    home = root / "home";
    runtime_dir = root / "run";
    tmp_dir = root / "tmp";
    signin_dir = root / "signin";
    // signin_dir is left out: the case gets its path, but the folder does not exist yet.
    for (const auto& d : {home, runtime_dir, tmp_dir}) fs::create_directories(d);
    fs::permissions(runtime_dir, fs::perms::owner_all);
    set_env("HOME", home.c_str());
    set_env("XDG_RUNTIME_DIR", runtime_dir.c_str());
    set_env("TMPDIR", tmp_dir.c_str());
    set_env("ORVEX_SIGNIN_DIR", signin_dir.c_str());
    set_env("ORVEX_SHARED_SIGNIN", nullptr);
}

void IsolatedTest::TearDown() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(root, ec);
}

void FakeProgramsTest::SetUp() {
    IsolatedTest::SetUp();
    bin = root / "bin";
    logs = root / "logs";
    fs::create_directories(bin);
    fs::create_directories(logs);
    const char* path = std::getenv("PATH");
    old_path = path ? path : "";
    set_env("PATH", (bin.native() + ":" + old_path).c_str());
}

void FakeProgramsTest::TearDown() {
    set_env("PATH", old_path.c_str());
    IsolatedTest::TearDown();
}

void FakeProgramsTest::fake_program(const std::string& name, const std::string& body) const {
    write_file(bin / name, "#!/bin/sh\n" + body);
    fs::permissions(bin / name, fs::perms::owner_all);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace orvex::test
