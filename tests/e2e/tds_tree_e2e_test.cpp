// A TeX directory tree as distributions lay theirs out, with a few thousand
// other files around the fonts and a file-name database made as TeX tools
// make it: a configuration that names only the tree's subtrees converts the
// example document with cmr10 printed by the Type 1 font that psfonts.map
// names, and a Latin Modern document; the output is the same as with the
// leaf directories named, and as with no database at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/conversion.hpp"
#include "support/ghostscript.hpp"
#include "support/tds_tree.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;

class TdsTreeE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::lay_out_example_fonts(tree)) GTEST_SKIP() << "Debian's lmodern is not installed";
        tree.add_filler(300, 10);
        ASSERT_TRUE(tree.write_database());
        fs::copy_file(QUORV_SOURCE_DIR "/examples/text-pages.dvi", c.file("text-pages.dvi"));
        fs::copy_file(QUORV_SOURCE_DIR "/tests/e2e/data/tds-latin-modern.dvi", c.file("tds-latin-modern.dvi"));
    }
    // The configuration naming the tree's subtrees.
    void subtrees() {
        const std::string r = tree.root();
        c.write("config.ps", "D 600\nM ljfour\n@ any 0in 0in\nT " + r + "/fonts/tfm//\nP " + r + "/fonts/pk//dpi%d/%f.%p\nH ;" + r +
                                 "/fonts/enc//:" + r + "/fonts/type1//\np +psfonts.map " + r + "/fonts/map//\n");
    }
    // The same with the directories that hold the files.
    void leaf_directories() {
        const std::string r = tree.root();
        c.write("config.ps", "D 600\nM ljfour\n@ any 0in 0in\nT " + r + "/fonts/tfm/public/cm:" + r + "/fonts/tfm/public/lm\nP " + r +
                                 "/fonts/pk/ljfour/public/cm/dpi%d/%f.%p\nH ;" + r + "/fonts/enc/public/lm:" + r +
                                 "/fonts/type1/public/lm\np +psfonts.map " + r + "/fonts/map/printer/generated\n");
    }
    // A run with no font path from the environment: only the configuration's.
    test::ConversionResult convert(const std::string& document) {
        std::filesystem::remove(c.file("out.ps"));
        test::BinaryRun run = test::run_quorv_binary(
            c.dir(), {{"TEXCONFIG", c.dir()}, {"QUORVHEADERS", QUORV_SOURCE_DIR "/prologues;"}, {"SOURCE_DATE_EPOCH", "1700000000"}},
            {"-q", "-o", "out.ps", document}, "");
        test::ConversionResult r;
        r.status = run.status;
        r.err = run.err;
        r.out = run.out;
        r.ps = c.read("out.ps");
        return r;
    }
    void renders(const test::ConversionResult& r, size_t pages) {
        if (!test::ghostscript_available()) return;
        test::GhostscriptResult gs = test::gs_bbox(c.file("out.ps"));
        EXPECT_TRUE(gs.ok()) << gs.output;
        ASSERT_EQ(gs.pages.size(), pages) << gs.output;
        for (const test::Box& page : gs.pages) EXPECT_FALSE(page.empty);
        (void)r;
    }


    // The document converted through the subtrees: the same bytes as with
    // the leaf directories named, and as by a walk of the tree without its
    // database. Every font, map and header was found (no message).
    test::ConversionResult same_every_way(const std::string& document, size_t pages) {
        subtrees();
        test::ConversionResult r = convert(document);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        renders(r, pages);
        leaf_directories();
        EXPECT_TRUE(convert(document).ps == r.ps) << "the documents differ";
        fs::rename(tree.file("ls-R"), tree.file("ls-R.away"));
        subtrees();
        EXPECT_TRUE(convert(document).ps == r.ps) << "the documents differ";
        fs::rename(tree.file("ls-R.away"), tree.file("ls-R"));
        return r;
    }

    test::Conversion c;
    test::TdsTree tree{c.file("texmf")};
};

TEST_F(TdsTreeE2E, ExampleDocumentPrintsCmr10WithTheMappedType1Font) {
    test::ConversionResult r = same_every_way("text-pages", 5);
    EXPECT_EQ(test::count_of(r.ps, "%%BeginFont: LMRoman10-Regular\n"), 1u);
    EXPECT_NE(r.ps.find("%QUORVBitmapFont: Fa cmbx12"), std::string::npos);  // the PK font from dpi720 below fonts/pk
    EXPECT_EQ(r.ps.find("%QUORVBitmapFont: Fb cmr10"), std::string::npos);
}

TEST_F(TdsTreeE2E, LatinModernDocumentPrintsWithItsType1Fonts) {
    test::ConversionResult r = same_every_way("tds-latin-modern", 1);
    for (const char* font : {"LMRoman10-Regular", "LMRoman10-Bold", "LMMono10-Regular"})
        EXPECT_NE(r.ps.find(std::string("%%BeginFont: ") + font + "\n"), std::string::npos) << font;
    EXPECT_NE(r.ps.find("%%BeginProcSet: lm-ec.enc"), std::string::npos);
    EXPECT_EQ(r.ps.find("%QUORVBitmapFont:"), std::string::npos);
}

// A font put into the tree after its database was made is not found there,
// as TeX tools behave: the database is what lists a tree's files.
TEST_F(TdsTreeE2E, FontMissingFromTheDatabaseIsNotFound) {
    fs::copy_file(tree.file("fonts/tfm/public/cm/cmbx12.tfm"), tree.file("fonts/tfm/public/cm/cmbx12late.tfm"));
    subtrees();
    test::DviBuilder dvi;
    dvi.preamble().font_def(0, "cmbx12late", 12 << 16, 12 << 16).page(1).font(0).chars("A").eop().postamble();
    c.write_dvi(dvi);
    test::ConversionResult r = convert("doc");
    EXPECT_NE(r.err.find("cmbx12late"), std::string::npos) << r.err;
    fs::remove(tree.file("ls-R"));
    r = convert("doc");
    EXPECT_EQ(r.err.find("cmbx12late.tfm"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quorv
