// The installer updater as the page drives it: a whole download in chunks with the progress
// events that the page hears, the launch of the installer through a fake "xdg-open" that
// records its argument, and the shell's exit after it; the installs that are refused, and the
// download directories that are not the shell's own (below the shell's TMPDIR).
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "page_steps.hpp"

namespace orvex::e2e {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The page keeps the texts of the payloads of the progress events that it hears, and reports
// them with each step. An event comes after the answer of its chunk, so a step's report waits
// (up to 20 s) until EVENTS[n - 1] of them have come.
constexpr const char* kProgress = R"(
    var progress = [];
    var ready = window.__SHELL__.event.listen("orvex://update-progress", function (e) {
        progress.push(JSON.stringify(e.payload));
    }).then(function () { return e2e.report("listening"); });
    function settle(n) {
        function heard(tries) {
            if (progress.length >= EVENTS[n - 1] || tries === 0) return Promise.resolve(progress);
            return e2e.sleep(100).then(function () { return heard(tries - 1); });
        }
        return heard(200);
    }
)";

class UpdaterTest : public ShellTest {
protected:
    // Starts the shell on a page that runs these steps of calls, each followed by the number of
    // progress events expected once it is done.
    AppProcess& start_with(const std::vector<std::pair<json, int>>& plan) {
        json calls = json::array(), events = json::array();
        for (const auto& [c, e] : plan) {
            calls.push_back(c);
            events.push_back(e);
        }
        server.set_script(
            "update", PageSteps::calls(calls, "var EVENTS = " + events.dump() + ";\n" + kProgress));
        auto& shell =
            start_shell({server.panel_address() + "&e2e=update"}, {{"ORVEX_SHARED_SIGNIN", "0"}});
        EXPECT_TRUE(wait_kind("listening")) << "the page did not listen";
        return shell;
    }

    fs::path download_dir() const {
        return tmp_dir / ("orvex-update-" + std::to_string(::geteuid()));
    }

    PageSteps steps{server};
};

TEST_F(UpdaterTest, AWholeRunEndsWithTheInstallerLaunchedAndTheShellGone) {
    fake_program("xdg-open");
    const fs::path installer = download_dir() / "OrvexSetup1.2.1.deb";
    auto& shell = start_with({
        {json::array({call("orvex_update_begin",
                           {{"filename", "C:\\Downloads\\Orvex Setup 1.2.1.deb"}, {"total", 10}}),
                      call("orvex_update_chunk", {{"data", "QUJD"}}),
                      call("orvex_update_chunk", {{"data", "REVG"}}),
                      call("orvex_update_chunk", {{"data", "R0hJ\nSg=="}})}),
         3},
        {json::array({call("orvex_update_install")}), 3},
    });

    json downloaded = steps.run(1);
    EXPECT_EQ(downloaded["answers"],
              json::array({resolved(installer.string()), resolved(3), resolved(6), resolved(10)}));
    EXPECT_EQ(test::read_file(installer), "ABCDEFGHIJ");
    EXPECT_EQ(mode_of(installer), 0600u);
    EXPECT_EQ(mode_of(download_dir()), 0700u);
    // The payload texts as the page got them: members in the updater's order.
    const json progress = {R"({"received":3,"total":10,"percent":30})",
                           R"({"received":6,"total":10,"percent":60})",
                           R"({"received":10,"total":10,"percent":100})"};
    EXPECT_EQ(downloaded["extra"], progress);
    EXPECT_TRUE(fake_program_calls("xdg-open").empty());

    json installed = steps.run(2);
    const auto answered = std::chrono::steady_clock::now();
    EXPECT_EQ(installed["answers"], json::array({resolved(installer.string())}));
    EXPECT_EQ(fake_program_calls("xdg-open"),
              (std::vector<std::vector<std::string>>{{installer.string()}}));
    EXPECT_EQ(shell.wait_exit(kWait), 0);
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - answered);
    std::printf("the shell ended %lld ms after the install's answer reached the platform\n",
                static_cast<long long>(delay.count()));
    RecordProperty("exit_after_install_answer_ms", std::to_string(delay.count()));
}

// Install, then the page closes the last window at once: the event loop ends before the exit
// thread wakes, and the shell still ends with status 0.
TEST_F(UpdaterTest, ClosingTheLastWindowRightAfterTheInstallEndsTheShellWithZero) {
    fake_program("xdg-open");
    auto& shell = start_with({
        {json::array({call("orvex_update_begin", {{"filename", "orvex.deb"}, {"total", 3}}),
                      call("orvex_update_chunk", {{"data", "QUJD"}}), call("orvex_update_install"),
                      call("orvex_window_ctl", {{"op", "close"}})}),
         1},
    });
    steps.allow(1);
    EXPECT_EQ(shell.wait_exit(kWait), 0);
    EXPECT_EQ(fake_program_calls("xdg-open"),
              (std::vector<std::vector<std::string>>{{(download_dir() / "orvex.deb").string()}}));
}

// The same with the order made certain, in a small program that outlives its application: the
// exit thread wakes with the event loop ended and the application destroyed, and must end the
// process itself, with status 0 (10 when it does not). Under valgrind too, where no freed
// memory may be read.
TEST_F(UpdaterTest, TheExitThreadOutlivingTheApplicationEndsTheProcessWithZero) {
    fake_program("xdg-open");
    const auto env = shell_env();
    test::ProcessOptions options;
    for (const auto& [k, v] : env) options.env[k] = v;
    options.timeout = 240s;
    const std::string probe = test::tool_path("install_then_close");
    auto plain = test::run_process({probe}, options);
    EXPECT_EQ(plain.status, 0) << plain.err;

    if (::system("command -v valgrind > /dev/null 2>&1") != 0) {
        std::fprintf(stderr, "no valgrind here: the run under it is left out\n");
        return;
    }
    const fs::path log = root / "valgrind.log";
    auto checked = test::run_process({"valgrind", "--log-file=" + log.string(), probe}, options);
    EXPECT_EQ(checked.status, 0) << checked.err;
    const std::string report = test::read_file(log);
    EXPECT_EQ(report.find("free'd"), std::string::npos) << report;
}

// Two shells of one user begin the same installer name, one after the other: the file is the
// later begin's. The earlier shell neither writes into it nor launches it; the later one does.
TEST_F(UpdaterTest, TwoShellsWithTheSameInstallerNameEachKeepTheirOwnFile) {
    fake_program("xdg-open");
    // A's steps are 1 and 3, B's 2 and 4; the steps of the other shell are empty.
    const json a_begin =
        json::array({call("orvex_update_begin", {{"filename", "orvex.deb"}, {"total", 3}}),
                     call("orvex_update_chunk", {{"data", "QUJD"}})});
    const json b_begin =
        json::array({call("orvex_update_begin", {{"filename", "orvex.deb"}, {"total", 3}}),
                     call("orvex_update_chunk", {{"data", "WFla"}})});
    const json a_late =
        json::array({call("orvex_update_chunk", {{"data", "QQ=="}}), call("orvex_update_install")});
    const json b_late = json::array({call("orvex_update_install")});
    const json none = json::array();
    server.set_script("a", PageSteps::calls(json::array({a_begin, none, a_late})));
    server.set_script("b", PageSteps::calls(json::array({none, b_begin, none, b_late})));
    auto& a =
        start_shell({server.panel_address() + "&shell=a&e2e=a"}, {{"ORVEX_SHARED_SIGNIN", "0"}});
    auto& b =
        start_shell({server.panel_address() + "&shell=b&e2e=b"}, {{"ORVEX_SHARED_SIGNIN", "0"}});
    for (const char* which : {"shell=a", "shell=b"})
        ASSERT_TRUE(wait_load([&](const json& r) {
            return r.value("href", "").find(which) != std::string::npos;
        })) << which
            << " did not load";
    auto run = [&](int n, const std::string& which) {
        steps.allow(n);
        auto r = server.wait_report(
            [&](const json& r) {
                return r.value("kind", "") == "step" && r["data"]["n"] == n &&
                       r.value("href", "").find(which) != std::string::npos;
            },
            kWait);
        EXPECT_TRUE(r) << which << " step " << n << " did not report";
        return r ? r->at("data").at("answers") : json();
    };
    const std::string file = (download_dir() / "orvex.deb").string();
    EXPECT_EQ(run(1, "shell=a"), json::array({resolved(file), resolved(3)}));
    EXPECT_EQ(run(2, "shell=b"), json::array({resolved(file), resolved(3)}));
    EXPECT_EQ(test::read_file(file), "XYZ");
    EXPECT_EQ(run(3, "shell=a"),
              json::array({rejected(std::strerror(ENOENT)), rejected("incomplete download")}));
    EXPECT_EQ(test::read_file(file), "XYZ");
    EXPECT_TRUE(fake_program_calls("xdg-open").empty());
    EXPECT_FALSE(a.wait_exit(2s)) << "shell A ended";

    EXPECT_EQ(run(4, "shell=b"), json::array({resolved(file)}));
    EXPECT_EQ(fake_program_calls("xdg-open"), (std::vector<std::vector<std::string>>{{file}}));
    EXPECT_EQ(b.wait_exit(kWait), 0);
}

// A folder that another user left at the name that every user's shell once shared is not in
// the way: the download goes to this user's own folder.
TEST_F(UpdaterTest, AnotherUsersFolderAtTheOldSharedNameDoesNotStopTheDownload) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a directory to another user needs root";
    const fs::path shared = tmp_dir / "orvex-update";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::owner_all);
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0) << std::strerror(errno);
    start_with({{json::array({call("orvex_update_begin", {{"filename", "orvex.deb"}}),
                              call("orvex_update_chunk", {{"data", "QUJD"}})}),
                 1}});
    EXPECT_EQ(steps.run(1)["answers"],
              json::array({resolved((download_dir() / "orvex.deb").string()), resolved(3)}));
    EXPECT_EQ(test::read_file(download_dir() / "orvex.deb"), "ABC");
    EXPECT_TRUE(fs::is_empty(shared));
}

// Refused installs launch nothing, and the shell stays.
TEST_F(UpdaterTest, AnIncompleteDownloadAndASizeMismatchAreNotInstalled) {
    fake_program("xdg-open");
    auto& shell = start_with({
        {json::array(
             {call("orvex_update_begin", {{"filename", "empty.deb"}}), call("orvex_update_install"),
              call("orvex_update_begin", {{"filename", "short.deb"}, {"total", 5}}),
              call("orvex_update_chunk", {{"data", "QUJD"}}), call("orvex_update_install"),
              call("orvex_update_begin", {{"filename", "long.deb"}, {"total", 2}}),
              call("orvex_update_chunk", {{"data", "QUJD"}}), call("orvex_update_install")}),
         2},
    });
    json done = steps.run(1);
    EXPECT_EQ(done["answers"], json::array({resolved((download_dir() / "empty.deb").string()),
                                            rejected("incomplete download"),
                                            resolved((download_dir() / "short.deb").string()),
                                            resolved(3), rejected("size mismatch"),
                                            resolved((download_dir() / "long.deb").string()),
                                            resolved(3), rejected("size mismatch")}));
    EXPECT_EQ(done["extra"], json::array({R"({"received":3,"total":5,"percent":60})",
                                          R"({"received":3,"total":2,"percent":100})"}));
    // Longer than the delay after a launch.
    EXPECT_FALSE(shell.wait_exit(2s)) << "the shell ended";
    EXPECT_TRUE(fake_program_calls("xdg-open").empty());
}

// Under a file-size limit (ulimit -f), a chunk that would pass it is refused with the system's
// text for the failed write, and the shell lives on and answers.
TEST_F(UpdaterTest, AChunkPastTheFileSizeLimitIsRefusedAndTheShellLives) {
    std::string chunk;  // 3,000 bytes
    for (int i = 0; i < 1000; ++i) chunk += "QUJD";
    auto& shell = start_with({
        {json::array({call("orvex_update_begin", {{"filename", "big.deb"}}),
                      call("orvex_update_chunk", {{"data", chunk}}),
                      call("orvex_update_chunk", {{"data", chunk}}),
                      call("orvex_window_ctl", {{"op", "front"}})}),
         0},
    });
    // The shell's own process only: its web processes are already running.
    const rlimit small{4096, 4096};
    ASSERT_EQ(::prlimit(shell.pid(), RLIMIT_FSIZE, &small, nullptr), 0) << std::strerror(errno);

    const json answers = steps.run(1)["answers"];
    ASSERT_EQ(answers.size(), 4u) << answers;
    EXPECT_EQ(answers[0].value("ok", false), true) << answers[0];
    EXPECT_EQ(answers[1], resolved(3000));
    ASSERT_EQ(answers[2].value("ok", true), false) << answers[2];
    EXPECT_NE(answers[2].value("error", "").find(std::strerror(EFBIG)), std::string::npos)
        << answers[2];
    EXPECT_EQ(answers[3], resolved(nullptr));
    EXPECT_TRUE(shell.running());
}

// A download directory that is not the shell's own: the page's calls that would write to it
// or launch from it are refused.
struct ForeignDirCase {
    const char* name;
    bool needs_root;
    // Makes the directory what it is before the shell starts.
    std::function<void(const fs::path& dir, const fs::path& elsewhere)> before;
    bool begins;  // whether begin and the first chunk go through
    // Changes it after the first step.
    std::function<void(const fs::path& dir, const fs::path& elsewhere)> between;
    json second_answers;                   // a chunk and the install
    std::vector<std::string> files_after;  // what the download directory's path leads to
};

void PrintTo(const ForeignDirCase& c, std::ostream* os) { *os << c.name; }

const std::string kNotPrivate = ": download directory is not private";
const json kNoDownload = rejected("no download in progress");

// The directory that a link points to holds a file of the installer's name, complete as far
// as the shell's record goes; it must stay as it is.
void elsewhere_with_installer(const fs::path& elsewhere) {
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    test::write_file(elsewhere / "orvex.deb", "XYZ");
    fs::permissions(elsewhere / "orvex.deb", fs::perms::owner_read | fs::perms::owner_write);
}

class ForeignDownloadDirTest : public UpdaterTest,
                               public ::testing::WithParamInterface<ForeignDirCase> {};

TEST_P(ForeignDownloadDirTest, IsRefusedAndNothingIsWrittenOrLaunched) {
    const auto& c = GetParam();
    if (c.needs_root && ::geteuid() != 0)
        GTEST_SKIP() << "giving a directory to another user needs root; this row is not run";
    fake_program("xdg-open");
    const fs::path elsewhere = root / "elsewhere";
    elsewhere_with_installer(elsewhere);
    if (c.before) c.before(download_dir(), elsewhere);

    start_with({
        {json::array({call("orvex_update_begin", {{"filename", "orvex.deb"}, {"total", 3}}),
                      call("orvex_update_chunk", {{"data", "QUJD"}})}),
         0},
        {json::array(
             {call("orvex_update_chunk", {{"data", "QUJD"}}), call("orvex_update_install")}),
         0},
    });
    const json first =
        c.begins ? json::array({resolved((download_dir() / "orvex.deb").string()), resolved(3)})
                 : json::array({rejected("orvex_update_begin" + kNotPrivate), kNoDownload});
    EXPECT_EQ(steps.run(1)["answers"], first);
    if (c.between) c.between(download_dir(), elsewhere);
    EXPECT_EQ(steps.run(2)["answers"], c.second_answers);

    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(download_dir()))
        files.push_back(e.path().filename());
    EXPECT_EQ(files, c.files_after);
    EXPECT_EQ(test::read_file(elsewhere / "orvex.deb"), "XYZ");
    EXPECT_TRUE(fake_program_calls("xdg-open").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ForeignDownloadDirTest,
    ::testing::Values(ForeignDirCase{"another_users",
                                     true,
                                     [](const fs::path& dir, const fs::path&) {
                                         fs::create_directories(dir);
                                         fs::permissions(dir, fs::perms::owner_all);
                                         ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0)
                                             << std::strerror(errno);
                                     },
                                     false,
                                     {},
                                     json::array({kNoDownload, kNoDownload}),
                                     {}},
                      ForeignDirCase{"a_link",
                                     false,
                                     [](const fs::path& dir, const fs::path& elsewhere) {
                                         fs::create_directory_symlink(elsewhere, dir);
                                     },
                                     false,
                                     {},
                                     json::array({kNoDownload, kNoDownload}),
                                     {"orvex.deb"}},
                      // The shell's own directory while the download runs, then moved away and a
                      // link put in its place.
                      ForeignDirCase{"a_link_put_in_its_place",
                                     false,
                                     {},
                                     true,
                                     [](const fs::path& dir, const fs::path& elsewhere) {
                                         fs::rename(dir, dir.parent_path() / "moved-away");
                                         fs::create_directory_symlink(elsewhere, dir);
                                     },
                                     json::array({rejected("orvex_update_chunk" + kNotPrivate),
                                                  rejected("orvex_update_install" + kNotPrivate)}),
                                     {"orvex.deb"}}),
    [](const ::testing::TestParamInfo<ForeignDirCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace orvex::e2e
