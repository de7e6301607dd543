#include "config/file_database.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config_fixture.hpp"
#include "platform/platform.hpp"
#include "support/tds_tree.hpp"

namespace quorv::test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

Names lookup(const std::string& text, const char* name) {
    FlatIndex index;
    std::string why;
    EXPECT_TRUE(read_ls_r(text.data(), text.size(), index, why)) << why;
    return index_lookup(index.bytes.data(), index.bytes.size(), name);
}

TEST(FileDatabase, ReadsTheBlocksOfADatabase) {
    const std::string text =
        "% ls-R -- file-name database\n"
        "early.tfm\n"                   // names before any directory line belong to the root
        "./:\nfonts\ntop.tfm\n\n"
        "./fonts:\ntfm\n\n"
        "./fonts/tfm:\ncmr10.tfm\nx\n\n"
        "./fonts/tfm/x:\ncmr10.tfm\n.\n..\n\n"
        "/abs/dir/:\nabs.tfm\n\n"      // an absolute directory
        "./fonts/tfm:\nagain.tfm\n";    // a directory listed twice keeps both blocks
    struct Case {
        const char* name;
        Names dirs;
    };
    const Case cases[] = {
        {"cmr10.tfm", {"fonts/tfm/", "fonts/tfm/x/"}},
        {"top.tfm", {""}},
        {"early.tfm", {""}},
        {"abs.tfm", {"/abs/dir/"}},
        {"tfm", {"fonts/"}},            // names of directories are listed too
        {"again.tfm", {"fonts/tfm/"}},
        {".", {}},
        {"missing.tfm", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(lookup(text, c.name), c.dirs) << c.name;
    EXPECT_EQ(lookup("% c\n.:\na\n\n./b:\nc\n", "c"), Names{"b/"});  // the form of "ls -R ."
    EXPECT_EQ(lookup("% only the comment\n", "a"), Names{});
}

TEST(FileDatabase, DamagedDatabasesAreRefusedWithAReason) {
    struct Case {
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"", "empty"},
        {"./:\na\n", "no comment line"},
        {"% c\n./:\na", "cut short"},
        {"% c\n./:\na\n\nfonts\nb\n", "a directory line without a colon in line 5"},
        {"% c\n./:\nsub/dir\n", "a directory line without a colon in line 3"},
        {"% c\n./:\na\x01" "b\n", "a control character in line 3"},
        {"% c\n./:\nna\rme\n", "a control character"},
        {"% c\n./:\n" + std::string(5000, 'x') + "\n", "a line too long in line 3"},
    };
    std::string many_directories = "% c\n", many_names = "% c\n./:\n";
    for (int i = 0; i <= 1000000; ++i) many_directories += "./d:\n";
    for (int i = 0; i <= 8000000; ++i) many_names += "n\n";
    for (const Case& c : cases) {
        FlatIndex index;
        std::string why;
        EXPECT_FALSE(read_ls_r(c.text.data(), c.text.size(), index, why)) << c.text.substr(0, 40);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // Far more directories or names than a whole distribution has.
    for (const auto& [text, what] : {std::pair{&many_directories, "too many directories"}, {&many_names, "too many names"}}) {
        FlatIndex index;
        std::string why;
        EXPECT_FALSE(read_ls_r(text->data(), text->size(), index, why));
        EXPECT_NE(why.find(what), std::string::npos) << why;
    }
}

// A database cut short anywhere is either read whole up to the cut (when the
// cut falls behind a line end) or refused; never more.
TEST(FileDatabase, EveryCutOfADatabaseIsReadOrRefused) {
    const std::string text = "% ls-R\n./:\nfonts\n\n./fonts:\ntfm\n\n./fonts/tfm:\ncmr10.tfm\ncmbx12.tfm\n";
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        FlatIndex index;
        std::string why;
        bool read = read_ls_r(text.data(), cut, index, why);
        EXPECT_EQ(read, cut > 0 && text[cut - 1] == '\n') << cut;
        if (!read) continue;
        Names found = index_lookup(index.bytes.data(), index.bytes.size(), "cmbx12.tfm");
        EXPECT_EQ(found.size(), cut == text.size() ? 1u : 0u) << cut;
        // A cached index cut short finds nothing and reads nothing outside it.
        for (size_t part = 0; part < index.bytes.size(); part += 7)
            EXPECT_TRUE(index_lookup(index.bytes.data(), part, "cmr10.tfm").empty());
    }
}

// The quick look over a whole database and the reading line by line accept
// the same texts and give the same index, whatever byte of a database is
// changed or left out, and for lines just short enough or just too long at
// every alignment.
TEST(FileDatabase, QuickLookAgreesWithReadingLineByLine) {
    // The second has a line ending in a colon that is no directory's.
    const std::string bases[] = {"% ls-R\nearly\n./:\nfonts\n\n\n./fonts/tfm/:\na.tfm\n.\n..\n\n/abs/d:\nb\n\n./x:\n\n",
                                 "% ls-R\n./:\nodd:\n\n.:\nc\n./x:\nd\n"};
    auto agree = [](const std::string& text) {
        FlatIndex quick, slow;
        std::string why_quick, why_slow;
        bool read_quick = read_ls_r(text.data(), text.size(), quick, why_quick);
        bool read_slow = read_ls_r(text.data(), text.size(), slow, why_slow, true);
        EXPECT_EQ(read_quick, read_slow) << text;
        EXPECT_EQ(why_quick, why_slow) << text;
        EXPECT_EQ(quick.bytes, slow.bytes) << text;
    };
    for (const std::string& base : bases) {
        for (size_t i = 0; i < base.size(); ++i) {
            agree(base.substr(0, i) + base.substr(i + 1));
            for (char c : {'\n', '/', ':', '.', 'n', '\x01', '\x7f'}) {
                std::string text = base;
                text[i] = c;
                agree(text);
            }
        }
    }
    for (size_t pad = 0; pad < 70; ++pad)
        for (size_t n : {4000, 4096, 4097}) agree("% c\n" + std::string(pad, 'p') + "\n./:\n" + std::string(n, 'n') + "\n");
}

class FileDatabaseTree : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        unset_env("XDG_CACHE_HOME");
    }
    TempDir tmp;
    TdsTree tree{tmp.file("texmf")};
    std::string tfm_root() const { return tree.file("fonts/tfm/"); }
    Names found(const char* name) { return subtree_lookup(tfm_root(), whole_subtree, name); }
    std::string first(const char* name) {
        SearchPath sp;
        vd_path_setup(sp, (tree.file("fonts/tfm") + "!!").c_str(), subdirectory_markers);
        char result[2000];
        return find_in_path(result, sizeof result, sp, name, 0) ? result : "";
    }
    // A few TFM files below fonts/tfm among filler, and the tree's database.
    void lay_out_tfm_files() {
        tree.put("fonts/tfm/b/x.tfm", "b");
        tree.put("fonts/tfm/a/deep/x.tfm", "deep");
        tree.put("fonts/tfm/a/deep/y.tfm", "y");
        tree.put("fonts/tfm/c/gone.tfm", "gone");
        tree.put("fonts/tfm/c/z.tfm", "z");
        tree.add_filler(40, 5);
        ASSERT_TRUE(tree.write_database());
    }
};

// With a database, only the files it lists are found, in the directories
// that still hold them, and a name found twice comes from the directory a
// walk would reach first.
TEST_F(FileDatabaseTree, LookupsGoThroughTheDatabase) {
    lay_out_tfm_files();
    tree.put("fonts/tfm/a/late.tfm", "not listed");
    fs::remove(tree.file("fonts/tfm/c/gone.tfm"));
    tree.put("fonts/tfm/a/z.tfm", "listed nowhere");

    size_t listed = platform::directories_listed();
    EXPECT_EQ(found("x.tfm"), (Names{tfm_root() + "b/", tfm_root() + "a/deep/"}));
    EXPECT_EQ(first("x.tfm"), tfm_root() + "b/x.tfm");
    EXPECT_EQ(first("late.tfm"), "");   // on disk, but the database does not list it
    EXPECT_EQ(first("gone.tfm"), "");   // listed, but no longer there
    EXPECT_EQ(first("z.tfm"), tfm_root() + "c/z.tfm");
    EXPECT_EQ(first("filler0x1.tfm"), tfm_root() + "supplier0/face0/filler0x1.tfm");
    EXPECT_EQ(subtree_lookup(tree.file("fonts/type1"), whole_subtree, "filler1x0.pfb"),
              Names{tree.file("fonts/type1/supplier0/face0/")});
    EXPECT_EQ(platform::directories_listed(), listed);  // no directory was read

    // Without the database the tree is walked, and the same names are found
    // where they are, in the same order.
    fs::remove(tree.file("ls-R"));
    reset_file_database();
    EXPECT_EQ(found("x.tfm"), (Names{tfm_root() + "b/", tfm_root() + "a/deep/"}));
    EXPECT_EQ(first("late.tfm"), tfm_root() + "a/late.tfm");
    EXPECT_EQ(first("z.tfm"), tfm_root() + "a/z.tfm");
}

// Without a cache, a subtree's first lookups search the database's text
// and later ones go through an index of the subtree's names: both find the
// same directories, and neither finds what is no name in the database.
TEST_F(FileDatabaseTree, SearchedAndIndexedLookupsAgree) {
    lay_out_tfm_files();
    const std::vector<std::pair<const char*, Names>> cases = {
        {"x.tfm", {tfm_root() + "b/", tfm_root() + "a/deep/"}},
        {"y.tfm", {tfm_root() + "a/deep/"}},
        {"deep", {tfm_root() + "a/"}},  // a directory's name is listed in its parent
        {"filler0x1.tfm", {tfm_root() + "supplier0/face0/"}},
        {"filler1x0.pfb", {}},  // in another subtree of the tree
        {"missing.tfm", {}},
        {".", {}},
        {"..", {}},
        {"", {}},
        {"./fonts/tfm/c:", {}},  // a directory line
        {"z.tfm", {tfm_root() + "c/"}},
        {"y.tfm\nx.tfm", {}},
    };
    for (int round = 0; round < 3; ++round)
        for (const auto& [name, dirs] : cases) EXPECT_EQ(found(name), dirs) << name << " in round " << round;
}

TEST_F(FileDatabaseTree, TreeWithoutADatabaseIsWalkedOnce) {
    tree.add_filler(70, 3);
    tree.put("fonts/tfm/public/cm/cmr10.tfm", "cmr10");
    size_t directories = 0;
    for (auto it = fs::recursive_directory_iterator(tfm_root()); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_directory()) ++directories;
    size_t before = platform::directories_listed();
    EXPECT_EQ(first("cmr10.tfm"), tfm_root() + "public/cm/cmr10.tfm");
    EXPECT_EQ(platform::directories_listed() - before, directories + 1);  // each directory once, the root too
    before = platform::directories_listed();
    for (const char* name : {"cmr10.tfm", "filler0x0.tfm", "none.tfm", "filler63x2.tfm", "cmbx12.tfm"}) first(name);
    EXPECT_EQ(first("filler63x2.tfm"), tfm_root() + "supplier0/face9/filler63x2.tfm");
    EXPECT_EQ(platform::directories_listed(), before);
    // A path that names the whole tree makes one walk serve its parts too.
    reset_file_database();
    SearchPath whole;
    vd_path_setup(whole, (tree.root() + "!!").c_str(), subdirectory_markers);
    size_t all = 1;
    for (auto it = fs::recursive_directory_iterator(tree.root()); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_directory()) ++all;
    before = platform::directories_listed();
    EXPECT_EQ(first("cmr10.tfm"), tfm_root() + "public/cm/cmr10.tfm");
    EXPECT_EQ(subtree_lookup(tree.file("fonts/type1/"), whole_subtree, "filler1x0.pfb"),
              Names{tree.file("fonts/type1/supplier0/face0/")});
    EXPECT_EQ(subtree_lookup(tree.file("fonts/"), whole_subtree, "cmr10.tfm"), Names{tfm_root() + "public/cm/"});
    EXPECT_EQ(platform::directories_listed() - before, all);
    before = platform::directories_listed();
    // A subtree that does not exist reads no directory.
    EXPECT_TRUE(subtree_lookup(tmp.file("nowhere/fonts/tfm/"), whole_subtree, "cmr10.tfm").empty());
    EXPECT_EQ(platform::directories_listed(), before);
}

// A damaged database is reported with its name, and its tree is walked.
TEST_F(FileDatabaseTree, DamagedDatabaseWarnsAndTheTreeIsWalked) {
    tree.put("fonts/tfm/public/cm/cmr10.tfm", "cmr10");
    ASSERT_TRUE(tree.write_database());
    const std::string good = read_file(tree.file("ls-R"));
    struct Case {
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {good.substr(0, good.size() - 3), "cut short"},
        {good + "\nfonts/tfm\ncmr10.tfm\n", "a directory line without a colon"},
        {good + std::string(100 * 1024 * 1024, 'n') + "\n", "larger than any tree's"},
        {good + std::string(20 * 1024 * 1024, 'n') + "\n", "a line too long"},
        {good + "bad\x1b[2Jname\n", "a control character"},
        {"no comment\n" + good, "no comment line"},
    };
    for (const Case& c : cases) {
        reset_file_database();
        write_file(tree.file("ls-R"), c.text);
        CapturedDiag diag;
        EXPECT_EQ(first("cmr10.tfm"), tfm_root() + "public/cm/cmr10.tfm") << c.why;
        EXPECT_EQ(first("cmr10.tfm"), tfm_root() + "public/cm/cmr10.tfm") << c.why;
        std::string text = diag.text();
        EXPECT_NE(text.find(tree.file("ls-R") + " is damaged (" + c.why), std::string::npos) << text;
        EXPECT_EQ(text.find("damaged"), text.rfind("damaged")) << "warned once: " << text;
    }
}

// A database's index is kept in the cache directory, keyed by the
// database's name, size and time, so that it is never stale; a damaged
// cache file is made again; under -R nothing is written.
TEST_F(FileDatabaseTree, IndexIsCachedAndNeverStale) {
    set_env("XDG_CACHE_HOME", tmp.file("cache"));
    tree.put("fonts/tfm/a/one.tfm", "1");
    tree.put("fonts/tfm/b/two.tfm", "2");
    write_file(tree.file("ls-R"), "% ls-R\n./fonts/tfm/a:\none.tfm\n");
    const std::string cache = cached_index_name(tree.file("ls-R"));
    ASSERT_EQ(cache.rfind(tmp.file("cache/quorv/"), 0), 0u) << cache;

    allow_index_cache(true);
    EXPECT_EQ(first("one.tfm"), tfm_root() + "a/one.tfm");
    ASSERT_TRUE(fs::exists(cache));

    // Same size and time: the cached index answers (it still names one.tfm).
    auto time = fs::last_write_time(tree.file("ls-R"));
    write_file(tree.file("ls-R"), "% ls-R\n./fonts/tfm/b:\ntwo.tfm\n");
    fs::last_write_time(tree.file("ls-R"), time);
    reset_file_database();
    EXPECT_EQ(first("one.tfm"), tfm_root() + "a/one.tfm");
    EXPECT_EQ(first("two.tfm"), "");

    // Another time: read again.
    fs::last_write_time(tree.file("ls-R"), time + std::chrono::seconds(5));
    reset_file_database();
    EXPECT_EQ(first("two.tfm"), tfm_root() + "b/two.tfm");
    EXPECT_EQ(first("one.tfm"), "");

    // A cache file cut short or overwritten is not trusted.
    for (const std::string& damage : {read_file(cache).substr(0, 60), std::string("QVLSRIX1") + std::string(80, '\xff')}) {
        write_file(cache, damage);
        reset_file_database();
        allow_index_cache(true);
        EXPECT_EQ(first("two.tfm"), tfm_root() + "b/two.tfm");
        EXPECT_EQ(first("one.tfm"), "");
        EXPECT_GT(read_file(cache).size(), 100u);  // made again
    }

    // Under -R (the cache not allowed) nothing is written.
    fs::remove_all(tmp.file("cache"));
    reset_file_database();
    settings.secure = true;
    setup_paths(1);
    EXPECT_EQ(first("two.tfm"), tfm_root() + "b/two.tfm");
    EXPECT_FALSE(fs::exists(tmp.file("cache")));
    // And a database read before the command line is known waits for it.
    settings.secure = false;
    reset_file_database();
    EXPECT_EQ(first("two.tfm"), tfm_root() + "b/two.tfm");
    EXPECT_FALSE(fs::exists(cache));
    setup_paths(1);
    EXPECT_TRUE(fs::exists(cache));
}

// A cache that cannot be written costs nothing but the reading.
TEST_F(FileDatabaseTree, UnwritableCacheIsNoError) {
    write_file(tmp.file("not-a-directory"), "");
    set_env("XDG_CACHE_HOME", tmp.file("not-a-directory"));
    tree.put("fonts/tfm/a/one.tfm", "1");
    ASSERT_TRUE(tree.write_database());
    allow_index_cache(true);
    CapturedDiag diag;
    EXPECT_EQ(first("one.tfm"), tfm_root() + "a/one.tfm");
    EXPECT_EQ(diag.text(), "");
}

// Debian's trees carry an ls-R that is a link into a directory filled only
// once the distribution's tools ran: a dangling link is no database.
TEST_F(FileDatabaseTree, DanglingDatabaseLinkIsNoDatabase) {
    tree.put("fonts/tfm/a/one.tfm", "1");
    fs::create_symlink(tmp.file("var/ls-R-MAIN"), tree.file("ls-R"));
    CapturedDiag diag;
    EXPECT_EQ(first("one.tfm"), tfm_root() + "a/one.tfm");
    EXPECT_EQ(diag.text(), "");
}

TEST_F(FileDatabaseTree, StarStandsForTheNewestDirectory) {
    for (const char* d : {"texlive/2023/texmf-dist/fonts", "texlive/2024/texmf-dist/fonts/pk", "texlive/2025/other",
                          "texlive/texmf-local/fonts"})
        make_dirs(tmp.file(d));
    write_file(tmp.file("texlive/2099"), "a file, not a tree");
    struct Case {
        std::string name, newest;
    };
    const Case cases[] = {
        {tmp.file("texlive/*/texmf-dist"), tmp.file("texlive/2024/texmf-dist")},
        {tmp.file("texlive/*/texmf-dist/fonts/pk//dpi%d/%f.%p"), tmp.file("texlive/2024/texmf-dist/fonts/pk//dpi%d/%f.%p")},
        {tmp.file("texlive/*"), tmp.file("texlive/texmf-local")},
        {tmp.file("texlive/*/other"), tmp.file("texlive/2025/other")},
        {tmp.file("texlive/*/none"), ""},
        {tmp.file("nowhere/*/texmf-dist"), ""},
        {tmp.file("texlive/2024"), tmp.file("texlive/2024")},  // no star: as it stands
        {tmp.file("texlive/*x"), tmp.file("texlive/*x")},
    };
    for (const Case& c : cases) EXPECT_EQ(newest_directory(c.name), c.newest) << c.name;
    SearchPath sp;
    vd_path_setup(sp, (tmp.file("nowhere/*/fonts") + "!!;" + tmp.file("texlive/*/texmf-dist") + "!!").c_str(),
                  subdirectory_markers);
    ASSERT_EQ(sp.dirs.size(), 1u);
    EXPECT_EQ(std::string(sp.dirs[0].dir), tmp.file("texlive/2024/texmf-dist/"));
    EXPECT_EQ(sp.dirs[0].depth, whole_subtree);
}

}  // namespace
}  // namespace quorv::test
