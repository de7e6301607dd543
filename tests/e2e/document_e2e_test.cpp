// A document made by the frame around a one-page section must be accepted by
// Ghostscript, with the real prologues and with crop marks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/search_paths.hpp"
#include "driver/run.hpp"
#include "base/settings.hpp"
#include "dvi/sections.hpp"
#include "output/document.hpp"
#include "output/output_stream.hpp"
#include "output/paper.hpp"
#include "output/headers.hpp"
#include "support/capture.hpp"
#include "support/ghostscript.hpp"

namespace quorv {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// Enough of the page procedures for a frame test when the real prologue is
// not there: pixels, y downwards, the origin one inch in from the top left.
const char* const stub_prologue = R"(%!
/TeXDict 200 dict def
TeXDict begin
/@start { pop /vres exch def /hres exch def pop /ph exch def /pw exch def } def
/bop { pop pop /page-save save def
  72 ph 65781.76 div 72 sub translate 72 hres div 72 vres div neg scale } def
/eop { showpage page-save restore } def
/v { /rh exch def /rw exch def moveto rw 0 rlineto 0 rh neg rlineto rw neg 0 rlineto closepath fill } def
/@landscape { } def /@manualfeed { } def /@copies { pop } def
end
)";

class DocumentE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::ghostscript_available()) GTEST_SKIP() << "Ghostscript is not installed";
        reset_run_state();
        settings.quiet = true;
        section_state.total_pages = 1;
        section.page_count = 1;
        output_ = dir.file("out.ps");
        settings.output_name = output_.c_str();
        document_source.dvi_name = "test.dvi";
    }
    void TearDown() override { paths.header.dirs.clear(); }

    // Headers from the source tree, or the stub when tex.pro is not written yet.
    void use_headers(bool real) {
        std::string source = std::string(QUORV_SOURCE_DIR) + "/prologues/";
        write_file(dir.file("tex.pro"), stub_prologue);
        std::filesystem::copy_file(source + "crop.pro", dir.file("crop.pro"));
        prologue_dir_ = real ? source : dir.path() + "/";
        paths.header.dirs = {prologue_dir_.c_str()};
        add_header("tex.pro");
    }

    // The section of one page with a one-inch square at the DVI origin, as
    // section output writes it.
    std::string make_document() {
        begin_document(&section);
        emit_raw_text(after_prolog_);
        emit_token("TeXDict");
        emit_token("begin");
        emit_number(paper_width_sp());
        emit_number(paper_height_sp());
        emit_real(1000);
        emit_number(settings.hres);
        emit_number(settings.vres);
        emit_token("(test.dvi)");
        emit_token("@start");
        emit_token("end");
        write_setup();
        emit_newline();
        emit_raw_text("%%Page: 1 1\n");
        emit_number(1);
        emit_number(0);
        emit_token("bop");
        hh = 0;
        vv = 300;
        draw_rule(300, 300);
        emit_token("eop");
        emit_newline();
        emit_raw_text("%%Trailer\n");
        emit_token("end");
        end_document();
        return read_file(output_);
    }

    // The document renders the one-inch square one inch from the left and
    // the top of a letter page.
    void expect_square_at_top_left() {
        make_document();
        test::GhostscriptResult r = test::gs_bbox(output_);
        EXPECT_TRUE(r.ok()) << r.output;
        ASSERT_EQ(r.pages.size(), 1u);
        EXPECT_NEAR(r.pages[0].llx, 72, 1);
        EXPECT_NEAR(r.pages[0].urx, 144, 1);
        EXPECT_NEAR(r.pages[0].ury, 720, 1);
        EXPECT_NEAR(r.pages[0].lly, 648, 1);
    }

    TempDir dir;
    std::string output_, prologue_dir_;
    const char* after_prolog_ = "";
    Section section;
};

TEST_F(DocumentE2E, StubPrologueRenders) {
    use_headers(false);
    expect_square_at_top_left();
}

TEST_F(DocumentE2E, RealPrologueRenders) {
    use_headers(true);
    expect_square_at_top_left();
}

TEST_F(DocumentE2E, CropMarksFrameTheEnlargedSheet) {
    use_headers(false);
    settings.crop_marks = true;
    test::CapturedDiag diag;  // the paper warnings
    std::string text = make_document();
    EXPECT_NE(text.find("%%BeginProcSet: crop.pro"), std::string::npos);
    // The sheet is letter plus about half an inch: 649 by 829 points.
    EXPECT_NE(text.find("%%BoundingBox: 0 0 649 829\n"), std::string::npos) << text;
    test::GhostscriptResult r = test::gs_bbox(output_);
    EXPECT_TRUE(r.ok()) << r.output;
    ASSERT_EQ(r.pages.size(), 1u);
    // Marks reach from 1 point inside the sheet's edges to the page corners.
    double sheet_w = (letter_width + crop_enlargement) / 65781.76, sheet_h = (letter_height + crop_enlargement) / 65781.76;
    EXPECT_NEAR(r.pages[0].llx, 1, 0.6);
    EXPECT_NEAR(r.pages[0].lly, 1, 0.6);
    EXPECT_NEAR(r.pages[0].urx, sheet_w - 1, 0.6);
    EXPECT_NEAR(r.pages[0].ury, sheet_h - 1, 0.6);
}

TEST_F(DocumentE2E, CropMarksMoveThePage) {
    use_headers(false);
    settings.crop_marks = true;
    test::CapturedDiag diag;
    // Without the marks only the square is left; it moved a quarter inch
    // right and down on the larger sheet.
    after_prolog_ = "TeXDict begin /crop@marks { } def end\n";
    make_document();
    test::GhostscriptResult r = test::gs_bbox(output_);
    EXPECT_TRUE(r.ok()) << r.output;
    ASSERT_EQ(r.pages.size(), 1u);
    double margin = crop_enlargement / 2 / 65781.76;
    double sheet_h = (letter_height + crop_enlargement) / 65781.76;
    EXPECT_NEAR(r.pages[0].llx, 72 + margin, 1);
    EXPECT_NEAR(r.pages[0].urx, 144 + margin, 1);
    EXPECT_NEAR(r.pages[0].ury, sheet_h - 72 - margin, 1);
    EXPECT_NEAR(r.pages[0].lly, sheet_h - 144 - margin, 1);
}

}  // namespace
}  // namespace quorv
