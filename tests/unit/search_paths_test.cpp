#include "config/search_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config_fixture.hpp"
#include "platform/platform.hpp"

namespace quorv::test {
namespace {

using SearchPaths = ConfigTest;

std::vector<std::string> dirs_of(const SearchPath& path) { return listed_directories(path); }

TEST_F(SearchPaths, ExpandsEmptyElementsAndReferences) {
    set_env("QV_SET", "/set");
    unset_env("QV_UNSET");
    struct Case {
        const char* value;
        const char* expected;
    };
    // Emptiness is judged on the text as written, before references are replaced. "$(QV_UNSET);/b"
    // starts with a reference, so its first element is not empty: the variable vanishes, the ';'
    // stays, and P1;P2 is not inserted.
    const Case cases[] = {
        {";/a", "P1;P2;/a"},          // leading ';' appends to the previous path
        {"/a;", "/a;P1;P2"},          // trailing ';' puts the new one first
        {"/a;;/b", "/a;P1;P2;/b"},    // doubled ';' inserts it in the middle
        {"", "P1;P2"},
        {"/a;/b", "/a;/b"},           // no empty element: replaced
        {"$(QV_SET)/x", "/set/x"},
        {"/a$(QV_UNSET)b", "/ab"},    // an unset reference disappears
        {"$(QV_UNSET);/b", ";/b"},    // an element made by a reference is not empty
        {"cost$5;$x", "cost$5;$x"},   // '$' without '(' is copied
        {"/a$(QV_SET", "/a"},         // a reference without ')' ends the value
        {" /a ; ", " /a ; "},         // blanks belong to the elements
    };
    for (const Case& c : cases) EXPECT_STREQ(expand_path(c.value, "P1;P2"), c.expected) << c.value;
}

// ':' is turned into ';', and "//" at the end of an element into "!!", the mark that vd_path_setup
// understands. In "/a///:" the last two slashes become the mark, which leaves "/a/!!", and the
// empty element after ':' brings in P1;P2.
TEST_F(SearchPaths, UnixSeparatorsAndSubtreeMarks) {
    set_env("QV_SET", "/set");
    struct Case {
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {":/a", "P1;P2;/a"},            // an empty element keeps its meaning with ':'
        {"/a:", "/a;P1;P2"},
        {"/a::/b", "/a;P1;P2;/b"},
        {"/a;:/b", "/a;P1;P2;/b"},      // the two separators mix
        {"/a:/b//", "/a;/b!!"},         // a trailing "//" is the whole tree
        {"/a//;/b", "/a!!;/b"},
        {"/a///:", "/a/!!;P1;P2"},
        {"$(QV_SET)//", "/set!!"},      // also behind a reference
        {"//", "!!"},
        {"/a//b:/c/", "/a//b;/c/"},     // only a trailing "//" counts
        {"/a!!:/b!", "/a!!;/b!"},
    };
    for (const Case& c : cases) EXPECT_STREQ(expand_path(c.value, "P1;P2"), c.expected) << c.value;
}

TEST_F(SearchPaths, UnixFormInTheEnvironmentListsTheTree) {
    TempDir t;
    const std::string r = t.path();
    for (const char* d : {"/a", "/b/x/deep", "/b/y"}) make_dirs(r + d);
    paths.tfmpath = "/config";
    // With r as the temporary directory this expands to r/a;r/b!!;/config, because the closing ':'
    // leaves an empty element that takes the tfmpath set above. The tree below b is then listed
    // level by level, so b/y precedes b/x/deep.
    set_env("TEXFONTS", (r + "/a:" + r + "/b//:").c_str());
    set_env("TEXPKS", (":" + r + "/pk/%f.%p").c_str());
    setup_paths(1);
    EXPECT_EQ(dirs_of(paths.tfm), (std::vector<std::string>{r + "/a/", r + "/b/", r + "/b/x/", r + "/b/y/",
                                                           r + "/b/x/deep/", "/config/"}));
    EXPECT_EQ(paths.pkpath, std::string(texfonts_root()) + "/pixel.lj/%ddpi/%f.%p;" + r + "/pk/%f.%p");
}

TEST_F(SearchPaths, NullValueKeepsThePreviousString) {
    const char* previous = "/keep";
    // EXPECT_EQ on two char pointers compares addresses: a null value or an unset variable must
    // give back `previous` itself, so the result lives no longer than that string.
    EXPECT_EQ(expand_path(nullptr, previous), previous);
    EXPECT_EQ(env_path("QV_NOT_SET_EVER", previous), previous);
    set_env("QV_PATH", ";/more");
    EXPECT_STREQ(env_path("QV_PATH", previous), "/keep;/more");
}

TEST_F(SearchPaths, ElementsAreTrimmedAndEndInASeparator) {
    SearchPath sp;
    // This step splits at ';' alone, trims blanks and tabs, and drops elements that end up empty.
    // A '/' is added unless the element already ends in '/', '\' or ':', so "c:" stays as it is
    // while " /no/such/dir\t" becomes "/no/such/dir/". The directory need not exist.
    ASSERT_TRUE(vd_path_setup(sp, " /no/such/dir\t;;c:;/x/;\\y\\; ", subdirectory_markers));
    EXPECT_EQ(dirs_of(sp), (std::vector<std::string>{"/no/such/dir/", "c:", "/x/", "\\y\\"}));
}

TEST_F(SearchPaths, MarkersNeedTheFlag) {
    SearchPath sp;
    ASSERT_TRUE(vd_path_setup(sp, "/no/dir!", 0));
    EXPECT_EQ(dirs_of(sp), (std::vector<std::string>{"/no/dir!/"}));
    // Reusing sp shows that a setup replaces the list left by the one before; an empty text
    // succeeds and leaves no directories.
    ASSERT_TRUE(vd_path_setup(sp, "", subdirectory_markers));
    EXPECT_TRUE(sp.dirs.empty());
}

TEST_F(SearchPaths, OneLevelAndWholeSubtree) {
    TempDir t;
    std::string r = t.path();
    // b is created before a, so the sorted order expected below cannot simply be the order of
    // creation.
    for (const char* d : {"/b/y", "/a/x/deep"}) make_dirs(r + d);
    write_file(r + "/a/file.tfm", "not a directory");
    SearchPath sp;
    ASSERT_TRUE(vd_path_setup(sp, (r + "!").c_str(), subdirectory_markers));
    EXPECT_EQ(dirs_of(sp), (std::vector<std::string>{r + "/", r + "/a/", r + "/b/"}));
    ASSERT_TRUE(vd_path_setup(sp, (r + "!!").c_str(), subdirectory_markers));
    // Each level's entries come before the levels below them, in sorted order.
    EXPECT_EQ(dirs_of(sp), (std::vector<std::string>{r + "/", r + "/a/", r + "/b/", r + "/a/x/",
                                                     r + "/a/x/deep/", r + "/b/y/"}));
}

// A directory that an earlier element already named still has its whole
// subtree listed under a later "!!" element.
TEST_F(SearchPaths, EarlierElementsDoNotHideDirectoriesBelowALaterSubtree) {
    TempDir tmp;
    std::string r = tmp.path();
    for (const char* d : {"/x/y/c", "/x/z", "/x/a/deep"}) make_dirs(r + d);
    struct Case {
        std::string path;
        std::vector<std::string> expected;
    };
    // Duplicates between elements are kept: in the first case /x/y/ is listed for its own element
    // and again inside the subtree. /x/y/c/ turns up only if the walk goes down into /x/y/ that
    // second time.
    const Case cases[] = {
        {r + "/x/y;" + r + "/x!!",
         {r + "/x/y/", r + "/x/", r + "/x/a/", r + "/x/y/", r + "/x/z/", r + "/x/a/deep/", r + "/x/y/c/"}},
        {r + "/x!;" + r + "/x!!",
         {r + "/x/", r + "/x/a/", r + "/x/y/", r + "/x/z/",
          r + "/x/", r + "/x/a/", r + "/x/y/", r + "/x/z/", r + "/x/a/deep/", r + "/x/y/c/"}},
    };
    for (const Case& c : cases) {
        SearchPath sp;
        EXPECT_TRUE(vd_path_setup(sp, c.path.c_str(), subdirectory_markers));
        EXPECT_EQ(dirs_of(sp), c.expected) << c.path;
    }
}

TEST_F(SearchPaths, SymbolicLinkLoopIsListedOnce) {
    TempDir t;
    std::string r = t.path();
    make_dirs(r + "/a");
    std::filesystem::create_directory_symlink(r, r + "/a/loop");  // back up to the root
    std::filesystem::create_directory_symlink(r + "/a", r + "/b");  // a second name for a
    SearchPath sp;
    // Within one subtree a directory is listed once, whatever names lead to it. a/loop resolves to
    // the root and b to a, both listed already, so neither is added or entered; following the loop
    // would never end. a sorts before b, so its name is the one that stays.
    ASSERT_TRUE(vd_path_setup(sp, (r + "!!").c_str(), subdirectory_markers));
    EXPECT_EQ(dirs_of(sp), (std::vector<std::string>{r + "/", r + "/a/"}));
}

// These texts are in place before the environment is applied. One '!' asks for the directory and
// the level below it; the pk path carries name patterns instead of a mark.
TEST_F(SearchPaths, DefaultsHangFromTheBuildRoots) {
    const std::string v = vrenk_root(), t = texfonts_root();
    EXPECT_EQ(paths.tfmpath, v + "/tfm!");
    EXPECT_EQ(paths.headerpath, v + "/data/quorv");
    EXPECT_EQ(paths.pkpath, t + "/pixel.lj/%ddpi/%f.%p");
    EXPECT_EQ(paths.vfpath, t + "/vf!");
    EXPECT_EQ(paths.figpath, v + "/data/quorv;" + v + "/texinput!");
    EXPECT_STREQ(paths.pictpath, ".");
    EXPECT_EQ(paths.flipath, t);
    EXPECT_STREQ(paths.fli_names, "px_core;px_rest");
}

TEST_F(SearchPaths, RootsFollowTheProgramUnlessFixedAtBuildTime) {
#ifdef QUORV_VRENK_ROOT
    EXPECT_STREQ(vrenk_root(), QUORV_VRENK_ROOT);
#else
    // This test program lives in <build>/tests: its data would be in <build>/share/vrenk.
    std::string dir = platform::executable_directory();
    // An empty directory would make "/share/vrenk" the expected root, so the test stops here in
    // that case. For "/w/build/tests" the next line expects "/w/build/share/vrenk".
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(vrenk_root(), dir.substr(0, dir.rfind('/')) + "/share/vrenk");
#endif
#ifdef QUORV_TEXFONTS_ROOT
    EXPECT_STREQ(texfonts_root(), QUORV_TEXFONTS_ROOT);
#else
    EXPECT_EQ(texfonts_root(), std::string(vrenk_root()) + "/texfonts");
#endif
    // Made once: the same pattern gives the same text.
    EXPECT_EQ(rooted_path("@V/x;@T/y"), rooted_path("@V/x;@T/y"));
    EXPECT_EQ(rooted_path("@V/x;@T/y"), std::string(vrenk_root()) + "/x;" + texfonts_root() + "/y");
}

TEST_F(SearchPaths, PhaseZeroConfigurationPath) {
    const std::string v = vrenk_root();
    setup_paths(0);
    EXPECT_EQ(paths.configpath, v + "/data/quorv");
    EXPECT_EQ(dirs_of(paths.config), (std::vector<std::string>{v + "/data/quorv/"}));

    // The variables stay set for the rest of the test: VRENKDIR moves the base, and TEXCONFIG is
    // then expanded against the moved path, so its leading ';' keeps /opt/vrenk/data/quorv in
    // front.
    set_env("VRENKDIR", "/opt/vrenk");
    setup_paths(0);
    EXPECT_STREQ(paths.configpath, "/opt/vrenk/data/quorv");

    set_env("TEXCONFIG", ";/mine");
    debug_flags = D_PATHS;
    CapturedDiag diag_text;
    setup_paths(0);
    EXPECT_STREQ(paths.configpath, "/opt/vrenk/data/quorv;/mine");
    EXPECT_EQ(diag_text.text(), "\n!! configpath replaced by TEXCONFIG.\n");
}

TEST_F(SearchPaths, PhaseOneTakesTheEnvironmentLast) {
    // Stands for a value set by a configuration file; ";/env" is added behind it. "/vf/only" has
    // no empty element and so drops the default, while "/p1;" goes ahead of it.
    paths.tfmpath = "/from/config";
    set_env("TEXFONTS", ";/env");
    set_env("VFFONTS", "/vf/only");
    set_env("TEXPICTS", "/p1;");
    set_env("TEXINPUTS", "/figs");
    set_env("QUORVHEADERS", "/hdr");
    setup_paths(1);
    EXPECT_STREQ(paths.tfmpath, "/from/config;/env");
    EXPECT_EQ(dirs_of(paths.tfm), (std::vector<std::string>{"/from/config/", "/env/"}));
    EXPECT_STREQ(paths.vfpath, "/vf/only");
    EXPECT_STREQ(paths.pictpath, "/p1;.");
    EXPECT_EQ(dirs_of(paths.pict), (std::vector<std::string>{"/p1/", "./"}));
    EXPECT_EQ(dirs_of(paths.fig), (std::vector<std::string>{"/figs/"}));
    EXPECT_EQ(dirs_of(paths.header), (std::vector<std::string>{"/hdr/"}));
}

TEST_F(SearchPaths, PhaseOneDebugMessages) {
    debug_flags = D_PATHS;
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        std::string message;
        const char* pkpath;
    };
    // TEXPKS wins over TEXPACKED, and TEXPACKED over PKFONTS; just the winner is reported. The
    // PKFONTS message has a single '!' and no blank, unlike the rest. A null pkpath means that the
    // path is not checked.
    const Case cases[] = {
        {{{"PKFONTS", "/pkf"}}, "\n!pkpath replaced by PKFONTS.\n", "/pkf"},
        {{{"TEXPACKED", "/tp"}, {"PKFONTS", "/pkf"}}, "\n!! pkpath replaced by TEXPACKED.\n", "/tp"},
        {{{"TEXPKS", "/tk"}, {"TEXPACKED", "/tp"}}, "\n!! pkpath replaced by TEXPKS.\n", "/tk"},
        {{{"VFFONTS", "/v"}}, "\n!! vfpath replaced by VFFONTS.\n", nullptr},
        {{{"TEXPICTS", "/p"}}, "\n!! pictpath replaced by TEXPICTS.\n", nullptr},
        {{{"TEXINPUTS", "/i"}}, "\n!! figpath replaced by TEXINPUTS.\n", nullptr},
        {{{"QUORVHEADERS", "/h"}}, "\n!! headerpath replaced by QUORVHEADERS.\n", nullptr},
        // The TFM message is keyed to FONTPATH, not to the variable it reads.
        {{{"TEXFONTS", "/t"}}, "", nullptr},
        {{{"FONTPATH", "/f"}}, "\n!! tfmpath replaced by FONTPATH.\n", nullptr},
    };
    for (const Case& c : cases) {
        // Paths and variables outlive a case, so both are put back first. Otherwise TEXPKS from
        // the third case would add its pkpath message to those that follow.
        paths = PathSettings{};
        for (const char* v : {"PKFONTS", "TEXPACKED", "TEXPKS", "VFFONTS", "TEXPICTS", "TEXINPUTS",
                              "QUORVHEADERS", "TEXFONTS", "FONTPATH"})
            unset_env(v);
        for (auto [name, value] : c.env) set_env(name, value);
        CapturedDiag diag_text;
        setup_paths(1);
        EXPECT_EQ(diag_text.text(), c.message);
        if (c.pkpath) {
            EXPECT_STREQ(paths.pkpath, c.pkpath);
        }
    }
}

TEST_F(SearchPaths, PathDumpFormat) {
    paths.pkpath = "/pk/%f.%p";
    paths.tfmpath = "/t1;/t2";
    vd_path_setup(paths.tfm, paths.tfmpath, subdirectory_markers);
    paths.figpath = "/f";
    vd_path_setup(paths.fig, paths.figpath, subdirectory_markers);
    paths.vfpath = "";
    paths.configpath = "/c";
    vd_path_setup(paths.config, paths.configpath, subdirectory_markers);
    paths.headerpath = "/h";
    vd_path_setup(paths.header, paths.headerpath, subdirectory_markers);
    paths.flipath = "/fl";
    paths.fli_names = "lib";
    vd_path_setup(paths.fli, paths.flipath, subdirectory_markers);
    CapturedDiag diag_text;
    dump_paths("paper.dvi", "paper.ps", 123456);
    EXPECT_EQ(diag_text.text(),
              "input file paper.dvi output file paper.ps swmem 123456\n"
              "\npk path /pk/%f.%p\n"
              "\ntfm path /t1;/t2\n- directories:\n   /t1/\n   /t2/\n"
              "\nfig path /f\n- directories:\n   /f/\n"
              "\nvf path \n- directories:\n"
              "\nconfig path /c\n- directories:\n   /c/\n"
              "\nheader path /h\n- directories:\n   /h/\n"
              "\nfli path /fl\nfli names lib\n- directories:\n   /fl/\n");
}

}  // namespace
}  // namespace quorv::test
