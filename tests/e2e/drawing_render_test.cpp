// What the drawing specials write, rendered: tpic paths, fills, dashes and
// ellipses, zq: lines and bitmap pictures land where their coordinates say
// and print without a PostScript error, on a page made of tex.pro and the
// drawing procedures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.hpp"
#include "driver/run.hpp"
#include "output/output_stream.hpp"
#include "specials/pictures.hpp"
#include "support/capture.hpp"
#include "support/drawing_page.hpp"
#include "support/drawing_specials.hpp"
#include "support/ghostscript.hpp"
#include "support/picture_builder.hpp"

namespace quorv {
namespace {

// Page pixels (300 dpi, y downward, origin one inch from the top left
// corner of a letter page) to PostScript points from the lower left.
double px_x(double h) { return 72 + h * 72 / 300; }
double px_y(double v) { return 792 - 72 - v * 72 / 300; }

class DrawingRender : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::ghostscript_available()) GTEST_SKIP() << "Ghostscript not installed";
        reset_run_state();
        settings.quiet = true;
    }
    // The specials at (100, 200), then `after` (page code of its own).
    std::string page(const std::vector<std::string>& specials, const std::string& after = "") {
        test::CapturedOutput output;
        test::CapturedDiag diagnostics;
        hh = 100;
        vv = 200;
        emit_number(hh);
        emit_number(vv);
        emit_token("a");
        out.printer_h = hh;
        out.printer_v = vv;
        for (const std::string& s : specials) test::dispatch_drawing_special(s);
        const std::string path = dir.file("page.ps");
        test::write_file(path, test::drawing_document(output.text() + "\n" + after));
        return path;
    }
    void expect_box(const std::string& ps, double llx, double lly, double urx, double ury, double slack) {
        test::GhostscriptResult r = test::gs_bbox(ps);
        ASSERT_TRUE(r.ok()) << r.output;
        ASSERT_EQ(r.pages.size(), 1u);
        const test::Box& b = r.pages[0];
        ASSERT_FALSE(b.empty);
        EXPECT_NEAR(b.llx, llx, slack);
        EXPECT_NEAR(b.lly, lly, slack);
        EXPECT_NEAR(b.urx, urx, slack);
        EXPECT_NEAR(b.ury, ury, slack);
    }
    // The grey value (0 black, 255 white) of page pixel (h, v) rendered at 300 dpi.
    int gray_at(const std::string& pixels, int width, double h, double v) {
        const int column = static_cast<int>(300 + h);
        const int row = static_cast<int>(300 + v);
        return static_cast<unsigned char>(pixels[static_cast<size_t>(row) * width + column]);
    }
    test::TempDir dir;
};

TEST_F(DrawingRender, StrokedBoxLandsOnItsCorners) {
    // (100, 200) to (400, 500) pixels, a pen of 2 pixels.
    std::string ps = page({"pn 7", "pa 0 0", "pa 1000 0", "pa 1000 1000", "pa 0 1000", "pa 0 0", "fp"});
    expect_box(ps, px_x(100), px_y(500), px_x(400), px_y(200), 0.6);
}

TEST_F(DrawingRender, EllipseHasBothRadii) {
    // Centre (400, 500), radii 150 and 75 pixels.
    std::string ps = page({"ar 1000 1000 500 250 0 6.28319"});
    expect_box(ps, px_x(250), px_y(575), px_x(550), px_y(425), 0.6);
}

TEST_F(DrawingRender, FillsAreGrayAndTheTextGoesOnWhereItWas) {
    // A shaded square, then a rule drawn at the current point the page had
    // before the drawing: it must still be (100, 200).
    std::string ps = page({"sh 0.5", "pa 0 0", "pa 1000 0", "pa 1000 1000", "pa 0 1000", "pa 0 0", "ip"},
                          "-30 w currentpoint 4 4 v");
    std::string pixels;
    int width = 0, height = 0;
    test::GhostscriptResult r = test::gs_gray_pixels(ps, 300, &pixels, &width, &height);
    ASSERT_TRUE(r.ok()) << r.output;
    const int inside = gray_at(pixels, width, 250, 350);
    EXPECT_GT(inside, 100);
    EXPECT_LT(inside, 160);
    EXPECT_EQ(gray_at(pixels, width, 250, 150), 255);
    // The rule: 4 by 4 pixels with its lower left corner at (70, 200).
    EXPECT_EQ(gray_at(pixels, width, 72, 198), 0);
    EXPECT_EQ(gray_at(pixels, width, 72, 202), 255);
    EXPECT_EQ(gray_at(pixels, width, 72, 194), 255);
}

TEST_F(DrawingRender, DashedAndDottedLinesAndSplinesPrint) {
    std::string ps = page({"pn 8", "pa 0 0", "pa 1000 0", "da 0.1", "pa 0 100", "pa 1000 100", "pa 1000 500",
                           "dt 0.05", "pa 0 600", "pa 300 900", "pa 600 600", "sp 0.05", "pa 0 1000", "pa 500 1000",
                           "sp -0.02", "ar 0 0 100 100 1 1"});
    std::string pixels;
    int width = 0, height = 0;
    test::GhostscriptResult r = test::gs_gray_pixels(ps, 300, &pixels, &width, &height);
    ASSERT_TRUE(r.ok()) << r.output;
    // Eleven equal pieces along the first line, beginning and ending with a
    // dash: six dashes and five gaps.
    int runs = 0;
    bool dark = false;
    for (int h = 95; h <= 405; ++h) {
        const bool now = gray_at(pixels, width, h, 200) < 128;
        if (now && !dark) ++runs;
        dark = now;
    }
    EXPECT_EQ(runs, 6);
}

// Solid lines have round ends: a path of one point (drawing programs write
// the dots of dotted lines so) prints as a dot as wide as the pen.
TEST_F(DrawingRender, APathOfOnePointPrintsADot) {
    std::string ps = page({"pn 20", "pa 0 0", "pa 0 0", "fp", "pa 1000 0", "pa 1000 0", "pa 1000 0", "fp"});
    std::string pixels;
    int width = 0, height = 0;
    test::GhostscriptResult r = test::gs_gray_pixels(ps, 300, &pixels, &width, &height);
    ASSERT_TRUE(r.ok()) << r.output;
    // A pen of 6 pixels at (100, 200) and at (400, 200).
    for (double h : {100.0, 400.0}) {
        EXPECT_LT(gray_at(pixels, width, h, 200), 64) << h;
        EXPECT_LT(gray_at(pixels, width, h + 1.5, 201.5), 64) << h;
        EXPECT_EQ(gray_at(pixels, width, h + 5, 200), 255) << h;
        EXPECT_EQ(gray_at(pixels, width, h, 195), 255) << h;
    }
}

TEST_F(DrawingRender, ZqLinesBetweenPoints) {
    test::CapturedOutput output;
    hh = 100;
    vv = 200;
    test::dispatch_drawing_special("zq:point 1");
    hh = 400;
    vv = 300;
    test::dispatch_drawing_special("zq:point 2");
    test::dispatch_drawing_special("zq:line 1 2 1bp");
    hh = 500;
    test::dispatch_drawing_special("zq:moveto");
    vv = 600;
    test::dispatch_drawing_special("zq:lineto");
    const std::string path = dir.file("zq.ps");
    test::write_file(path, test::drawing_document(output.text()));
    expect_box(path, px_x(100), px_y(600), px_x(500), px_y(200), 1.0);
}

TEST_F(DrawingRender, PicturesPrintInsideTheirFrame) {
    // 40 by 20 pixels: the left half dark, the right half white.
    test::Art art(20, std::string(20, '#') + std::string(20, '.'));
    const std::vector<std::pair<const char*, std::string>> files = {
        {"pcx", test::pcx_file(test::pcx_from_art(art))},
        {"msp 1", test::msp_file(1, 40, 20, test::msp_rows_from_art(art))},
        {"msp 2", test::msp_file(2, 40, 20, test::msp_rows_from_art(art))},
        {"bmp 1", test::bmp_file(test::bmp_from_art(art, 1))},
        {"bmp 4", test::bmp_file(test::bmp_from_art(art, 4))},
        {"bmp 24", test::bmp_file(test::bmp_from_art(art, 24))},
    };
    for (const auto& [what, file] : files) {
        test::CapturedOutput output;
        hh = 300;
        vv = 300;
        // Twice its own size: 80 by 40 pixels below and right of (300, 300).
        decode_picture(reinterpret_cast<const uint8_t*>(file.data()), file.size(), "pic", 80, 40);
        const std::string path = dir.file("pic.ps");
        test::write_file(path, test::drawing_document(output.text()));
        std::string pixels;
        int width = 0, height = 0;
        test::GhostscriptResult r = test::gs_gray_pixels(path, 300, &pixels, &width, &height);
        ASSERT_TRUE(r.ok()) << what << r.output;
        EXPECT_EQ(gray_at(pixels, width, 305, 305), 0) << what;
        EXPECT_EQ(gray_at(pixels, width, 335, 335), 0) << what;
        EXPECT_EQ(gray_at(pixels, width, 345, 305), 255) << what;
        EXPECT_EQ(gray_at(pixels, width, 305, 345), 255) << what;   // below the frame
        EXPECT_EQ(gray_at(pixels, width, 305, 295), 255) << what;   // above it
        EXPECT_EQ(gray_at(pixels, width, 295, 305), 255) << what;   // left of it
    }
}

}  // namespace
}  // namespace quorv
