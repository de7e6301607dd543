// The installed program: `cmake --install` puts the program, its prologues,
// configuration and manual page under the prefix, and the tree still works
// after it was moved elsewhere, with no environment variable to guide it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/capture.hpp"
#include "support/conversion.hpp"
#include "support/dvi_builder.hpp"
#include "support/ghostscript.hpp"
#include "support/tds_tree.hpp"
#include "support/type1_builder.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;
using test::shell_quoted;

void copy_fonts(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) fs::copy_file(entry.path(), to / entry.path().filename());
}

TEST(Install, MovedTreeConvertsWithoutEnvironment) {
#ifdef QUORV_VRENK_ROOT
    GTEST_SKIP() << "built with a fixed data root; the install is not relocatable";
#endif
    test::TempDir tmp;
    const fs::path first = tmp.file("first"), moved = tmp.file("elsewhere/q");
    std::string log;
    ASSERT_EQ(test::run_command(shell_quoted(QUORV_CMAKE) + " --install " + shell_quoted(QUORV_BUILD_DIR) +
                                    " --prefix " + shell_quoted(first.string()) + " 2>&1",
                                &log),
              0)
        << log;
    fs::create_directories(moved.parent_path());
    fs::rename(first, moved);

    // Everything the program needs lies under the prefix.
    const fs::path data = moved / "share/vrenk/data/quorv";
    EXPECT_TRUE(fs::exists(moved / "bin/quorv"));
    EXPECT_TRUE(fs::exists(data / "config.ps"));
    EXPECT_TRUE(fs::exists(moved / "share/man/man1/quorv.1"));
    for (const auto& entry : fs::directory_iterator(QUORV_SOURCE_DIR "/prologues")) {
        std::string ext = entry.path().extension().string();
        if (ext == ".pro" || ext == ".enc") {
            EXPECT_TRUE(fs::exists(data / entry.path().filename())) << entry.path();
        }
    }

    // The example's fonts where the built-in default paths look for them.
    const fs::path examples = QUORV_SOURCE_DIR "/examples";
    copy_fonts(examples / "fonts/tfm", moved / "share/vrenk/tfm");
    copy_fonts(examples / "fonts/pk/dpi600", moved / "share/vrenk/texfonts/pixel.lj/600dpi");
    copy_fonts(examples / "fonts/pk/dpi720", moved / "share/vrenk/texfonts/pixel.lj/720dpi");

    const fs::path work = tmp.file("work");
    fs::create_directories(work);
    fs::copy_file(examples / "text-pages.dvi", work / "text-pages.dvi");
    std::string output;
    // Only what a sanitized build needs to finish: memory is never freed by design.
    int status = test::run_command("cd " + shell_quoted(work.string()) +
                                       " && env -i ASAN_OPTIONS=detect_leaks=1 " +
                                       shell_quoted((moved / "bin/quorv").string()) + " -q text-pages 2>&1",
                                   &output);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");  // no warning: every font and prologue was found
    std::string ps = test::read_file((work / "text-pages.ps").string());
    // The installed configuration set the resolution of the example's fonts.
    EXPECT_NE(ps.find("\n%QUORVParameters: dpi=600\n"), std::string::npos);
    if (!test::ghostscript_available()) GTEST_SKIP() << "Ghostscript not installed";
    test::GhostscriptResult gs = test::gs_bbox((work / "text-pages.ps").string());
    EXPECT_TRUE(gs.ok()) << gs.output;
    ASSERT_EQ(gs.pages.size(), 5u);
    for (const test::Box& page : gs.pages) EXPECT_FALSE(page.empty);
}

// The installed configuration, with its absolute paths moved under a test
// root: the trees of a TeX installation are searched whole through their
// databases, the distribution's psfonts.map is found a few levels below
// fonts/map (and Latin Modern's map is then not read), a header that a
// package installs a few levels deep is found without naming its directory,
// quorv's own prologues come before files of the same names in the trees,
// a font in ~/texmf is found, TeX Live's newest yearly tree is the one
// searched, and the trees that do not exist are never looked into.
TEST(Install, ConfigurationFindsTheFilesOfATexInstallation) {
    std::string config = test::read_file(QUORV_BUILD_DIR "/config.ps");
    if (config.empty()) GTEST_SKIP() << "no configured config.ps";
    test::TempDir tmp;
    const std::string root = tmp.file("root");
    for (const std::string top : {"/usr/", "/var/"})
        for (size_t at = config.find(top); at != std::string::npos; at = config.find(top, at + root.size() + 1))
            if (at > 0 && (config[at - 1] == ';' || config[at - 1] == ' ')) config.insert(at, root);
    ASSERT_EQ(config.find(" /usr/"), std::string::npos);
    ASSERT_EQ(config.find(";/usr/"), std::string::npos);
    test::write_file(tmp.file("config.ps"), config);

    const std::string examples = QUORV_SOURCE_DIR "/examples/fonts/tfm/";
    test::TdsTree dist(root + "/usr/share/texlive/texmf-dist");
    dist.add_filler(120, 5);
    dist.copy(examples + "cmr10.tfm", "fonts/tfm/public/cm/cmr10.tfm");
    dist.put("tex/latex/somepackage/backend/deep/package-header.pro", "%!\n/PackageHeaderWasHere true def\n");
    dist.put("tex/generic/stray/tex.pro", "%!\n/StrayPrologueWasHere true def\n");
    dist.put("fonts/enc/stray/ad.enc", "%!\n/StrayEncodingWasHere true def\n");
    ASSERT_TRUE(dist.write_database());
    test::TdsTree var(root + "/var/lib/texmf");
    test::Type1FontSpec spec;
    spec.font_name = "QTreeFont";
    spec.glyphs = {{"A", test::CharString::glyph(600)}};
    var.put("fonts/map/printer/generated/psfonts.map", "cmr10 QTreeFont <qtree.pfb\n");
    ASSERT_TRUE(var.write_database());
    test::TdsTree share(root + "/usr/share/texmf");  // Debian's: a database not made yet
    share.put("fonts/type1/public/qtree/qtree.pfb", test::build_pfb(spec));
    share.put("fonts/map/other/lm/lm.map", "cmr10 WrongFont <wrong.pfb\n");
    fs::create_symlink(root + "/var/lib/texmf/ls-R-MAIN", share.file("ls-R"));
    test::TdsTree home(tmp.file("home/user/texmf"));
    home.copy(examples + "cmbx12.tfm", "fonts/tfm/own/myfont.tfm");
    test::TdsTree old_year(root + "/usr/local/texlive/2023/texmf-dist");
    old_year.copy(examples + "cmbx12.tfm", "fonts/tfm/x/oldfont.tfm");
    test::TdsTree new_year(root + "/usr/local/texlive/2024/texmf-dist");
    new_year.copy(examples + "cmbx12.tfm", "fonts/tfm/x/yearfont.tfm");
    fs::create_directories(root + "/usr/local/texlive/texmf-local");

    test::DviBuilder dvi;
    const int32_t twelve = 12 << 16;  // the design size of the metrics copied
    dvi.preamble().font_def(0, "cmr10").font_def(1, "myfont", twelve, twelve).font_def(2, "yearfont", twelve, twelve);
    dvi.font_def(3, "oldfont", twelve, twelve).page(1);
    dvi.special("header=package-header.pro").font(0).chars("A").font(1).chars("A").font(2).chars("A");
    dvi.font(3).chars("A").eop().postamble();
    test::write_file(tmp.file("doc.dvi"), std::string(dvi.bytes().begin(), dvi.bytes().end()));

    const std::vector<std::pair<std::string, std::string>> env = {
        {"HOME", tmp.file("home/user")}, {"TEXCONFIG", tmp.path()}, {"QUORVHEADERS", QUORV_SOURCE_DIR "/prologues;"}};
    test::BinaryRun run = test::run_quorv_binary(tmp.path(), env, {"-q", "-j0", "-M", "-o", "doc.ps", "doc"}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string ps = test::read_file(tmp.file("doc.ps"));
    EXPECT_NE(ps.find("%%BeginFont: QTreeFont"), std::string::npos) << run.err;
    EXPECT_EQ(ps.find("WrongFont"), std::string::npos);
    EXPECT_NE(ps.find("/PackageHeaderWasHere"), std::string::npos);
    EXPECT_NE(ps.find("%%BeginProcSet: tex.pro"), std::string::npos);
    EXPECT_EQ(ps.find("Stray"), std::string::npos);
    // Metrics not found are told by "Can't open font metric file", or for a
    // font without a PK file in its one warning.
    auto metrics_missing = [&run](const std::string& font) {
        size_t line = run.err.find("font " + font + " at ");
        size_t end = line == std::string::npos ? line : run.err.find('\n', line);
        return run.err.find("file " + font + ".tfm") != std::string::npos ||
               (line != std::string::npos && run.err.substr(line, end - line).find("no TFM file") != std::string::npos);
    };
    for (const char* font : {"cmr10", "myfont", "yearfont"}) EXPECT_FALSE(metrics_missing(font)) << run.err;
    EXPECT_TRUE(metrics_missing("oldfont")) << run.err;  // only in the older year
    // Trees that do not exist, and the older year, are never opened into.
    run = test::run_quorv_binary(tmp.path(), env, {"-d", "64", "-j0", "-M", "-o", "doc.ps", "doc"}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(root + "/usr/share/texlive/texmf-dist/fonts/tfm/public/cm/cmr10.tfm(r"), std::string::npos)
        << run.err;
    for (const char* absent : {"/usr/local/share/texmf", "/usr/local/texlive/2023", "/usr/local/texlive/texmf-local"})
        EXPECT_EQ(run.err.find(root + absent), std::string::npos) << absent << "\n" << run.err;
    // The databases' indexes went into the user's cache; under -R nothing is written.
    const fs::path cache = tmp.file("home/user/.cache/quorv");
    EXPECT_FALSE(fs::is_empty(cache));
    fs::remove_all(cache);
    run = test::run_quorv_binary(tmp.path(), env, {"-q", "-R", "-j0", "-M", "-o", "doc.ps", "doc"}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_NE(test::read_file(tmp.file("doc.ps")).find("%%BeginFont: QTreeFont"), std::string::npos);
    if (!test::ghostscript_available()) return;
    test::GhostscriptResult gs = test::gs_bbox(tmp.file("doc.ps"));
    EXPECT_TRUE(gs.ok()) << gs.output;
}

}  // namespace
}  // namespace quorv
