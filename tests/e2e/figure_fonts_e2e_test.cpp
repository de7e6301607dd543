// Fonts that an included figure names, through the binary: PostScript fonts
// go into the document's font comment, bitmap fonts of "%*Font:" comments
// are downloaded with the characters the figure uses and made known to it by
// fstore, and the document renders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run.hpp"
#include "output/headers.hpp"
#include "specials/specials.hpp"
#include "support/bitmap_conversion.hpp"
#include "support/capture.hpp"
#include "support/conversion.hpp"
#include "support/dvi_builder.hpp"
#include "support/ghostscript.hpp"
#include "support/pk_builder.hpp"

namespace quorv {
namespace {

using test::DviBuilder;

// Converts a one-page DVI file that sets the letter b and includes fig.eps, then checks what the
// fonts named by the figure leave in doc.ps. SetUp puts a 300 dpi PK font, tst, with glyphs for a
// and b into the workspace. A test hands its figure text to convert, which writes both inputs
// there and runs the binary, and only then can doc.ps be read back. Each test has its own fixture,
// so no output carries over.
class FigureFontsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        test::PkFile pk;
        for (int code : {'a', 'b'}) {
            test::PkGlyph glyph(code, {"########", "########", "########", "########", "########", "########"});
            // The top row lies 5 pixels above the reference row, so the last of the six rows (5 -
            // 5 = 0) rests on the baseline.
            glyph.y_offset = 5;
            glyph.tfm_width = test::fix_width(10, 300);
            glyph.escapement = 10;
            pk.glyphs.push_back(glyph);
        }
        ws.add_pk("tst", pk, 300);
    }
    test::BinaryRun convert(const std::string& figure) {
        ws.write("fig.eps", figure);
        DviBuilder dvi;
        dvi.preamble("figure fonts", 1000, test::pixel_num, test::pixel_den)
            .font_def(0, "tst", test::ten_point_units, test::ten_point_units)
            .page(1)
            .down(300 * test::units_per_pixel_300)
            .font(0)
            .set_char('b')
            .special("psfile=fig.eps llx=0 lly=0 urx=20 ury=20")
            .eop()
            .postamble();
        ws.write_dvi("doc.dvi", dvi);
        test::BinaryRun run = ws.run({"-q", "-M", "-o", "doc.ps", "doc"});
        // A failed run does not stop here: the caller still gets the result and its own checks
        // report too.
        EXPECT_EQ(run.status, 0) << run.err;
        return run;
    }
    test::BitmapWorkspace ws;
};

TEST_F(FigureFontsE2E, BitmapFontOfAFigure) {
    test::BinaryRun run = convert(
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n%*Font: tst 9.96265 9.96265 61:8\n%%EndComments\n"
        "0 0 moveto (a) tst 9.96265 fshow\n");
    std::string ps = test::read_file(ws.file("doc.ps"));
    EXPECT_NE(ps.find("%%BeginProcSet: finclude.pro"), std::string::npos);
    // The page's font is the figure's: one font, with both characters.
    std::vector<std::string> fonts = test::lines_starting(ps, "%QUORVBitmapFont: ");
    ASSERT_EQ(fonts.size(), 1u);
    // The page sets only b and the figure shows only a, so a count of 2 means both uses were
    // merged before the font was written.
    EXPECT_TRUE(fonts[0].starts_with("%QUORVBitmapFont: Fa tst ") && fonts[0].ends_with(" 2")) << fonts[0];
    EXPECT_NE(ps.find("/tst 9.96265 /Fa 1 fstore"), std::string::npos);
    if (test::ghostscript_available()) {
        test::GhostscriptResult gs = test::gs_bbox(ws.file("doc.ps"));
        EXPECT_TRUE(gs.ok()) << gs.output;
    }
}

TEST_F(FigureFontsE2E, PostScriptFontsOfAFigure) {
    // The header defers the font list with (atend), so the name is found only by reading on to the
    // trailer.
    test::BinaryRun run = convert("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n%%DocumentFonts: (atend)\n"
                                  "%%EndComments\n/Times-Roman findfont 10 scalefont setfont 0 0 moveto (x) show\n"
                                  "%%Trailer\n%%DocumentFonts: Times-Roman\n");
    std::string ps = test::read_file(ws.file("doc.ps"));
    EXPECT_NE(ps.find("\n%%DocumentFonts: Times-Roman\n"), std::string::npos) << ps.substr(0, 400);
    // An unmapped font costs one warning, while convert still expects status 0.
    EXPECT_EQ(test::count_of(run.err, "Font Times-Roman used in file fig.eps is not in the mapping file."), 1u)
        << run.err;
    EXPECT_EQ(ps.find("fstore"), std::string::npos);
}

}  // namespace
}  // namespace quorv
