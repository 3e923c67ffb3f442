// The installer updater: its name, kind, base64 and percent rules, and whole downloads in the
// case's own TMPDIR, launched through fake programs that record how they were started.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_env.hpp"
#include "update_files.hpp"
#include "updater.hpp"

namespace {

namespace fs = std::filesystem;
using orvex::InstallerKind;
using orvex::UpdateSlot;
using orvex::test::read_file;
using orvex::test::set_env;
using orvex::test::write_file;
using Clock = std::chrono::steady_clock;
using Event = std::pair<std::string, std::string>;

std::string base64(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                           (unsigned char)bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
    }
    if (i < bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= (unsigned char)bytes[i + 1] << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The download directory's name: this user's own.
std::string own_dir_name() { return "orvex-update-" + std::to_string(::geteuid()); }

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool wait_until(const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(UpdaterRules, NameCleaningAndKind) {
    const std::string name_128 = std::string(124, 'a') + ".exe";
    const struct {
        std::string filename;
        std::optional<std::string> cleaned;
        std::optional<InstallerKind> kind;
    } cases[] = {
        {"C:\\Users\\me\\Downloads\\Setup 2.0.exe", "Setup2.0.exe", InstallerKind::exe},
        {"../../.bashrc", "bashrc", std::nullopt},
        {"...", std::nullopt, std::nullopt},
        {name_128, name_128, InstallerKind::exe},
        {"a" + name_128, std::nullopt, std::nullopt},
        {"Orvex-1.2.AppImage", "Orvex-1.2.AppImage", InstallerKind::appimage},
        {"downloads/orvex_1.2_amd64.DEB", "orvex_1.2_amd64.DEB", InstallerKind::deb},
        {"mixed/dirs\\setup.MSI", "setup.MSI", InstallerKind::msi},
        {"dir/", std::nullopt, std::nullopt},
        {"..\\", std::nullopt, std::nullopt},
        {"..setup.exe..", "setup.exe", InstallerKind::exe},
        {"نصب‌کننده.exe", "exe",
         std::nullopt},  // the Persian letters go, then the leading dot
        {"in$t@ll er!.deb", "intller.deb", InstallerKind::deb},
        {"orvex.tar.gz", "orvex.tar.gz", std::nullopt},
        {"setup.exe.txt", "setup.exe.txt", std::nullopt},
        // The 129-byte rule applies after cleaning: dropped characters do not count.
        {"  " + name_128 + " ", name_128, InstallerKind::exe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename);
        const auto cleaned = orvex::clean_installer_name(c.filename);
        EXPECT_EQ(cleaned, c.cleaned);
        if (cleaned) {
            EXPECT_EQ(orvex::installer_kind(*cleaned), c.kind);
        }
    }
}

TEST(UpdaterRules, Base64OnePass) {
    const struct {
        std::string data;
        std::optional<std::string> bytes;
    } cases[] = {
        {"QQ==", "A"},
        {"QQ", "A"},
        {"QQ==!! not base64 at all \x01", "A"},
        {"QQ-=", std::nullopt},
        {"QQ_=", std::nullopt},
        {"Q Q\r\n\t=", "A"},
        {"", ""},
        {"  \n", ""},
        {"SGVs\nbG8", "Hello"},
        {"QUJD", "ABC"},
        {"/+/+", "\xff\xef\xfe"},
        {"Q", ""},  // six bits make no byte
        {"QQ\x0b", std::nullopt},
        {"é", std::nullopt},
        {"=QQ", ""},
        // Blanks inside a group of four, where a decoder that takes four digits at a time
        // must carry the bits of the group across the blank.
        {"SGVs\nbG9g\rb\rbGQ=", "Hello`m\xb1\x90"},
        {"Q UJDQUJD", "ABCABC"},
        {"QU\tJD QUJD", "ABCABC"},
        {"QUJ\nDQUJDQQ", "ABCABCA"},
        {"QUJDQ\r\nUJDQUJDQUJD", "ABCABCABCABC"},
        {"Q Q=QUJD", "A"},
        {"QU J!UJD", std::nullopt},
        {"QUJDQUJ\nD!", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(orvex::decode_base64_chunk(c.data), c.bytes);
    }
}

// Long runs of plain digits go through the wide path until a byte that is no digit; every
// place of a blank, a padding or a bad byte in such a run must give what the byte-by-byte
// rules give, and a buffer kept from an earlier chunk must hold only the new chunk's bytes.
TEST(UpdaterRules, Base64LongRuns) {
    std::string raw;
    for (int i = 0; i < 150; ++i) raw += static_cast<char>(i * 37 + 11);
    const std::string digits = base64(raw);  // 200 digits, no padding
    ASSERT_EQ(digits.size(), 200u);
    std::string reused(4096, 'x');
    for (std::size_t at = 0; at <= digits.size(); ++at) {
        SCOPED_TRACE(at);
        const std::string head = digits.substr(0, at), tail = digits.substr(at);
        // The bytes that the first `at` digits make whole.
        const std::string head_bytes = raw.substr(0, at * 6 / 8);
        const struct {
            std::string data;
            std::optional<std::string> bytes;
        } cases[] = {
            {head + "\n" + tail, raw},
            {head + " \r\t" + tail, raw},
            {head + "=" + tail, head_bytes},
            {head + "!" + tail, std::nullopt},
            {head + "\n" + tail + "-", std::nullopt},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(orvex::decode_base64_chunk(c.data), c.bytes);
            EXPECT_EQ(orvex::decode_base64_chunk_into(c.data, reused), c.bytes.has_value());
            if (c.bytes) {
                EXPECT_EQ(reused, *c.bytes);
            }
        }
    }
}

TEST(UpdaterRules, PercentAndPayload) {
    const struct {
        std::uint64_t received, total;
        std::int32_t percent;
    } cases[] = {
        {0, 0, -1},           {5, 0, -1},
        {60, 100, 60},        {120, 100, 100},
        {1, 3, 33},           {2, 3, 67},
        {1, 200, 1},          {0, 100, 0},
        {1, 201, 0},          {UINT64_MAX, UINT64_MAX, 100},
        {UINT64_MAX, 1, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvex::update_percent(c.received, c.total), c.percent)
            << c.received << "/" << c.total;
    }
    EXPECT_EQ(orvex::update_progress_payload(1048576, 4194304, 25),
              R"({"received":1048576,"total":4194304,"percent":25})");
    EXPECT_EQ(orvex::update_progress_payload(7, 0, -1), R"({"received":7,"total":0,"percent":-1})");
    EXPECT_EQ(orvex::update_progress_payload(UINT64_MAX, UINT64_MAX, 100),
              R"({"received":18446744073709551615,"total":18446744073709551615,"percent":100})");
}

TEST(UpdaterRules, LaunchByKind) {
    using Argv = std::vector<std::string>;
    const auto exe = orvex::installer_launch("/t/orvex-update/Setup.EXE");
    EXPECT_EQ(exe.argv, (Argv{"/t/orvex-update/Setup.EXE", "/S", "/UPDATE", "/R"}));
    EXPECT_FALSE(exe.make_executable);
    EXPECT_EQ(orvex::installer_launch("/t/x.msi").argv, (Argv{"/t/x.msi", "/S", "/UPDATE", "/R"}));
    const auto appimage = orvex::installer_launch("/t/Orvex.AppImage");
    EXPECT_EQ(appimage.argv, (Argv{"/t/Orvex.AppImage"}));
    EXPECT_TRUE(appimage.make_executable);
    EXPECT_EQ(orvex::installer_launch("/t/x.deb").argv, (Argv{"xdg-open", "/t/x.deb"}));
    EXPECT_EQ(orvex::installer_launch("/t/").argv, (Argv{"xdg-open", "/t/"}));
}

TEST(UpdaterRules, TemporaryDirectory) {
    const char* saved = std::getenv("TMPDIR");
    const std::string keep = saved ? saved : "";
    set_env("TMPDIR", "/var/x");
    EXPECT_EQ(orvex::update_files::download_dir(), "/var/x/" + own_dir_name());
    set_env("TMPDIR", "");
    EXPECT_EQ(orvex::update_files::download_dir(), "/tmp/" + own_dir_name());
    set_env("TMPDIR", nullptr);
    EXPECT_EQ(orvex::update_files::download_dir(), "/tmp/" + own_dir_name());
    set_env("TMPDIR", saved ? keep.c_str() : nullptr);
}

// What the exit callback saw, shared with the exit thread (which may outlive a failed check).
struct ExitWatch {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> statuses;
    Clock::time_point at;
};

class UpdaterTest : public orvex::test::FakeProgramsTest {
protected:
    void SetUp() override {
        FakeProgramsTest::SetUp();
        dir = tmp_dir / own_dir_name();
        // "xdg-open" that writes its arguments, one a line.
        fake_program("xdg-open",
                     "printf '%s\\n' \"$@\" >> '" + (logs / "xdg-open.log").native() + "'\n");
    }

    orvex::Result<std::uint64_t> chunk(const std::string& data) {
        return orvex::orvex_update_chunk(
            slot, data, [this](const std::string& name, const std::string& payload) {
                events.emplace_back(name, payload);
            });
    }
    orvex::Result<std::string> install() {
        return orvex::orvex_update_install(
            slot,
            [watch = exits](int status) {
                std::lock_guard lock(watch->m);
                watch->statuses.push_back(status);
                watch->at = Clock::now();
                watch->cv.notify_all();
                return true;
            },
            [](int) { std::abort(); });
    }
    // Waits at most `limit` for the first exit request.
    bool exit_requested(std::chrono::milliseconds limit) {
        std::unique_lock lock(exits->m);
        return exits->cv.wait_for(lock, limit, [&] { return !exits->statuses.empty(); });
    }
    static Event progress(const std::string& payload) {
        return {"orvex://update-progress", payload};
    }

    UpdateSlot slot;
    std::vector<Event> events;
    std::shared_ptr<ExitWatch> exits = std::make_shared<ExitWatch>();
    fs::path dir;
};

template <class T>
std::string error_of(const orvex::Result<T>& r) {
    return r.ok() ? "(succeeded)" : r.error();
}

TEST_F(UpdaterTest, BeginAnswersWithTheCleanedFileOrRejects) {
    const std::string name_128 = std::string(124, 'a') + ".exe";
    const struct {
        std::string filename;
        std::string answer;  // the file's name, or the failure text
        bool ok;
    } cases[] = {
        {"C:\\Users\\me\\Downloads\\Setup 2.0.exe", "Setup2.0.exe", true},
        {"../../.bashrc", "unsupported installer kind", false},
        {"...", "bad installer name", false},
        {name_128, name_128, true},
        {"b" + name_128, "bad installer name", false},
        {"Orvex-1.2.AppImage", "Orvex-1.2.AppImage", true},
        {"", "bad installer name", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename);
        auto begun = orvex::orvex_update_begin(slot, c.filename, std::nullopt);
        ASSERT_EQ(begun.ok(), c.ok) << error_of(begun);
        if (c.ok) {
            EXPECT_EQ(*begun, (dir / c.answer).native());
            EXPECT_TRUE(fs::is_regular_file(dir / c.answer));
            EXPECT_EQ(fs::file_size(dir / c.answer), 0u);
        } else {
            EXPECT_EQ(begun.error(), c.answer);
        }
    }
    // Only accepted names left files behind, and nothing went outside the directory.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 3u);
    EXPECT_FALSE(fs::exists(home / ".bashrc"));
}

TEST_F(UpdaterTest, WholeDownloadOfADebOpensItAndExitsAfterTheDelay) {
    auto begun = orvex::orvex_update_begin(slot, "orvex_1.2_amd64.deb", 8);
    ASSERT_TRUE(begun.ok()) << begun.error();
    const fs::path file = dir / "orvex_1.2_amd64.deb";
    EXPECT_EQ(*begun, file.native());
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);

    auto first = chunk("AAEC");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(*first, 3u);
    auto second = chunk("Aw QF\nBgc=");
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(*second, 8u);
    EXPECT_EQ(events, (std::vector<Event>{progress(R"({"received":3,"total":8,"percent":38})"),
                                          progress(R"({"received":8,"total":8,"percent":100})")}));
    EXPECT_EQ(read_file(file), std::string("\0\1\2\3\4\5\6\7", 8));

    auto installed = install();
    const auto installed_at = Clock::now();
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(*installed, file.native());
    EXPECT_TRUE(
        wait_until([&] { return read_file(logs / "xdg-open.log") == file.native() + "\n"; }));

    ASSERT_TRUE(exit_requested(std::chrono::seconds(20)));
    std::lock_guard lock(exits->m);
    EXPECT_EQ(exits->statuses, std::vector<int>{0});
    const auto delay = exits->at - installed_at;
    EXPECT_GE(delay, std::chrono::milliseconds(850));
    EXPECT_LT(delay, std::chrono::seconds(15));
}

TEST_F(UpdaterTest, AppImageBecomesExecutableAndRunsDirectly) {
    const fs::path ran = logs / "ran";
    const std::string program = "#!/bin/sh\nprintf '%s' \"$#\" > '" + ran.native() + "'\n";
    ASSERT_TRUE(orvex::orvex_update_begin(slot, "Orvex-1.2.AppImage", std::nullopt).ok());
    auto received = chunk(base64(program.substr(0, 10)));
    ASSERT_TRUE(received.ok());
    ASSERT_TRUE(chunk(base64(program.substr(10))).ok());
    EXPECT_EQ(events,
              (std::vector<Event>{progress(R"({"received":10,"total":0,"percent":-1})"),
                                  progress(R"({"received":)" + std::to_string(program.size()) +
                                           R"(,"total":0,"percent":-1})")}));

    auto installed = install();
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(mode_of(dir / "Orvex-1.2.AppImage"), 0700u);
    EXPECT_TRUE(wait_until([&] { return read_file(ran) == "0"; }));  // run with no arguments
    EXPECT_FALSE(fs::exists(logs / "xdg-open.log"));
    EXPECT_TRUE(exit_requested(std::chrono::seconds(20)));
}

TEST_F(UpdaterTest, WindowsInstallerIsRunItselfInSilentUpdateMode) {
    const fs::path ran = logs / "ran";
    const std::string program = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + ran.native() + "'\n";
    ASSERT_TRUE(orvex::orvex_update_begin(slot, "Setup.exe", program.size()).ok());
    ASSERT_TRUE(chunk(base64(program)).ok());

    // The download is not made executable, so as it stands it cannot be started.
    auto refused = install();
    EXPECT_EQ(error_of(refused),
              std::string("Failed to start installer: ") + std::strerror(EACCES));
    EXPECT_FALSE(exit_requested(std::chrono::milliseconds(1200)));

    fs::permissions(dir / "Setup.exe", fs::perms::owner_all);
    auto installed = install();
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_TRUE(wait_until([&] { return read_file(ran) == "/S\n/UPDATE\n/R\n"; }));
    EXPECT_TRUE(exit_requested(std::chrono::seconds(20)));
}

TEST_F(UpdaterTest, InstallChecksTheDownload) {
    ASSERT_TRUE(orvex::orvex_update_begin(slot, "a.deb", std::nullopt).ok());
    EXPECT_EQ(error_of(install()), "incomplete download");  // still empty

    ASSERT_TRUE(orvex::orvex_update_begin(slot, "b.deb", 100).ok());
    ASSERT_TRUE(chunk(base64(std::string(60, 'x'))).ok());
    auto over = chunk(base64(std::string(60, 'y')));
    ASSERT_TRUE(over.ok());
    EXPECT_EQ(*over, 120u);
    EXPECT_EQ(events,
              (std::vector<Event>{progress(R"({"received":60,"total":100,"percent":60})"),
                                  progress(R"({"received":120,"total":100,"percent":100})")}));
    EXPECT_EQ(error_of(install()), "size mismatch");

    // The file no longer matching what was received.
    ASSERT_TRUE(orvex::orvex_update_begin(slot, "c.deb", std::nullopt).ok());
    ASSERT_TRUE(chunk("QUJD").ok());
    fs::resize_file(dir / "c.deb", 2);
    EXPECT_EQ(error_of(install()), "incomplete download");
    fs::remove(dir / "c.deb");
    EXPECT_EQ(error_of(install()), "incomplete download");
    // A chunk does not bring a removed file back.
    EXPECT_EQ(error_of(chunk("QQ==")), std::strerror(ENOENT));
    EXPECT_FALSE(fs::exists(dir / "c.deb"));

    EXPECT_FALSE(fs::exists(logs / "xdg-open.log"));
    EXPECT_FALSE(exit_requested(std::chrono::milliseconds(1200)));
}

TEST_F(UpdaterTest, NothingBeforeBegin) {
    EXPECT_EQ(error_of(chunk("QQ-=")), "bad base64");  // the data is looked at first
    EXPECT_EQ(error_of(chunk("QQ==")), "no download in progress");
    EXPECT_EQ(error_of(install()), "no download in progress");
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(UpdaterTest, EmptyAndBadChunks) {
    ASSERT_TRUE(orvex::orvex_update_begin(slot, "a.deb", 3).ok());
    ASSERT_TRUE(chunk("QQ==").ok());
    auto empty = chunk("");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, 1u);
    EXPECT_EQ(error_of(chunk("QUJD!")), "bad base64");
    ASSERT_TRUE(chunk("QQ").ok());
    EXPECT_EQ(events, (std::vector<Event>{progress(R"({"received":1,"total":3,"percent":33})"),
                                          progress(R"({"received":1,"total":3,"percent":33})"),
                                          progress(R"({"received":2,"total":3,"percent":67})")}));
    EXPECT_EQ(read_file(dir / "a.deb"), "AA");
}

TEST_F(UpdaterTest, LaterBeginReplacesTheRecordAndKeepsTheOldFile) {
    ASSERT_TRUE(orvex::orvex_update_begin(slot, "old.deb", 1).ok());
    ASSERT_TRUE(chunk("QQ==").ok());
    ASSERT_TRUE(orvex::orvex_update_begin(slot, "new.deb", std::nullopt).ok());
    auto received = chunk("QkI=");
    ASSERT_TRUE(received.ok());
    EXPECT_EQ(*received, 2u);
    EXPECT_EQ(read_file(dir / "old.deb"), "A");
    EXPECT_EQ(read_file(dir / "new.deb"), "BB");
    // Beginning the same name again starts it empty.
    ASSERT_TRUE(orvex::orvex_update_begin(slot, "new.deb", std::nullopt).ok());
    EXPECT_EQ(fs::file_size(dir / "new.deb"), 0u);
}

TEST_F(UpdaterTest, MissingOpenerIsReportedAndTheShellStays) {
    ASSERT_TRUE(orvex::orvex_update_begin(slot, "a.deb", std::nullopt).ok());
    ASSERT_TRUE(chunk("QQ==").ok());
    fs::remove(bin / "xdg-open");
    fs::create_directories(root / "empty");
    set_env("PATH", (root / "empty").c_str());
    EXPECT_EQ(error_of(install()),
              std::string("Failed to start installer: ") + std::strerror(ENOENT));
    EXPECT_FALSE(exit_requested(std::chrono::milliseconds(1200)));
}

TEST_F(UpdaterTest, PathThatIsNotUtf8IsAnsweredWithReplacementCharacters) {
    const fs::path odd = tmp_dir / "caf\xff";
    fs::create_directories(odd);
    set_env("TMPDIR", odd.c_str());
    auto begun = orvex::orvex_update_begin(slot, "a.deb", std::nullopt);
    ASSERT_TRUE(begun.ok()) << begun.error();
    EXPECT_EQ(*begun, (tmp_dir / "caf\xEF\xBF\xBD" / own_dir_name() / "a.deb").native());
    EXPECT_TRUE(fs::exists(odd / own_dir_name() / "a.deb"));
}

TEST_F(UpdaterTest, MissingParentsAreCreated) {
    set_env("TMPDIR", (tmp_dir / "deep" / "er").c_str());
    auto begun = orvex::orvex_update_begin(slot, "a.deb", std::nullopt);
    ASSERT_TRUE(begun.ok()) << begun.error();
    EXPECT_TRUE(fs::is_regular_file(tmp_dir / "deep" / "er" / own_dir_name() / "a.deb"));
    EXPECT_EQ(mode_of(tmp_dir / "deep" / "er" / own_dir_name()), 0700u);
}

// The download directory must be private; anything else is refused before a byte is written.

TEST_F(UpdaterTest, DirectoryOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the directory to another user";
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_EQ(error_of(orvex::orvex_update_begin(slot, "a.deb", std::nullopt)),
              "orvex_update_begin: download directory is not private");
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(error_of(chunk("QQ==")), "no download in progress");
}

TEST_F(UpdaterTest, DirectoryThatIsALinkIsRefused) {
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    fs::create_directory_symlink(elsewhere, dir);
    EXPECT_EQ(error_of(orvex::orvex_update_begin(slot, "a.deb", std::nullopt)),
              "orvex_update_begin: download directory is not private");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(fs::is_symlink(dir));

    // A plain file in its place is no directory either.
    fs::remove(dir);
    write_file(dir, "x");
    EXPECT_EQ(error_of(orvex::orvex_update_begin(slot, "a.deb", std::nullopt)),
              "orvex_update_begin: download directory is not private");
    EXPECT_EQ(read_file(dir), "x");
}

TEST_F(UpdaterTest, OwnDirectoryWithAWiderModeIsNarrowed) {
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);
    ASSERT_EQ(mode_of(dir), 0777u);
    ASSERT_TRUE(orvex::orvex_update_begin(slot, "a.deb", std::nullopt).ok());
    EXPECT_EQ(mode_of(dir), 0700u);
}

TEST_F(UpdaterTest, LinksInPlaceOfTheDownloadAreNeverFollowed) {
    const fs::path target = home / ".bashrc";
    write_file(target, "keep me");
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    // A link standing where the download goes is replaced by a new file.
    fs::create_symlink(target, dir / "a.deb");
    ASSERT_TRUE(orvex::orvex_update_begin(slot, "a.deb", std::nullopt).ok());
    EXPECT_FALSE(fs::is_symlink(dir / "a.deb"));
    EXPECT_EQ(mode_of(dir / "a.deb"), 0600u);
    EXPECT_EQ(read_file(target), "keep me");

    // A link put there after begin is neither appended to nor launched.
    ASSERT_TRUE(chunk("QUJD").ok());
    write_file(root / "ready", "XYZ");
    fs::remove(dir / "a.deb");
    fs::create_symlink(root / "ready", dir / "a.deb");
    EXPECT_EQ(error_of(chunk("QQ==")), std::strerror(ELOOP));
    EXPECT_EQ(error_of(install()), "incomplete download");
    EXPECT_EQ(read_file(root / "ready"), "XYZ");
    EXPECT_FALSE(fs::exists(logs / "xdg-open.log"));
}

TEST_F(UpdaterTest, DirectorySwappedForALinkAfterBeginIsRefused) {
    ASSERT_TRUE(orvex::orvex_update_begin(slot, "a.deb", std::nullopt).ok());
    ASSERT_TRUE(chunk("QQ==").ok());
    const fs::path elsewhere = root / "elsewhere";
    fs::rename(dir, elsewhere);
    fs::create_directory_symlink(elsewhere, dir);
    EXPECT_EQ(error_of(chunk("QQ==")), "orvex_update_chunk: download directory is not private");
    EXPECT_EQ(error_of(install()), "orvex_update_install: download directory is not private");
    EXPECT_EQ(read_file(elsewhere / "a.deb"), "A");
    EXPECT_FALSE(fs::exists(logs / "xdg-open.log"));
}

TEST_F(UpdaterTest, PoisonedStateRejectsEveryCommand) {
    ASSERT_TRUE(orvex::orvex_update_begin(slot, "a.deb", std::nullopt).ok());
    try {
        auto held = slot.lock();
        ASSERT_TRUE(held.has_value());
        throw std::runtime_error("holder fails");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(slot.poisoned());
    EXPECT_EQ(error_of(orvex::orvex_update_begin(slot, "b.deb", std::nullopt)), "state poisoned");
    EXPECT_TRUE(fs::exists(dir / "b.deb"));  // made before the state was reached
    EXPECT_EQ(error_of(chunk("QQ-=")), "bad base64");
    EXPECT_EQ(error_of(chunk("QQ==")), "state poisoned");
    EXPECT_EQ(error_of(install()), "state poisoned");
    EXPECT_EQ(fs::file_size(dir / "a.deb"), 0u);
    EXPECT_TRUE(events.empty());
}

// The last check before a launch by path: only the file that begin created, at its size.
TEST_F(UpdaterTest, OnlyTheFileBeginCreatedPassesTheLaunchCheck) {
    namespace uf = orvex::update_files;
    ASSERT_TRUE(orvex::orvex_update_begin(slot, "a.deb", std::nullopt).ok());
    ASSERT_TRUE(chunk("QUJD").ok());
    const fs::path path = dir / "a.deb";
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    const uf::FileId id = uf::file_id(st);
    const struct {
        const char* what;
        std::function<void()> change;
        bool passes;
    } cases[] = {
        {"the same file", [] {}, true},
        {"grown since", [&] { fs::resize_file(path, 4); }, false},
        {"replaced by a file of the same size",
         [&] {
             fs::remove(path);
             write_file(path, "XYZ");
         },
         false},
        {"a link to a file of that size",
         [&] {
             fs::rename(path, dir / "kept.deb");
             fs::create_symlink(dir / "kept.deb", path);
         },
         false},
        {"missing", [&] { fs::remove(path); }, false},
    };
    // Each case changes what the one before left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(uf::names_file(path, id, 3), c.passes);
    }
}

// Two shells of one user begin the same installer name: the file is the later begin's, and
// the earlier download neither writes into it nor launches it.
TEST_F(UpdaterTest, AnotherBeginOfTheSameNameIsNotThisDownload) {
    UpdateSlot other;
    ASSERT_TRUE(orvex::orvex_update_begin(slot, "same.deb", 3).ok());
    ASSERT_TRUE(chunk("QUJD").ok());  // ABC
    ASSERT_TRUE(orvex::orvex_update_begin(other, "same.deb", 3).ok());
    ASSERT_TRUE(orvex::orvex_update_chunk(other, "WFla", {}).ok());  // XYZ
    EXPECT_EQ(error_of(chunk("QQ==")), std::strerror(ENOENT));
    EXPECT_EQ(error_of(install()), "incomplete download");
    EXPECT_EQ(read_file(dir / "same.deb"), "XYZ");
    EXPECT_FALSE(fs::exists(logs / "xdg-open.log"));
}

// Another user's directory at the name that every user once shared does not stand in the way.
TEST_F(UpdaterTest, AnotherUsersFolderAtTheOldSharedNameIsNotOurs) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the directory to another user";
    const fs::path shared = tmp_dir / "orvex-update";
    fs::create_directories(shared);
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    auto begun = orvex::orvex_update_begin(slot, "a.deb", std::nullopt);
    ASSERT_TRUE(begun.ok()) << begun.error();
    EXPECT_EQ(*begun, (dir / "a.deb").native());
    EXPECT_TRUE(fs::is_empty(shared));
}

// The exit thread's last step: a request that can no longer be delivered ends the process at
// once, with status 0.
TEST(UpdaterExit, AnUndeliverableRequestEndsTheProcessAtOnceWithStatusZero) {
    const orvex::EndProcess end_now = [](int status) { std::_Exit(40 + status); };
    EXPECT_EXIT(
        {
            orvex::exit_after_installer([](int) { return false; }, end_now);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(40), "");
    EXPECT_EXIT(
        {
            orvex::exit_after_installer([](int status) { return status == 0; }, end_now);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST(PoisonMutex, OnlyAThrowWhileHoldingPoisons) {
    orvex::PoisonMutex<int> m(1);
    {
        auto held = m.lock();
        ASSERT_TRUE(held);
        **held = 2;
    }
    try {
        throw std::runtime_error("before the lock");
    } catch (const std::runtime_error&) {
        // Taking and dropping the lock while an exception is being handled is no failure.
        auto held = m.lock();
        ASSERT_TRUE(held);
    }
    EXPECT_FALSE(m.poisoned());
    auto again = m.lock();
    ASSERT_TRUE(again);
    EXPECT_EQ(**again, 2);
}

}  // namespace
