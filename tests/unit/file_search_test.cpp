#include "config/file_search.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config_fixture.hpp"
#include "support/conversion.hpp"
#include "support/ghostscript.hpp"
#include "support/tds_tree.hpp"

namespace quorv::test {
namespace {

// Three sibling directories keep the places apart: cwd is the current directory, one and two serve
// as path elements.
class FileSearch : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        root = tmp.path();
        make_dirs(root + "/cwd");
        make_dirs(root + "/one");
        make_dirs(root + "/two");
        // Entered last, since the directory has to exist first.
        enter(root + "/cwd");
    }
    // Builds a path from a list separated by semicolons, in the same form as a configured path.
    SearchPath path_of(const std::string& p) {
        SearchPath sp;
        vd_path_setup(sp, p.c_str(), subdirectory_markers);
        return sp;
    }
    // Reads until fread returns 0, so it works for a pipe as well, whose size is not known
    // beforehand.
    std::string read_all(std::FILE* f) {
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        return s;
    }
    TempDir tmp;
    std::string root;
};

TEST_F(FileSearch, CurrentDirectoryFirstThenPathInOrder) {
    SearchPath sp = path_of(root + "/one;" + root + "/two");
    // At first only the last element holds the file, so the search has to pass over the current
    // directory and one.
    write_file(root + "/two/a.tfm", "two");
    std::FILE* f = search(sp, "a.tfm", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "two");
    EXPECT_EQ(std::string(last_found_name()), root + "/two/a.tfm");
    EXPECT_EQ(close_file(f), 0);

    write_file(root + "/one/a.tfm", "one");
    write_file(root + "/cwd/a.tfm", "here");
    f = search(sp, "a.tfm", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "here");
    // A hit in the current directory is reported by its bare name, with no directory in front.
    EXPECT_STREQ(last_found_name(), "a.tfm");
    close_file(f);
    EXPECT_EQ(search(sp, "missing.tfm", "rb"), nullptr);
}

TEST_F(FileSearch, NameWithDirectoryPartIsNeverWalkedAlongThePath) {
    make_dirs(root + "/one/sub");
    write_file(root + "/one/sub/x.tex", "x");
    // sub/x.tex does exist below the path element, so a search that joined the two would find it.
    // Such a name is instead taken relative to the current directory, where there is no sub.
    SearchPath sp = path_of(root + "/one");
    char result[2000];
    EXPECT_FALSE(find_in_path(result, sizeof result, sp, "sub/x.tex", 1));
    EXPECT_FALSE(find_in_path(result, sizeof result, sp, "sub\\x.tex", 1));
    EXPECT_TRUE(find_in_path(result, sizeof result, sp, (root + "/one/sub/x.tex").c_str(), 1));
    // Backslashes are separators too.
    EXPECT_TRUE(find_in_path(result, sizeof result, sp, (root + "\\one\\sub\\x.tex").c_str(), 1));
}

TEST_F(FileSearch, DirectoriesAreNotFiles) {
    // The directory has exactly the name asked for, so a test for mere existence would accept it.
    make_dirs(root + "/one/x.tfm");
    SearchPath sp = path_of(root + "/one");
    EXPECT_EQ(search(sp, "x.tfm", "rb"), nullptr);
}

TEST_F(FileSearch, ShortVariantsOfLongNames) {
    // Every long component is shortened, directories too; a relative path of
    // short directories keeps the example to the file name.
    enter(root);
    SearchPath sp = path_of("one");
    char result[2000];
    struct Case {
        const char* on_disk;
        const char* asked;
        bool found;
    };
    // For verylongname.texx the two forms are "veryl" plus "ame", giving verylame.tex, and the
    // first eight letters, giving verylong.tex. A name with two dots has no such form.
    const Case cases[] = {
        {"verylong.tex", "verylongname.texx", true},  // first 8 of the stem, 3 of the extension
        {"verylame.tex", "verylongname.texx", true},  // first 5 and last 3 come first
        {"short.tex", "short.texinfo", true},         // only the extension shortened
        {"a.b.verylong", "a.b.verylongname", false},  // two dots: no variant
    };
    for (const Case& c : cases) {
        // Emptied for each case, or a short name left from an earlier case could be found instead.
        std::filesystem::remove_all(root + "/one");
        make_dirs(root + "/one");
        write_file(root + "/one/" + c.on_disk, "x");
        EXPECT_EQ(find_in_path(result, sizeof result, sp, c.asked, 1), c.found) << c.asked;
        if (c.found) {
            EXPECT_EQ(std::string(result), std::string("one/") + c.on_disk);
        }
    }
    // Both variants exist: the 5+3 form wins.
    write_file(root + "/one/verylong.tex", "x");
    write_file(root + "/one/verylame.tex", "x");
    ASSERT_TRUE(find_in_path(result, sizeof result, sp, "verylongname.texx", 1));
    EXPECT_EQ(std::string(result), "one/verylame.tex");
    // A long directory name is shortened as well.
    make_dirs(root + "/longdirn");
    write_file(root + "/longdirn/a.tex", "x");
    // The 17 letters of the directory name are cut to its first 8, longdirn, while the file name
    // is short enough already.
    ASSERT_TRUE(find_in_path(result, sizeof result, path_of("longdirnameisthis"), "a.tex", 1));
    EXPECT_STREQ(result, "longdirn/a.tex");
}

TEST_F(FileSearch, ResultMustFitTheBuffer) {
    write_file(root + "/one/a.tfm", "x");
    SearchPath sp = path_of(root + "/one");
    // Even "/one/a.tfm" alone takes 10 characters, so the full name cannot fit. The search must
    // then fail and not return a cut-off name.
    char small[8];
    EXPECT_FALSE(find_in_path(small, sizeof small, sp, "a.tfm", 0));
}

TEST_F(FileSearch, SearchTrace) {
    write_file(root + "/one/a.vf", "x");
    SearchPath sp = path_of(root + "/one");
    // D_PATHS brings out the lines about locating the file, D_FILES the bracketed line about
    // opening it.
    debug_flags = D_PATHS | D_FILES;
    CapturedDiag diag_text;
    std::FILE* f = search(sp, "a.vf", "rb");
    ASSERT_NE(f, nullptr);
    close_file(f);
    std::string full = root + "/one/a.vf";
    EXPECT_EQ(diag_text.text(), "\nvrenk_dir_search: Trying to locate a.vf\n        -> found: " + full + "\n<" +
                                    full + "(rb)> succeeded\n");
}

TEST_F(FileSearch, OpenTracedRetriesTheShortForm) {
    // Only the name with its extension cut from 300pk to 300 exists.
    write_file(root + "/one/cmr10.300", "pk");
    debug_flags = D_FILES;
    {
        CapturedDiag diag_text;
        // Both attempts are traced in order, so the trace shows that the full name is tried before
        // the short one.
        std::FILE* f = open_traced((root + "/one/cmr10.300pk").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        EXPECT_EQ(diag_text.text(), "<" + root + "/one/cmr10.300pk(rb)> failed\n<" + root +
                                        "/one/cmr10.300(rb)> succeeded\n");
    }
    {
        write_file(root + "/one/a.b.300", "pk");
        CapturedDiag diag_text;
        // The shortened a.b.300 exists, yet it is not tried because the name has two dots; a
        // single line in the trace proves it.
        EXPECT_EQ(open_traced((root + "/one/a.b.300pk").c_str(), "rb"), nullptr);
        EXPECT_EQ(diag_text.text(), "<" + root + "/one/a.b.300pk(rb)> failed\n");
    }
    {
        CapturedDiag diag_text;  // already short: nothing to retry
        EXPECT_EQ(open_traced((root + "/one/cmr10.pk").c_str(), "rb"), nullptr);
        EXPECT_EQ(diag_text.text(), "<" + root + "/one/cmr10.pk(rb)> failed\n");
    }
    write_file(root + "/one/longname", "x");
    // Without an extension, the first eight letters, longname, make up the whole short form.
    std::FILE* f = open_traced((root + "/one/longnameofit").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

// The candidates pksearch tries, from its trace.
std::string tried(const std::string& trace) {
    // Gathers the names between the key and the end of each line, closing each with a bar, so that
    // two candidates read like "/a|/b|" and their order can be compared in one string.
    std::string out;
    const std::string key = "pksearch: Trying to open ";
    for (size_t p = trace.find(key); p != std::string::npos; p = trace.find(key, p + 1)) {
        size_t e = trace.find('\n', p);
        out += trace.substr(p + key.size(), e - p - key.size()) + "|";
    }
    return out;
}

TEST_F(FileSearch, PkPatternSubstitutions) {
    set_env("HOME", "/home/me");
    settings.hres = 600;
    struct Case {
        const char* patterns;
        const char* expected;
    };
    // %f is the font name, %d the resolution passed in (329), %b the one in the settings (600), %p
    // the text pk, %m the mode, and %% a percent sign. An element without any of these is a plain
    // directory: the file name is appended, with a slash added only if the element does not end in
    // one. A leading ~ stands for the home directory.
    const Case cases[] = {
        {"/pk/%ddpi/%f.%p", "/pk/329dpi/cmr10.pk|"},
        {"/pk/%b/%f.%dpk;/q%%/%f", "/pk/600/cmr10.329pk|/q%/cmr10|"},
        {"/plain;/slash/", "/plain/cmr10.329pk|/slash/cmr10.329pk|"},
        {";x", "./cmr10.329pk|x/cmr10.329pk|"},   // an empty element is the current directory
        {"~/pk/%f", "/home/me/pk/cmr10|"},
        {"~", "/home/me/cmr10.329pk|"},
        {"%m/%f", "mine/cmr10|"},
    };
    settings.mf_mode = "mine";
    debug_flags = D_PATHS;
    for (const Case& c : cases) {
        CapturedDiag diag_text;
        // None of the directories exists, so the search runs through the whole list and the trace
        // shows each candidate.
        EXPECT_EQ(pksearch(c.patterns, "cmr10.329pk", "rb", "cmr10", 329), nullptr);
        EXPECT_EQ(tried(diag_text.text()), c.expected) << c.patterns;
    }
}

TEST_F(FileSearch, PkSearchOpensTheFirstExistingCandidate) {
    make_dirs(root + "/one/329dpi");
    write_file(root + "/one/329dpi/cmr10.pk", "PK");
    write_file(root + "/two/cmr10.329", "short");
    // The plain directory stands first, so its shortened file wins over the exact match of the
    // later pattern.
    std::string patterns = root + "/two;" + root + "/one/%ddpi/%f.%p";
    std::FILE* f = pksearch(patterns.c_str(), "cmr10.329pk", "rb", "cmr10", 329);
    ASSERT_NE(f, nullptr);  // the plain directory, through the 8.3 retry
    EXPECT_EQ(read_all(f), "short");
    std::fclose(f);
    // With the first hit gone, the same call has to go on to the second element.
    std::filesystem::remove(root + "/two/cmr10.329");
    f = pksearch(patterns.c_str(), "cmr10.329pk", "rb", "cmr10", 329);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "PK");
    EXPECT_EQ(std::string(last_found_name()), root + "/one/329dpi/cmr10.pk");
    std::fclose(f);
    // A name of its own with a directory is opened as it stands.
    f = pksearch("/nowhere", (root + "/one/329dpi/cmr10.pk").c_str(), "rb", "cmr10", 329);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST_F(FileSearch, PkDirectoryWithATreeMarkSearchesBelowIt) {
    make_dirs(root + "/tree/ljfour/dpi600");
    make_dirs(root + "/tree/other");
    make_dirs(root + "/top");
    write_file(root + "/tree/ljfour/dpi600/cmr10.600pk", "deep");
    write_file(root + "/top/cmr10.600pk", "top");
    struct Case {
        std::string patterns;
        const char* found;   // the file's text, or null
    };
    // Two marks search at any depth, one mark only the directories directly below. The font lies
    // in tree/ljfour/dpi600, two levels under tree, so tree! misses it and tree/ljfour! finds it.
    // An element that does not exist is passed over. The last case shows that expand_path turns a
    // trailing double slash into a form pksearch understands.
    const Case cases[] = {
        {root + "/tree!!", "deep"},
        {root + "/tree!", nullptr},                  // one level only
        {root + "/tree/ljfour!", "deep"},
        {root + "/nothing!!;" + root + "/tree!!", "deep"},
        {root + "/top!!;" + root + "/tree!!", "top"},  // a directory's own files first
        {std::string(expand_path((root + "/tree//").c_str(), "")), "deep"},
    };
    for (const Case& c : cases) {
        std::FILE* f = pksearch(c.patterns.c_str(), "cmr10.600pk", "rb", "cmr10", 600);
        if (c.found == nullptr) {
            EXPECT_EQ(f, nullptr) << c.patterns;
            continue;
        }
        ASSERT_NE(f, nullptr) << c.patterns;
        EXPECT_EQ(read_all(f), c.found) << c.patterns;
        std::fclose(f);
    }
}

// "ROOT//dpi%d/%f.%p": the rest of the pattern anywhere below ROOT, as TDS
// trees keep bitmap fonts (fonts/pk/<mode>/<supplier>/<typeface>/dpi600/),
// through the tree's database where it has one.
TEST_F(FileSearch, PkPatternBelowASubtree) {
    TdsTree tree(root + "/texmf");
    tree.put("fonts/pk/ljfour/public/cm/dpi600/cmr10.pk", "tds");
    tree.put("fonts/pk/ljfour/public/cm/xdpi600/cmbx12.pk", "not a dpi600 directory");
    tree.put("fonts/pk/ljfour/public/cm/dpi6000/cmbx12.pk", "neither");
    tree.put("fonts/pk/ljfour/public/ams/cmbx12.600pk", "generated layout");
    tree.add_filler(30, 4);
    const std::string pk = tree.file("fonts/pk");
    struct Case {
        std::string patterns;
        const char* font;
        const char* found;  // the file's text, or null
    };
    const Case cases[] = {
        {pk + "//dpi%d/%f.%p", "cmr10", "tds"},
        {pk + "/ljfour//dpi%d/%f.%p", "cmr10", "tds"},
        {pk + "//public/cm/dpi%d/%f.%p", "cmr10", "tds"},
        {pk + "//ams/dpi%d/%f.%p", "cmr10", nullptr},
        {pk + "//dpi%d/%f.%p", "cmbx12", nullptr},
        {pk + "//%f.%dpk", "cmbx12", "generated layout"},
        {pk + "!!", "cmbx12", "generated layout"},  // a plain directory: the file name below it
        {root + "/nowhere//dpi%d/%f.%p;" + pk + "//dpi%d/%f.%p", "cmr10", "tds"},
    };
    for (bool with_database : {false, true}) {
        if (with_database) {
            ASSERT_TRUE(tree.write_database());
        }
        reset_file_search();
        for (const Case& c : cases) {
            std::string file_name = std::string(c.font) + ".600pk";
            std::FILE* f = pksearch(c.patterns.c_str(), file_name.c_str(), "rb", c.font, 600);
            if (c.found == nullptr) {
                EXPECT_EQ(f, nullptr) << c.patterns;
                continue;
            }
            ASSERT_NE(f, nullptr) << c.patterns << " " << with_database;
            EXPECT_EQ(read_all(f), c.found) << c.patterns;
            std::fclose(f);
        }
    }
    // With the database, a font put into the tree after it was made is not found.
    tree.put("fonts/pk/ljfour/public/cm/dpi600/late.pk", "late");
    EXPECT_EQ(pksearch((pk + "//dpi%d/%f.%p").c_str(), "late.600pk", "rb", "late", 600), nullptr);
}

// The font the generator said it made is opened first, wherever it lies.
TEST_F(FileSearch, GeneratedFontIsOpenedWhereTheGeneratorPutIt) {
    write_file(root + "/two/made.600pk", "made");
    remember_generated_font("made", 600, (root + "/two/made.600pk").c_str());
    std::FILE* f = pksearch((root + "/one/%f.%dpk").c_str(), "made.600pk", "rb", "made", 600);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "made");
    EXPECT_EQ(std::string(last_found_name()), root + "/two/made.600pk");
    std::fclose(f);
    EXPECT_EQ(pksearch((root + "/one/%f.%dpk").c_str(), "made.300pk", "rb", "made", 300), nullptr);
}

TEST_F(FileSearch, ModeDerivedFromTheResolutionIsKept) {
    settings.hres = 300;
    // No mode is set, so %m makes pksearch derive one from the resolution of 300 and store it in
    // the settings.
    EXPECT_EQ(pksearch("/no/%m", "x.300pk", "rb", "x", 300), nullptr);
    ASSERT_NE(settings.mf_mode, nullptr);
    EXPECT_STREQ(settings.mf_mode, "imagen");
    // A different resolution must not change the stored mode, or one run could mix the fonts of
    // two modes.
    settings.hres = 400;
    pksearch("/no/%m", "x.300pk", "rb", "x", 300);
    EXPECT_STREQ(settings.mf_mode, "imagen");
}

TEST_F(FileSearch, PkPatternErrors) {
    struct Case {
        const char* patterns;
        int hres;
        const char* message;
    };
    const Case cases[] = {
        {"/pk/%q", 300, "quorv: Format character: q\nquorv: ! bad format character in pk path\n"},
        {"/pk/%", 300, "quorv: ! bad format character in pk path\n"},
        {"~bob/pk", 300, "quorv: ! ~username in path???\n"},
        {"/pk/%m", 600, "quorv: ! MF mode not set, but used in pk path\n"},
    };
    for (const Case& c : cases) {
        settings.mf_mode = nullptr;
        settings.hres = c.hres;
        CapturedDiag diag_text;
        EXPECT_EQ(run_status([&] { pksearch(c.patterns, "x.300pk", "rb", "x", 300); }), 1) << c.patterns;
        EXPECT_NE(diag_text.text().find(c.message), std::string::npos) << diag_text.text();
    }
}

// An element too long for any file name is skipped with a warning, once per
// run, and the elements after it are still searched (a plain directory, a
// pattern and a marked tree alike; a tree that does not exist has no name to
// make and is passed over without one).
TEST_F(FileSearch, PkPathElementLongerThanAnyNameIsSkipped) {
    make_dirs(root + "/pk");
    write_file(root + "/pk/x.300pk", "PK");
    const std::string huge = "/" + std::string(2100, 'd');
    for (const std::string& element : {huge, huge + "/%f.%dpk", huge + "!!"}) {
        SCOPED_TRACE(element.substr(element.size() - 6));
        reset_file_search();
        std::string patterns = element + ";" + element + ";" + root + "/pk";
        CapturedDiag diag_text;
        std::FILE* f = nullptr;
        EXPECT_EQ(run_status([&] { f = pksearch(patterns.c_str(), "x.300pk", "rb", "x", 300); }), std::nullopt);
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        EXPECT_EQ(test::count_of(diag_text.text(), "PK path element longer than 1999 characters skipped"),
                  element.back() == '!' ? 0u : 1u)
            << diag_text.text();
    }
}

TEST_F(FileSearch, HomeFallsBackToTexconfigThenCurrentDirectory) {
    debug_flags = D_PATHS;
    {
        set_env("TEXCONFIG", "/tc");
        CapturedDiag diag_text;
        // With an empty file name, neither a slash nor a name is added, so the candidate is just
        // the expanded element.
        pksearch("~/f", "", "rb", "x", 300);
        EXPECT_EQ(tried(diag_text.text()), "/tc/f|");
    }
    // The home directory is remembered after its first use, so it has to be forgotten here for the
    // next lookup to see the changed environment.
    reset_file_search();
    unset_env("TEXCONFIG");
    {
        CapturedDiag diag_text;
        pksearch("~/f", "", "rb", "x", 300);
        EXPECT_EQ(tried(diag_text.text()), "./f|");
    }
    {
        // There is no reset before this block, so the new HOME must have no effect.
        set_env("HOME", "/later");  // kept once determined
        CapturedDiag diag_text;
        pksearch("~/f", "", "rb", "x", 300);
        EXPECT_EQ(tried(diag_text.text()), "./f|");
    }
}

// The exit status tells whether the program can be run; the version text itself is not used.
bool have_gzip() {
    std::string out;
    return run_command("gzip --version", &out) == 0;
}

// Packs under fixed names and renames the result through the library, so that a name full of shell
// characters never passes through a shell here. The assertion leaves only this helper, not the
// calling test.
void write_gzip(const std::string& dir, const std::string& name, const std::string& content) {
    write_file(dir + "/plain.tmp", content);
    std::string out;
    ASSERT_EQ(run_command("cd '" + dir + "' && gzip -c plain.tmp > packed.tmp && rm plain.tmp", &out), 0);
    std::filesystem::rename(dir + "/packed.tmp", dir + "/" + name);
}

TEST_F(FileSearch, GzipFigureIsReadThroughAPipe) {
    if (!have_gzip()) GTEST_SKIP() << "gzip not installed";
    const std::string figure = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n";
    write_gzip(root + "/two", "fig.eps.gz", figure);
    paths.figpath = pool_string((root + "/one;" + root + "/two").c_str());
    vd_path_setup(paths.fig, paths.figpath, subdirectory_markers);
    std::FILE* f = search(paths.fig, "fig.eps.gz", "r");
    ASSERT_NE(f, nullptr);
    // The kind of the last opening is what close_file needs to know, as a pipe must be closed with
    // pclose and a file with fclose.
    EXPECT_EQ(last_open_kind(), opened_pipe);
    EXPECT_EQ(read_all(f), figure);
    EXPECT_EQ(close_file(f), 0);

    // Along a font path the same file is read as it is.
    SearchPath tfm = path_of(root + "/two");
    f = search(tfm, "fig.eps.gz", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(last_open_kind(), opened_file);
    std::string raw = read_all(f);
    ASSERT_GE(raw.size(), 2u);
    // 1f hex is the first byte of a gzip file, so the data came through still packed.
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1f);
    close_file(f);
}

TEST_F(FileSearch, CompressSuffixGoesThroughTheDecompressorToo) {
    if (!have_gzip()) GTEST_SKIP() << "gzip not installed";
    // The content is in gzip format despite the suffix; gzip goes by the data when it unpacks, so
    // the text still comes out.
    write_gzip(root + "/one", "pic.Z", "picture");
    paths.pictpath = pool_string((root + "/one").c_str());
    vd_path_setup(paths.pict, paths.pictpath, subdirectory_markers);
    std::FILE* f = search(paths.pict, "pic.Z", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "picture");
    EXPECT_EQ(close_file(f), 0);
}

TEST_F(FileSearch, ShellCharactersInANameRunNothing) {
    if (!have_gzip()) GTEST_SKIP() << "gzip not installed";
    // Each name would create a file called PWNED, or change what gzip does, if the shell or gzip
    // took it for more than a file name. The fourth holds both kinds of quotes, so simply wrapping
    // it in one kind is not enough.
    const char* names[] = {
        "a;touch PWNED;b.eps.gz",
        "$(touch PWNED) x.eps.gz",
        "`touch PWNED`.gz",
        "it's \"quoted\" & | > PWNED.gz",
        "-v.gz",  // would be an option without "--"
    };
    paths.headerpath = pool_string((root + "/one").c_str());
    vd_path_setup(paths.header, paths.headerpath, subdirectory_markers);
    for (const char* name : names) {
        // The content repeats the name, which proves that the right file was read.
        write_gzip(root + "/one", name, std::string("content of ") + name);
        std::FILE* f = search(paths.header, name, "r");
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(read_all(f), std::string("content of ") + name);
        close_file(f);
        // The same name in the current directory is found first and read too.
        write_gzip(root + "/cwd", name, "here");
        f = search(paths.header, name, "r");
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(read_all(f), "here");
        close_file(f);
        // Removed so that the current directory does not fill up with files that would be found
        // before those on the path.
        std::filesystem::remove(root + "/cwd/" + name);
    }
    // A relative PWNED would land in the directory the command ran in, so both likely places are
    // checked.
    EXPECT_FALSE(std::filesystem::exists(root + "/cwd/PWNED"));
    EXPECT_FALSE(std::filesystem::exists(root + "/one/PWNED"));
}

TEST_F(FileSearch, CloseFileWithNothingOpened) {
    write_file(root + "/cwd/x", "x");
    std::FILE* f = std::fopen("x", "r");
    EXPECT_EQ(close_file(f), -1);  // search has not opened anything yet
    // close_file refused the stream and left it open, so it still has to be closed by its owner.
    std::fclose(f);
    EXPECT_EQ(close_file(nullptr), -1);
}

}  // namespace
}  // namespace quorv::test
