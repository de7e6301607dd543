// Documents set in PostScript fonts named by a font map, converted by the
// binary and rendered by Ghostscript: glyphs of real Type 1 fonts (Debian's
// lmodern) land where the DVI file puts them, at TeX's widths, transformed
// and re-encoded as the map says.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "support/capture.hpp"
#include "support/conversion.hpp"
#include "support/dvi_builder.hpp"
#include "support/ghostscript.hpp"
#include "base/messages.hpp"

namespace quorv {
namespace {

const std::string lm_type1 = "/usr/share/texmf/fonts/type1/public/lm";
const std::string lm_tfm = "/usr/share/texmf/fonts/tfm/public/lm";
// Where lmodern puts its encoding vectors and its font map, below the trees
// of every kind of TeX file.
const std::string lm_enc = test::directory_of_file_below("/usr/share/texmf/fonts/enc", "lm-ec.enc");
const std::string lm_map = test::find_file_below("/usr/share/texmf/fonts/map", "lm.map");

constexpr int32_t ten_points = 10 << 16;
constexpr double letter_height = 792;

// The glyph H of LMRoman10-Regular at 10 points: its box in points from its
// origin (the font's metrics, 33 0 716 683 per thousand).
constexpr double h_left = 0.33, h_right = 7.16, h_top = 6.83;

bool lmodern_installed() {
    return std::filesystem::exists(lm_type1 + "/lmr10.pfb") && std::filesystem::exists(lm_tfm + "/ec-lmr10.tfm");
}

class ResidentFonts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!lmodern_installed()) GTEST_SKIP() << "Debian's lmodern is not installed";
        if (!test::ghostscript_available()) GTEST_SKIP() << "no Ghostscript";
        c.set_env("QUORVHEADERS", QUORV_SOURCE_DIR "/prologues;" + lm_type1 + ";" + lm_enc + ";" + c.dir());
    }
    // TeX font `name` with the metrics of ec-lmr10.
    void lm_metrics(const std::string& name) {
        c.write(name + ".tfm", test::read_file(lm_tfm + "/ec-lmr10.tfm"));
    }
    // One page: `text` in font 0 (`font` at 10pt) with its origin one inch
    // right of and one inch below the page origin.
    void one_line(const std::string& font, const std::string& text) {
        test::DviBuilder dvi;
        dvi.preamble().font_def(0, font, ten_points, ten_points).page(1);
        dvi.down(test::sp_per_inch).right(test::sp_per_inch).font(0).chars(text).eop().postamble();
        c.write_dvi(dvi);
    }
    test::Box page_box(const test::ConversionResult& r) {
        c.write("out.ps", r.ps);
        test::GhostscriptResult gs = test::gs_bbox(c.file("out.ps"));
        EXPECT_TRUE(gs.ok()) << gs.output;
        if (gs.pages.size() != 1) {
            ADD_FAILURE() << "pages: " << gs.pages.size() << "\n" << gs.output;
            return {};
        }
        return gs.pages[0];
    }
    std::string page_text(const test::ConversionResult& r) {
        c.write("out.ps", r.ps);
        std::string text;
        test::run_command("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile=- " +
                              test::shell_quoted(c.file("out.ps")) + " 2>&1",
                          &text);
        return text;
    }

    test::Conversion c;
};

// The glyph's origin is two inches from the left and the top edge of the
// letter page; one pixel at 300 dpi is 0.24 points.
TEST_F(ResidentFonts, GlyphLandsWhereTheDviPutsIt) {
    lm_metrics("ec-lmr10");
    c.write("psfonts.map", "ec-lmr10 LMRoman10-Regular \"enclmec ReEncodeFont\" <lm-ec.enc <lmr10.pfb\n");
    one_line("ec-lmr10", "H");
    test::ConversionResult r = c.run({"-q", "-j0", "doc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::count_of(r.ps, "%%BeginFont: LMRoman10-Regular\n"), 1u);
    EXPECT_NE(r.ps.find("%%DocumentFonts: LMRoman10-Regular\n"), std::string::npos);
    test::Box b = page_box(r);
    const double base = letter_height - 144;
    EXPECT_NEAR(b.llx, 144 + h_left, 0.5);
    EXPECT_NEAR(b.urx, 144 + h_right, 0.5);
    EXPECT_NEAR(b.lly, base, 0.5);
    EXPECT_NEAR(b.ury, base + h_top, 0.5);
}

// Partial download (the default) sends a smaller program that prints the
// same glyphs.
TEST_F(ResidentFonts, PartialDownloadPrintsTheSameGlyphs) {
    lm_metrics("ec-lmr10");
    c.write("psfonts.map", "ec-lmr10 LMRoman10-Regular \"enclmec ReEncodeFont\" <lm-ec.enc <lmr10.pfb\n");
    one_line("ec-lmr10", "H\xe7");
    test::ConversionResult whole = c.run({"-q", "-j0", "doc"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    test::ConversionResult part = c.run({"-q", "doc"});
    ASSERT_EQ(part.status, 0) << part.err;
    EXPECT_EQ(test::count_of(part.ps, "%%BeginFont: LMRoman10-Regular\n"), 1u);
    EXPECT_LT(part.ps.size(), whole.ps.size() / 2);
    test::Box a = page_box(whole), b = page_box(part);
    EXPECT_NEAR(a.llx, b.llx, 0.01);
    EXPECT_NEAR(a.lly, b.lly, 0.01);
    EXPECT_NEAR(a.urx, b.urx, 0.01);
    EXPECT_NEAR(a.ury, b.ury, 0.01);
    std::string text = page_text(part);
    EXPECT_NE(text.find("H\xc3\xa7"), std::string::npos) << text;
}

// Characters advance by TeX's widths: a TFM whose H is two ems wide puts
// the second H 20 points after the first, although the PostScript font's H
// is only 7.5 points wide. Both TeX fonts share the one font program.
TEST_F(ResidentFonts, TexWidthsDecideWhereTheNextCharacterGoes) {
    lm_metrics("ec-lmr10");
    test::TfmSpec wide;
    wide.chars = {{'H', 2 * test::fix_one, 683 * test::fix_one / 1000}};
    c.write_tfm("wide", wide);
    c.write("psfonts.map",
            "ec-lmr10 LMRoman10-Regular \"enclmec ReEncodeFont\" <lm-ec.enc <lmr10.pfb\n"
            "wide LMRoman10-Regular <lmr10.pfb\n");
    test::DviBuilder dvi;
    dvi.preamble().font_def(0, "wide", ten_points, ten_points).font_def(1, "ec-lmr10", ten_points, ten_points);
    dvi.page(1).push().down(test::sp_per_inch).right(test::sp_per_inch).font(0).chars("HH").pop();
    dvi.push().down(2 * test::sp_per_inch).right(test::sp_per_inch).font(1).chars("H").pop().eop().postamble();
    c.write_dvi(dvi);
    test::ConversionResult r = c.run({"-q", "-j0", "doc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::count_of(r.ps, "%%BeginFont: LMRoman10-Regular\n"), 1u);
    test::Box b = page_box(r);
    EXPECT_NEAR(b.llx, 144 + h_left, 0.5);
    EXPECT_NEAR(b.urx, 144 + 20 + h_right, 0.5);
    EXPECT_NEAR(b.lly, letter_height - 216, 0.5);
    EXPECT_NEAR(b.ury, letter_height - 144 + h_top, 0.5);
}

// The map's instructions transform the font: slanted by half a unit per
// unit up, the H's top right corner moves right by half its height; extended
// by one half, the H is half as wide. The second H still follows at TeX's
// width of the H, 7.5 points.
TEST_F(ResidentFonts, InstructionsSlantAndExtend) {
    struct Case {
        const char* instructions;
        double left, right;
    } cases[] = {
        {".5 SlantFont", h_left, h_right + h_top / 2},
        {".5 ExtendFont", h_left / 2, h_right / 2},
        {"2 ExtendFont .5 SlantFont", 2 * h_left, 2 * h_right + h_top / 2},
    };
    for (const Case& k : cases) {
        lm_metrics("lmt");
        c.write("psfonts.map", std::string("lmt LMRoman10-Regular \"") + k.instructions + "\" <lmr10.pfb\n");
        one_line("lmt", "HH");
        test::ConversionResult r = c.run({"-q", "-j0", "doc"});
        ASSERT_EQ(r.status, 0) << r.err;
        test::Box b = page_box(r);
        EXPECT_NEAR(b.llx, 144 + k.left, 0.5) << k.instructions;
        EXPECT_NEAR(b.urx, 144 + 7.5 + k.right, 0.5) << k.instructions;
        EXPECT_NEAR(b.ury, letter_height - 144 + h_top, 0.5) << k.instructions;
    }
}

// An encoding vector sent as a header re-encodes the font: here code 65
// names the glyph B. The real Cork encoding of Latin Modern gives the
// accented letters.
TEST_F(ResidentFonts, ReEncodeFontWithAnEncodingHeader) {
    std::string vector = "/SwapEncoding [";
    for (int code = 0; code < 256; ++code) vector += code == 65 ? " /B" : code == 66 ? " /A" : " /.notdef";
    c.write("swap.enc", vector + " ] def\n");
    lm_metrics("swapped");
    lm_metrics("ec-lmr10");
    c.write("psfonts.map",
            "swapped LMRoman10-Regular \"SwapEncoding ReEncodeFont\" <swap.enc <lmr10.pfb\n"
            "ec-lmr10 LMRoman10-Regular \"enclmec ReEncodeFont\" <lm-ec.enc <lmr10.pfb\n");
    test::DviBuilder dvi;
    dvi.preamble().font_def(0, "swapped", ten_points, ten_points).font_def(1, "ec-lmr10", ten_points, ten_points);
    dvi.page(1).push().down(test::sp_per_inch).font(0).chars("AB").pop();
    dvi.push().down(2 * test::sp_per_inch).font(1).chars("Fran\xe7" "ais").pop().eop().postamble();
    c.write_dvi(dvi);
    test::ConversionResult r = c.run({"-q", "-j0", "doc"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The encodings travel as procedure sets, the program as a font.
    EXPECT_NE(r.ps.find("%%BeginProcSet: swap.enc"), std::string::npos);
    EXPECT_NE(r.ps.find("%%BeginProcSet: lm-ec.enc"), std::string::npos);
    std::string text = page_text(r);
    EXPECT_NE(text.find("BA"), std::string::npos) << text;
    EXPECT_NE(text.find("Fran\xc3\xa7" "ais"), std::string::npos) << text;
}

// Instructions that fail leave the font as it is, rather than stopping the
// document.
TEST_F(ResidentFonts, FailingInstructionsPrintTheFontUntransformed) {
    for (const char* instructions : {"nosuchprocedure", "1 2 3", "pop pop", ".5", "[/A /B] ReEncodeFont"}) {
        lm_metrics("lmt");
        c.write("psfonts.map", std::string("lmt LMRoman10-Regular \"") + instructions + "\" <lmr10.pfb\n");
        one_line("lmt", "H");
        test::ConversionResult r = c.run({"-q", "-j0", "doc"});
        ASSERT_EQ(r.status, 0) << r.err;
        test::Box b = page_box(r);
        EXPECT_NEAR(b.llx, 144 + h_left, 0.5) << instructions;
        EXPECT_NEAR(b.urx, 144 + h_right, 0.5) << instructions;
    }
}

// A font the printer has needs no program: nothing is downloaded, also with
// partial download on (the default).
TEST_F(ResidentFonts, PrinterFontNeedsNoDownload) {
    lm_metrics("ptm");
    c.write("psfonts.map", "ptm Times-Roman\n");
    one_line("ptm", "H");
    test::ConversionResult r = c.run({"-q", "doc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.ps.find("%%BeginFont"), std::string::npos);
    EXPECT_NE(r.ps.find("/Times-Roman rf"), std::string::npos);
    test::Box b = page_box(r);
    EXPECT_FALSE(b.empty);
    EXPECT_NEAR(b.lly, letter_height - 144, 0.5);
}

// With -V a font whose program the map names goes to the bitmap fonts
// (here there are no bitmaps: the font prints blank); a font the printer
// has stays resident.
TEST_F(ResidentFonts, DownloadableFontsAsBitmapsWithV) {
    lm_metrics("ec-lmr10");
    lm_metrics("ptm");
    c.write("psfonts.map", "ec-lmr10 LMRoman10-Regular \"enclmec ReEncodeFont\" <lm-ec.enc <lmr10.pfb\n"
                           "ptm Times-Roman\n");
    test::DviBuilder dvi;
    dvi.preamble().font_def(0, "ec-lmr10", ten_points, ten_points).font_def(1, "ptm", ten_points, ten_points);
    dvi.page(1).down(test::sp_per_inch).font(0).chars("H").font(1).chars("H").eop().postamble();
    c.write_dvi(dvi);
    test::ConversionResult r = c.run({"-q", "-M", "-V", "-j0", "doc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.ps.find("%%BeginFont"), std::string::npos);
    EXPECT_EQ(r.ps.find("LMRoman10-Regular"), std::string::npos);
    EXPECT_NE(r.ps.find("/Times-Roman rf"), std::string::npos);
    EXPECT_NE(r.ps.find("%%DocumentFonts: Times-Roman\n"), std::string::npos);
}

// The installed configuration finds Debian's lm.map below the map tree, and
// its encodings and font programs along the header path: a Latin Modern
// document converts with no option.
TEST_F(ResidentFonts, InstalledConfigurationReadsTheLatinModernMap) {
    if (lm_map.empty()) GTEST_SKIP() << "no lm.map";
    std::string build_dir = std::filesystem::path(QUORV_BINARY).parent_path().string();
    if (!std::filesystem::exists(build_dir + "/config.ps")) GTEST_SKIP() << "no configured config.ps";
    c.set_env("TEXCONFIG", build_dir);
    // The header and font paths of the configuration stay behind ours.
    c.set_env("QUORVHEADERS", QUORV_SOURCE_DIR "/prologues;");
    c.set_env("TEXFONTS", c.dir() + ";");
    one_line("ec-lmr10", "H\xe7");
    test::ConversionResult r = c.run({"-q", "-j0", "doc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::count_of(r.ps, "%%BeginFont: LMRoman10-Regular\n"), 1u);
    EXPECT_NE(r.ps.find("%%BeginProcSet: lm-ec.enc"), std::string::npos);
    std::string text = page_text(r);
    EXPECT_NE(text.find("H\xc3\xa7"), std::string::npos) << text;
}

}  // namespace
}  // namespace quorv
