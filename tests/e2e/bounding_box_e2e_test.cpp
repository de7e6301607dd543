// EPSF output (-E): the declared bounding box encloses the marks that
// Ghostscript finds on the page and touches them within two points, for
// text, rules and a slanted font.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "specials/figures.hpp"
#include "support/bitmap_conversion.hpp"
#include "support/conversion.hpp"
#include "support/ghostscript.hpp"
#include "support/pk_builder.hpp"
#include "support/tfm_builder.hpp"

namespace quorv {
namespace {

using test::DviBuilder;

constexpr int32_t px = test::units_per_pixel_300;

// A fix-word of `pixels` at 300 dpi for the 10 point test fonts.
int32_t fix(double pixels) { return static_cast<int32_t>(pixels * 1000 / test::ten_point_units * (1 << 20)); }

// Rows `rows` high, the baseline under row `above` - 1; each row `width`
// wide, shifted right by `slant` pixels per row above the baseline.
test::PkGlyph slab(int code, int width, int rows, int above, double slant, int left) {
    std::vector<std::string> art;
    int columns = width + left + static_cast<int>(slant * above) + 2;
    for (int r = 0; r < rows; ++r) {
        int shift = left + static_cast<int>(std::lround(slant * (above - 0.5 - r)));
        std::string row(static_cast<size_t>(columns), '.');
        for (int c = 0; c < width; ++c) row[static_cast<size_t>(shift + c)] = '#';
        art.push_back(row);
    }
    test::PkGlyph glyph(code, art);
    glyph.x_offset = left;
    glyph.y_offset = above - 1;
    glyph.escapement = width;
    glyph.tfm_width = fix(width);
    return glyph;
}

// A font of one such glyph, with metrics that say the same: its width, its
// height and depth, and its slant.
void add_slab_font(test::BitmapWorkspace& ws, const std::string& name, int width, int rows, int above,
                   double slant) {
    test::PkFile pk;
    pk.design_size = 10 << 20;
    pk.glyphs.push_back(slab(65, width, rows, above, slant, slant > 0 ? 4 : 0));
    test::TfmSpec tfm;
    tfm.chars = {{65, fix(width), fix(above), fix(rows - above)}};
    if (slant != 0) tfm.params = {static_cast<int32_t>(slant * (1 << 20))};
    ws.write("tfm/" + name + ".tfm", test::build_tfm(tfm));
    ws.add_pk(name, pk, 300);
}

struct DeclaredBox {
    int llx = 0, lly = 0, urx = 0, ury = 0;
    bool found = false;
};

DeclaredBox declared_box(const std::string& ps) {
    DeclaredBox b;
    size_t at = ps.find("\n%%BoundingBox: ");
    if (at == std::string::npos) return b;
    b.found = std::sscanf(ps.c_str() + at + 16, "%d %d %d %d", &b.llx, &b.lly, &b.urx, &b.ury) == 4;
    return b;
}

class EpsfBox : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::ghostscript_available()) GTEST_SKIP() << "Ghostscript not installed";
        add_slab_font(ws, "slab", 30, 40, 30, 0);
        add_slab_font(ws, "slanted", 20, 40, 30, 0.25);
    }
    // Converts a one-page document with -E and checks its box against the
    // marks; returns the declared box.
    DeclaredBox check(const std::function<void(DviBuilder&)>& body, std::vector<std::string> options = {}) {
        DviBuilder dvi;
        dvi.preamble("epsf", 1000, test::pixel_num, test::pixel_den)
            .font_def(0, "slab", test::ten_point_units, test::ten_point_units)
            .font_def(1, "slanted", test::ten_point_units, test::ten_point_units)
            .page(1)
            .down(200 * px)
            .right(100 * px);
        body(dvi);
        dvi.eop().postamble();
        ws.write_dvi("doc.dvi", dvi);
        std::vector<std::string> args = {"-q", "-E"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-o", "doc.eps", "doc"});
        test::BitmapRun run = ws.run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        std::string ps = test::read_file(ws.file("doc.eps"));
        EXPECT_EQ(ps.rfind("%!PS-Adobe-2.0 EPSF-2.0\n", 0), 0u) << ps.substr(0, 200);
        DeclaredBox box = declared_box(ps);
        EXPECT_TRUE(box.found);
        test::GhostscriptResult gs = test::gs_bbox(ws.file("doc.eps"));
        EXPECT_TRUE(gs.ok()) << gs.output;
        if (gs.pages.size() != 1 || gs.pages[0].empty) {
            ADD_FAILURE() << "no marks: " << gs.output;
            return box;
        }
        const test::Box& marks = gs.pages[0];
        // Inside the box, and no more than two points away from it.
        EXPECT_LE(box.llx, marks.llx);
        EXPECT_LE(box.lly, marks.lly);
        EXPECT_GE(box.urx, marks.urx);
        EXPECT_GE(box.ury, marks.ury);
        EXPECT_LE(marks.llx - box.llx, 2.0);
        EXPECT_LE(marks.lly - box.lly, 2.0);
        EXPECT_LE(box.urx - marks.urx, 2.0);
        EXPECT_LE(box.ury - marks.ury, 2.0);
        return box;
    }
    test::BitmapWorkspace ws;
};

TEST_F(EpsfBox, Text) {
    check([](DviBuilder& d) { d.font(0).set_char(65).set_char(65).right(50 * px).set_char(65); });
}

TEST_F(EpsfBox, Rules) {
    check([](DviBuilder& d) { d.set_rule(50 * px, 80 * px).down(100 * px).put_rule(3 * px, 300 * px); });
}

TEST_F(EpsfBox, SlantedFont) {
    check([](DviBuilder& d) { d.font(1).set_char(65).down(80 * px).set_char(65); });
}

TEST_F(EpsfBox, TextRulesAndSlantTogether) {
    check([](DviBuilder& d) {
        d.push().font(0).set_char(65).right(20 * px).set_rule(50 * px, 80 * px).pop();
        d.push().right(-60 * px).down(150 * px).font(1).set_char(65).pop();
    });
}

TEST_F(EpsfBox, OffsetMovesTheBox) {
    auto body = [](DviBuilder& d) { d.font(0).set_char(65); };
    DeclaredBox plain = check(body);
    DeclaredBox moved = check(body, {"-O", "1in,0in"});
    EXPECT_EQ(moved.llx - plain.llx, 72);
    EXPECT_EQ(moved.urx - plain.urx, 72);
    EXPECT_EQ(moved.lly, plain.lly);
}

// A figure 100 points square, drawn 50 points wide: its declared box counts.
TEST_F(EpsfBox, IncludedFigure) {
    ws.write("fig.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n"
                        "0 0 moveto 100 0 lineto 100 100 lineto 0 100 lineto closepath fill\n");
    check([](DviBuilder& d) {
        d.font(0).set_char(65).right(100 * px).special("psfile=fig.eps llx=0 lly=0 urx=100 ury=100 rwi=500");
    });
    // The EPSF file is itself a figure that another document can include.
    std::string eps = test::read_file(ws.file("doc.eps"));
    DeclaredBox box = declared_box(eps);
    ws.write("inner.eps", eps);
    DviBuilder outer;
    outer.preamble("outer", 1000, test::pixel_num, test::pixel_den)
        .page(1)
        .down(500 * px)
        .special("psfile=inner.eps llx=" + std::to_string(box.llx) + " lly=" + std::to_string(box.lly) +
                 " urx=" + std::to_string(box.urx) + " ury=" + std::to_string(box.ury))
        .eop()
        .postamble();
    ws.write_dvi("outer.dvi", outer);
    test::BitmapRun run = ws.run({"-q", "-o", "outer.ps", "outer"});
    EXPECT_EQ(run.status, 0) << run.err;
    test::GhostscriptResult gs = test::gs_bbox(ws.file("outer.ps"));
    EXPECT_TRUE(gs.ok()) << gs.output;
    ASSERT_EQ(gs.pages.size(), 1u);
    // The included page keeps its size: its box less the margins.
    const test::Box& marks = gs.pages[0];
    EXPECT_FALSE(marks.empty);
    EXPECT_NEAR(marks.urx - marks.llx, box.urx - box.llx - 2, 2.5);
    EXPECT_NEAR(marks.ury - marks.lly, box.ury - box.lly - 2, 2.5);
}

// A page with a background: the EPSF file paints it into its own box, so a
// document that includes the file keeps the rest of its page.
TEST_F(EpsfBox, BackgroundFillsTheBoxOnly) {
    DviBuilder dvi;
    dvi.preamble("epsf", 1000, test::pixel_num, test::pixel_den)
        .font_def(0, "slab", test::ten_point_units, test::ten_point_units)
        .page(1)
        .special("background gray 0.5")
        .down(200 * px)
        .right(100 * px)
        .font(0)
        .set_char(65)
        .eop()
        .postamble();
    ws.write_dvi("doc.dvi", dvi);
    test::BitmapRun run = ws.run({"-q", "-E", "-o", "doc.eps", "doc"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string eps = test::read_file(ws.file("doc.eps"));
    DeclaredBox box = declared_box(eps);
    ASSERT_TRUE(box.found);
    test::GhostscriptResult gs = test::gs_bbox(ws.file("doc.eps"));
    EXPECT_TRUE(gs.ok()) << gs.output;
    ASSERT_EQ(gs.pages.size(), 1u);
    EXPECT_NEAR(gs.pages[0].llx, box.llx, 0.5);
    EXPECT_NEAR(gs.pages[0].lly, box.lly, 0.5);
    EXPECT_NEAR(gs.pages[0].urx, box.urx, 0.5);
    EXPECT_NEAR(gs.pages[0].ury, box.ury, 0.5);

    // Included at half size two inches right and down in a page that also
    // holds a rule far from it: the marks are the rule and the figure's box.
    ws.write("inner.eps", eps);
    DviBuilder outer;
    outer.preamble("outer", 1000, test::pixel_num, test::pixel_den)
        .page(1)
        .push()
        .down(600 * px)
        .right(600 * px)
        .special("psfile=inner.eps llx=" + std::to_string(box.llx) + " lly=" + std::to_string(box.lly) +
                 " urx=" + std::to_string(box.urx) + " ury=" + std::to_string(box.ury) + " hscale=50 vscale=50")
        .pop()
        .down(2400 * px)
        .set_rule(30 * px, 30 * px)
        .eop()
        .postamble();
    ws.write_dvi("outer.dvi", outer);
    run = ws.run({"-q", "-o", "outer.ps", "outer"});
    ASSERT_EQ(run.status, 0) << run.err;
    gs = test::gs_bbox(ws.file("outer.ps"));
    EXPECT_TRUE(gs.ok()) << gs.output;
    ASSERT_EQ(gs.pages.size(), 1u);
    // The rule at (72, 792 - 72 - 576); the figure from (216, 720 - 144) up
    // and right by half its box.
    EXPECT_NEAR(gs.pages[0].llx, 72, 1);
    EXPECT_NEAR(gs.pages[0].lly, 144, 1);
    EXPECT_NEAR(gs.pages[0].urx, 216 + (box.urx - box.llx) / 2.0, 1);
    EXPECT_NEAR(gs.pages[0].ury, 576 + (box.ury - box.lly) / 2.0, 1);
}

}  // namespace
}  // namespace quorv
