// Specials in whole conversions: figures placed, scaled, rotated and clipped
// where their keywords say, figures that damage the stacks, literals, prolog
// literals, paper specials, secure mode and figure converters. Ghostscript's
// bounding boxes show where the marks land on letter paper: the DVI origin
// lies one inch from the left and top edges, so a special at one inch right
// and two inches down has its reference point at (144, 576) points.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/conversion.hpp"
#include "support/dvi_builder.hpp"
#include "support/ghostscript.hpp"

namespace quorv {
namespace {

using test::Box;
using test::Conversion;
using test::ConversionResult;
using test::DviBuilder;
using test::sp_per_inch;

// A filled square of 100 points whose declared box is 10 20 110 120.
const char box_eps[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 120\n"
    "10 20 moveto 100 0 rlineto 0 100 rlineto -100 0 rlineto closepath fill\n";

// A figure that leaves operands, ends the dictionaries it was given, begins
// its own, prints the page and changes the page device.
const char wreck_eps[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n"
    "1 2 3 (junk) end end 20 dict begin /x 1 def mark clear 4 5 6 20 dict begin\n"
    "0 0 moveto 10 0 rlineto 0 10 rlineto -10 0 rlineto closepath fill\n"
    "showpage << /PageSize [100 100] >> setpagedevice 7 8\n";

constexpr int32_t inch = sp_per_inch;

// One page per special, each at one inch right and two inches down.
DviBuilder pages_with_specials(const std::vector<std::string>& specials, int32_t mag = 1000) {
    DviBuilder dvi;
    dvi.preamble("specials", mag);
    int n = 0;
    for (const std::string& s : specials) {
        dvi.page(++n).push().right(inch).down(2 * inch).special(s).pop().eop();
    }
    return dvi.postamble();
}

class SpecialsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::ghostscript_available()) GTEST_SKIP() << "Ghostscript is not installed";
        c.write("box.eps", box_eps);
        c.write("wreck.eps", wreck_eps);
    }
    // Converts, checks the document renders without a PostScript error and
    // returns the box of marks of each page.
    std::vector<Box> boxes(const DviBuilder& dvi, std::vector<std::string> args = {}) {
        c.write_dvi(dvi);
        args.insert(args.begin(), "-q");
        args.push_back("doc");
        result = c.run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        test::GhostscriptResult gs = test::gs_bbox(c.file("doc.ps"));
        EXPECT_TRUE(gs.ok()) << gs.output;
        return gs.pages;
    }
    static void expect_box(const Box& b, double llx, double lly, double urx, double ury) {
        ASSERT_FALSE(b.empty);
        EXPECT_NEAR(b.llx, llx, 1.0);
        EXPECT_NEAR(b.lly, lly, 1.0);
        EXPECT_NEAR(b.urx, urx, 1.0);
        EXPECT_NEAR(b.ury, ury, 1.0);
    }
    Conversion c;
    ConversionResult result;
};

TEST_F(SpecialsE2E, FiguresLandWhereTheirKeywordsSay) {
    const std::string bb = " llx=10 lly=20 urx=110 ury=120";
    struct Case {
        std::string special;
        double llx, lly, urx, ury;
    };
    const std::vector<Case> cases = {
        {"psfile=box.eps" + bb + " rwi=1000", 144, 576, 244, 676},
        {"psfile=box.eps" + bb + " rwi=500", 144, 576, 194, 626},
        {"psfile=box.eps" + bb + " rwi=500 rhi=2000", 144, 576, 194, 776},
        {"psfile=box.eps" + bb + " rhi=500", 144, 576, 194, 626},
        // Without a box the figure's own origin is the reference point.
        {"psfile=box.eps hscale=50 vscale=50", 149, 586, 199, 636},
        {"psfile=box.eps hscale=200 vscale=50", 164, 586, 364, 636},
        // Turned counterclockwise about the reference point.
        {"psfile=box.eps" + bb + " rwi=1000 angle=90", 44, 576, 144, 676},
        {"psfile=box.eps" + bb + " rwi=1000 hoffset=10 voffset=-20", 154, 556, 254, 656},
        {"psfile=box.eps hsize=50 vsize=30 clip", 154, 596, 194, 606},
        {"psfile=box.eps llx=10 lly=20 urx=60 ury=70 clip", 144, 576, 194, 626},
        {"psfile=box.eps llx=10 lly=20 urx=60 ury=70", 144, 576, 244, 676},
        {"PSFILE='box.eps' LLX=10 Lly=20 URX=110 urY=120 RWI=1000 CLIP", 144, 576, 244, 676},
        {"box.eps" + bb + " rwi=1000", 144, 576, 244, 676},
        // A wanted width of a figure without a width scales nothing.
        {"psfile=box.eps rwi=500", 154, 596, 254, 696},
        // The framed literal draws in points upwards from the reference point.
        {"\" 0 0 moveto 72 0 rlineto 0 36 rlineto -72 0 rlineto closepath fill", 144, 576, 216, 612},
    };
    std::vector<std::string> specials;
    for (const Case& k : cases) specials.push_back(k.special);
    std::vector<Box> pages = boxes(pages_with_specials(specials));
    ASSERT_EQ(pages.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].special);
        expect_box(pages[i], cases[i].llx, cases[i].lly, cases[i].urx, cases[i].ury);
    }
    EXPECT_NE(result.ps.find("%%BeginProcSet: special.pro"), std::string::npos);
}

// A magnified document magnifies its figures with everything else.
TEST_F(SpecialsE2E, MagnificationScalesFigures) {
    std::vector<Box> pages =
        boxes(pages_with_specials({"psfile=box.eps llx=10 lly=20 urx=110 ury=120 rwi=1000"}, 2000));
    ASSERT_EQ(pages.size(), 1u);
    expect_box(pages[0], 216, 432, 416, 632);
}

// Whatever a figure does to the stacks and the page device, the page goes
// on: a later figure and a rule still land where they belong.
TEST_F(SpecialsE2E, FigureCannotBreakThePage) {
    DviBuilder dvi;
    dvi.preamble("wreck");
    dvi.page(1).push().right(inch).down(2 * inch).special("psfile=wreck.eps").pop();
    dvi.push().right(3 * inch).down(2 * inch).special("psfile=wreck.eps").pop();
    dvi.push().right(2 * inch).down(5 * inch).put_rule(inch / 10, inch).pop().eop();
    dvi.page(2).push().right(inch).down(2 * inch).special("psfile=box.eps llx=10 lly=20 urx=110 ury=120 rwi=1000");
    dvi.pop().eop().postamble();
    std::vector<Box> pages = boxes(dvi);
    ASSERT_EQ(pages.size(), 2u);
    // The first figure at (144, 576), the rule's right end at 3 inches, 6.1
    // inches from the top; the second figure 3 inches right, 10 points high.
    expect_box(pages[0], 144, 792 - 72 - 360, 288 + 10, 586);
    expect_box(pages[1], 144, 576, 244, 676);
}

TEST_F(SpecialsE2E, LiteralsAndPrologLiterals) {
    DviBuilder dvi;
    dvi.preamble("literals");
    dvi.page(1);
    // Prolog literals define a procedure in SDict, which a framed literal
    // sees and a ps: literal begins; one literal leaves operands and ends
    // dictionaries, which the prolog survives.
    dvi.special("!/quorvsquare {0 0 moveto 30 0 rlineto 0 -30 rlineto -30 0 rlineto closepath fill} def");
    dvi.special("! 1 2 3 end end");
    dvi.push().right(inch).down(2 * inch).special("ps: gsave currentpoint translate SDict begin quorvsquare end grestore").pop();
    dvi.push().right(2 * inch).down(2 * inch).special("\" quorvsquare").pop();
    dvi.eop().postamble();
    std::vector<Box> pages = boxes(dvi, {"-D", "72"});
    ASSERT_EQ(pages.size(), 1u);
    // A ps: literal works in pixels (here points at 72 dpi, y downwards), a
    // framed literal in points upwards.
    expect_box(pages[0], 144, 546, 246, 606);
    size_t defspecial = result.ps.find("TeXDict begin @defspecial\n\n/quorvsquare");
    EXPECT_NE(defspecial, std::string::npos);
    EXPECT_LT(defspecial, result.ps.find("%%EndProlog"));
}

TEST_F(SpecialsE2E, PageLiteralsFindPrologDefinitions) {
    DviBuilder dvi;
    dvi.preamble("literals");
    // A prolog literal's procedure used by plain page literals, without
    // SDict begin; another prolog literal redefines a name the page itself
    // uses for its moves (a), which must not change how the page moves.
    dvi.page(1);
    dvi.special("!/quorvsquare {0 0 moveto 30 0 rlineto 0 -30 rlineto -30 0 rlineto closepath fill} def");
    dvi.special("!/a {pop pop} def");
    dvi.push().right(inch).down(2 * inch).special("ps: gsave currentpoint translate quorvsquare grestore").pop();
    dvi.push().right(3 * inch).down(2 * inch).special("ps::[begin] gsave currentpoint translate quorvsquare grestore").pop();
    dvi.eop();
    // The page after keeps the same dictionaries.
    dvi.page(2).push().right(2 * inch).down(3 * inch).special("ps: gsave currentpoint translate quorvsquare grestore").pop();
    dvi.eop().postamble();
    std::vector<Box> pages = boxes(dvi, {"-D", "72"});
    ASSERT_EQ(pages.size(), 2u);
    expect_box(pages[0], 144, 576, 318, 606);
    expect_box(pages[1], 216, 504, 246, 534);
}

TEST_F(SpecialsE2E, PaperFromTheDocument) {
    DviBuilder dvi;
    dvi.preamble("paper").page(1).special("papersize=210mm,297mm").eop();
    dvi.page(2).special("papersize=148mm,210mm").eop().postamble();
    boxes(dvi);
    EXPECT_NE(result.ps.find("%%BoundingBox: 0 0 596 842\n"), std::string::npos) << result.ps.substr(0, 400);
    EXPECT_NE(result.ps.find("@start"), std::string::npos);
    // No figure or literal: no special.pro.
    EXPECT_EQ(result.ps.find("special.pro"), std::string::npos);

    DviBuilder turned;
    turned.preamble("landscape").page(1).special("landscape").eop().postamble();
    boxes(turned);
    EXPECT_NE(result.ps.find("%%Orientation: Landscape"), std::string::npos);
    // A paper size given on the command line wins over the document's.
    boxes(turned, {"-T", "8.5in,11in"});
    EXPECT_EQ(result.ps.find("%%Orientation: Landscape"), std::string::npos);
    EXPECT_NE(result.err.find("both landscape and papersize specified:  ignoring landscape"), std::string::npos);
}

TEST_F(SpecialsE2E, SecureModeRunsNoFigureCommand) {
    std::vector<std::string> specials = {"psfile=\"`cat box.eps\" llx=10 lly=20 urx=110 ury=120 rwi=1000",
                                         "ps: plotfile \"`cat box.eps\""};
    // Without -R the commands run and their figures print.
    std::vector<Box> pages = boxes(pages_with_specials(specials));
    ASSERT_EQ(pages.size(), 2u);
    expect_box(pages[0], 144, 576, 244, 676);
    EXPECT_FALSE(pages[1].empty);

    pages = boxes(pages_with_specials(specials), {"-R"});
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[0].empty);
    EXPECT_TRUE(pages[1].empty);
    EXPECT_EQ(test::count_of(result.err, "Failure to execute cat box.eps; continuing"), 2u) << result.err;
}

// Figures that end early or lie about their binary sections: a count the
// file cannot hold is a warning and the figure is copied as text; a short
// file is copied as far as it goes.
TEST_F(SpecialsE2E, BrokenFigures) {
    c.write("lie.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%BeginBinary: 100000\n"
                       "0 0 moveto 10 0 rlineto 0 10 rlineto -10 0 rlineto closepath fill\n");
    std::string dos = "\xc5\xd0\xd3\xc6";
    dos += std::string("\x20\x00\x00\x00", 4) + std::string("\xff\xff\x00\x00", 4);   // 65535 bytes at 32
    dos += std::string(20, '\0') + "0 0 moveto 10 0 rlineto 0 10 rlineto -10 0 rlineto closepath fill\n";
    c.write("short.eps", dos);
    c.write("empty.eps", "");
    std::vector<Box> pages = boxes(pages_with_specials({"psfile=short.eps", "psfile=empty.eps"}));
    ASSERT_EQ(pages.size(), 2u);
    expect_box(pages[0], 144, 576, 154, 586);
    EXPECT_TRUE(pages[1].empty);

    pages = boxes(pages_with_specials({"psfile=lie.eps"}));
    ASSERT_EQ(pages.size(), 1u);
    expect_box(pages[0], 144, 576, 154, 586);
    EXPECT_NE(result.err.find("%%BeginBinary: count beyond the end of the file; copied as text"), std::string::npos)
        << result.err;
}

// What LaTeX's graphicx package writes, from a TeX-made file: a figure at its
// natural size, one scaled to an inch and one turned by ps: literals around
// the figure. The figure fills the lower half of its box, which shows the turn.
TEST_F(SpecialsE2E, FiguresFromGraphicx) {
    c.write("box.eps",
            "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 120\n"
            "10 20 moveto 100 0 rlineto 0 50 rlineto -100 0 rlineto closepath fill\n");
    c.write("doc.dvi", test::read_file(QUORV_SOURCE_DIR "/tests/e2e/data/graphicx-figures.dvi"));
    result = c.run({"-q", "doc"});
    ASSERT_EQ(result.status, 0) << result.err;
    test::GhostscriptResult gs = test::gs_bbox(c.file("doc.ps"));
    ASSERT_TRUE(gs.ok()) << gs.output;
    ASSERT_EQ(gs.pages.size(), 3u);
    expect_box(gs.pages[0], 72, 620, 172, 670);
    expect_box(gs.pages[1], 72, 648, 144, 684);
    expect_box(gs.pages[2], 122, 620, 172, 720);
}

TEST_F(SpecialsE2E, FigureConverters) {
    // A converter that draws a 10-point square, into the file named by its
    // third argument or on its standard output.
    const char script[] =
        "#!/bin/sh\n"
        "line='0 0 moveto 10 0 rlineto 0 10 rlineto -10 0 rlineto closepath fill'\n"
        "if [ $# = 3 ]; then echo \"$line\" >> \"$3\"; else echo \"$line\"; fi\n";
    c.write("tek2ps", script);
    c.write("iff2ps", script);
    std::filesystem::permissions(c.file("tek2ps"), std::filesystem::perms::owner_all);
    std::filesystem::permissions(c.file("iff2ps"), std::filesystem::perms::owner_all);
    c.write("pic.tek", "data\n");
    const char* path = std::getenv("PATH");
    c.set_env("PATH", c.dir() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    DviBuilder dvi = pages_with_specials({"tekfile=pic.tek", "ifffile=pic.tek hoffset=100", "tekfile=none.tek"});
    for (const std::vector<std::string>& output : {std::vector<std::string>{"-o", "doc.ps"},
                                                   std::vector<std::string>{"-o", "-"}}) {
        SCOPED_TRACE(output[1]);
        c.write_dvi(dvi);
        std::vector<std::string> args = output;
        args.insert(args.begin(), "-q");
        args.push_back("doc");
        result = c.run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        c.write("out.ps", result.ps);
        test::GhostscriptResult gs = test::gs_bbox(c.file("out.ps"));
        ASSERT_TRUE(gs.ok()) << gs.output;
        ASSERT_EQ(gs.pages.size(), 3u);
        expect_box(gs.pages[0], 144, 576, 154, 586);
        expect_box(gs.pages[1], 244, 576, 254, 586);
        EXPECT_TRUE(gs.pages[2].empty);
        EXPECT_NE(result.err.find(" couldn't open none.tek\n"), std::string::npos) << result.err;
    }
    // In secure mode the document starts no converter: the frames stay
    // empty, and no file is appended to.
    std::vector<Box> pages = boxes(dvi, {"-R"});
    ASSERT_EQ(pages.size(), 3u);
    for (const Box& b : pages) EXPECT_TRUE(b.empty);
    EXPECT_EQ(test::count_of(result.err, "Failure to execute tek2ps; continuing"), 2u) << result.err;
    EXPECT_EQ(test::count_of(result.err, "Failure to execute iff2ps; continuing"), 1u) << result.err;
}

}  // namespace
}  // namespace quorv
