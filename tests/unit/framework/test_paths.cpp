// Path text as the "path" plugin answers it, and the XDG base directories it resolves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/base_dirs.hpp"
#include "base/path_text.hpp"
#include "test_env.hpp"

namespace {

namespace pt = fw::path_text;

// Checks the path functions that work on text alone, then the lookup of base directories. The text
// tests compare results for given strings, with the working directory passed in as an argument.
// The directory tests fill a map that stands for the environment, ask for a directory through a
// reader over that map, and compare the path or the error text. User folders also depend on a
// user-dirs.dirs file, which one test writes between two lookups.
TEST(PathText, Table) {
    struct Case {
        const char* in;
        const char* normalize;
        const char* dirname;
        const char* basename;
        const char* extname;
    };
    // Only normalize tidies the path; dirname and basename cut the text as given, so "/a//b/./c/"
    // has the dirname "/a//b/." and the basename "c". In "a/b/../../.." two steps up cancel "a/b"
    // and the third stays as "..", whereas "/../x" cannot climb above the root and gives "/x". A
    // leading dot starts a name, not an extension.
    const Case cases[] = {
        {"", ".", ".", "", ""},
        {"/", "/", "/", "", ""},
        {"a", "a", ".", "a", ""},
        {"/a/b/c.txt", "/a/b/c.txt", "/a/b", "c.txt", ".txt"},
        {"/a//b/./c/", "/a/b/c/", "/a//b/.", "c", ""},
        {"a/b/../../..", "..", "a/b/../..", "..", ""},
        {"/../x", "/x", "/..", "x", ""},
        {"./x/", "x/", ".", "x", ""},
        {"dir/.profile", "dir/.profile", "dir", ".profile", ""},
        {"archive.tar.gz", "archive.tar.gz", ".", "archive.tar.gz", ".gz"},
        {"name.", "name.", ".", "name.", "."},
        {"//a", "/a", "/", "a", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(pt::normalize(c.in), c.normalize);
        EXPECT_EQ(pt::dirname(c.in), c.dirname);
        EXPECT_EQ(pt::basename(c.in), c.basename);
        EXPECT_EQ(pt::extname(c.in), c.extname);
    }
    EXPECT_EQ(pt::basename("/a/b.html", ".html"), "b");
    EXPECT_EQ(pt::basename("/a/.html", ".html"), ".html");  // nothing would be left
    EXPECT_TRUE(pt::is_absolute("/x"));
    EXPECT_FALSE(pt::is_absolute("x/y"));
}

TEST(PathText, JoinAndResolve) {
    EXPECT_EQ(pt::join({}), ".");
    EXPECT_EQ(pt::join({"", ""}), ".");
    // Empty parts are skipped and the joined text is normalized, so "a" and "../b" cancel down to
    // "b".
    EXPECT_EQ(pt::join({"/home/u", "a", "../b", ""}), "/home/u/b");
    // A later part with a leading slash does not restart a join; in resolve, below, it does.
    EXPECT_EQ(pt::join({"a", "/b"}), "a/b");
    EXPECT_EQ(pt::resolve({"a", "b/"}, "/work"), "/work/a/b");
    // The last absolute part wins: "/y" discards both "/x" and the working directory, and "z" is
    // added to it.
    EXPECT_EQ(pt::resolve({"/x", "/y", "z"}, "/work"), "/y/z");
    EXPECT_EQ(pt::resolve({}, "/work"), "/work");
    EXPECT_EQ(pt::resolve({"/.."}, "/work"), "/");
}

class BaseDirs : public orvex::test::IsolatedTest {
protected:
    std::map<std::string, std::string> vars;
    // Looks names up in the map, not in the process environment. An absent name gives nullopt,
    // which is different from a variable set to an empty text.
    fw::EnvReader env() {
        return [this](const char* name) -> std::optional<std::string> {
            auto it = vars.find(name);
            if (it == vars.end()) return std::nullopt;
            return it->second;
        };
    }
    // Folds a path or an error into one string, so that both can be compared the same way.
    std::string dir(fw::BaseDirectory d, const char* id = "io.example.app") {
        auto r = fw::resolve_base_directory(d, id, env());
        return r ? *r : "error: " + r.error();
    }
};

TEST_F(BaseDirs, FollowTheVariablesAndFallBackBelowHome) {
    using D = fw::BaseDirectory;
    vars = {{"HOME", "/home/u"}};
    EXPECT_EQ(dir(D::home), "/home/u");
    EXPECT_EQ(dir(D::config), "/home/u/.config");
    EXPECT_EQ(dir(D::data), "/home/u/.local/share");
    EXPECT_EQ(dir(D::cache), "/home/u/.cache");
    EXPECT_EQ(dir(D::app_config), "/home/u/.config/io.example.app");
    // Logs go below the state directory, with the identifier before "logs".
    EXPECT_EQ(dir(D::app_log), "/home/u/.local/state/io.example.app/logs");
    EXPECT_EQ(dir(D::font), "/home/u/.local/share/fonts");
    EXPECT_EQ(dir(D::temp), "/tmp");
    // The runtime directory has no fallback below home: without its variable it is an error.
    EXPECT_EQ(dir(D::runtime),
              "error: the runtime directory is not known: XDG_RUNTIME_DIR is not set");
    // An empty identifier is refused; otherwise the path would be the shared data directory
    // itself.
    EXPECT_EQ(dir(D::app_data, ""), "error: the application has no identifier");

    // Set variables win; relative ones are ignored, as the rules say.
    vars["XDG_CONFIG_HOME"] = "/etc-like/cfg/";
    vars["XDG_DATA_HOME"] = "relative/share";
    vars["XDG_RUNTIME_DIR"] = "/run/user/7";
    vars["TMPDIR"] = "/var/tmp";
    // The trailing slash of the variable is dropped.
    EXPECT_EQ(dir(D::config), "/etc-like/cfg");
    EXPECT_EQ(dir(D::app_data), "/home/u/.local/share/io.example.app");
    EXPECT_EQ(dir(D::runtime), "/run/user/7");
    EXPECT_EQ(dir(D::temp), "/var/tmp");

    // Without HOME and the XDG variables there is nothing to build the path from, so the lookup
    // fails.
    vars = {};
    EXPECT_EQ(dir(D::config),
              "error: the home directory is not known: HOME is not set to an absolute path");
}

TEST_F(BaseDirs, UserFoldersComeFromUserDirsDirs) {
    using D = fw::BaseDirectory;
    vars = {{"HOME", home.string()}, {"XDG_CONFIG_HOME", (root / "cfg").string()}};
    EXPECT_EQ(dir(D::desktop), home.string() + "/Desktop");  // the one default
    EXPECT_EQ(dir(D::download),
              "error: no download directory is configured (XDG_DOWNLOAD_DIR in user-dirs.dirs)");

    std::filesystem::create_directories(root / "cfg");
    // The stream is a temporary, closed at the end of this statement, so the whole text is in the
    // file before the next lookup. That lookup must read the file afresh, since the earlier ones
    // ran without it.
    std::ofstream(root / "cfg" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                   << "XDG_DOWNLOAD_DIR=\"$HOME/Down loads\"\n"
                                                   << "XDG_MUSIC_DIR=\"/srv/music\"\n"
                                                   << "XDG_VIDEOS_DIR=relative\n"
                                                   << "XDG_DESKTOP_DIR=\"$HOME/\"\n";
    EXPECT_EQ(dir(D::download), home.string() + "/Down loads");
    EXPECT_EQ(dir(D::audio), "/srv/music");
    // An entry in the file replaces the Desktop default, and here its trailing slash is kept.
    EXPECT_EQ(dir(D::desktop), home.string() + "/");
    // The relative entry is ignored, which leaves the same error as having no entry.
    EXPECT_EQ(dir(D::video),
              "error: no videos directory is configured (XDG_VIDEOS_DIR in user-dirs.dirs)");
}

TEST(BaseDirNames, RoundTrip) {
    EXPECT_EQ(fw::base_directory_named("app_config"), fw::BaseDirectory::app_config);
    // The text names and the enumerators differ where the name is a C++ keyword: "public" is
    // public_share and "template" is template_.
    EXPECT_EQ(fw::base_directory_named("public"), fw::BaseDirectory::public_share);
    // Names are case-sensitive, and an unknown one gives an empty result.
    EXPECT_FALSE(fw::base_directory_named("Home"));
    EXPECT_EQ(fw::base_directory_name(fw::BaseDirectory::template_), "template");
}

}  // namespace
