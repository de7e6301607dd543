#include "passes/section_output.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_state.hpp"
#include "passes/prescan.hpp"
#include "dvi/sections.hpp"
#include "fonts/font_records.hpp"
#include "output/document.hpp"
#include "support/capture.hpp"
#include "support/dvi_builder.hpp"

namespace quorv {
namespace {

using test::DviBuilder;

// status is empty when the run went through and holds the exit status when it was ended early;
// after a failed prescan both texts stay empty.
struct Written {
    std::optional<int> status;
    std::string output;
    std::string progress;
};

class SectionOutput : public ::testing::Test {
protected:
    void SetUp() override {
        test::reset_dvi_run();
        test::make_font(0, 100000, 6);
    }

    // Pages numbered by `counters`, each setting the character c<n> where n
    // is its place in the file, so the output shows which page is which.
    DviBuilder document(const std::vector<int32_t>& counters) {
        DviBuilder dvi;
        dvi.preamble();
        char c = 'A';
        for (int32_t n : counters) dvi.page(n).font(0).set_char(c++).eop();
        dvi.postamble();
        return dvi;
    }

    // Prescan quietly, then write every section `copies` times.
    Written write(const DviBuilder& dvi, int copies = 1) {
        test::DviStream input(dvi.bytes());
        bool quiet = settings.quiet;
        // The prescan is silenced and the test's own setting put back after it, so that `progress`
        // holds what emission prints.
        settings.quiet = true;
        Written w;
        w.status = test::run_status([] { run_prescan(); });
        if (w.status) return w;
        settings.quiet = quiet;
        test::CapturedOutput output;
        test::CapturedDiag diagnostics;
        w.status = test::run_status([copies] {
            for (Section* s = section_state.sections; s != nullptr; s = s->next) emit_section(s, copies);
        });
        w.output = output.text();
        w.progress = diagnostics.text();
        return w;
    }

    // The characters shown, in output order: one per page.
    static std::string page_order(const std::string& output) {
        // "Fa(" opens a string in font 0, so "Fa(A)p" yields 'A'. This works while a page holds
        // one character and font 0 is the font named Fa.
        std::string order;
        for (size_t at = output.find("Fa("); at != std::string::npos; at = output.find("Fa(", at + 1))
            order += output[at + 3];
        return order;
    }
};

TEST_F(SectionOutput, OneSectionDocument) {
    dvi_state.dvi_path = "/docs/a(b)\\c.dvi";
    settings.paper_width = 39158280;
    settings.paper_height = 50665656;
    Written w = write(document({1, 2}));
    ASSERT_EQ(w.status, std::nullopt);
    EXPECT_EQ(w.output,
              "TeXDict begin 39158280 50665656 1000 300 300 (/docs/a\\(b\\)\\\\c.dvi)\n"
              "@start end\n"
              "%%EndProlog\n"
              "%%BeginSetup\n"
              "%%Feature: *Resolution 300dpi\n"
              "TeXDict begin\n"
              "%%EndSetup\n"
              "%%Page: 1 1\n"
              "1 0 bop 0 0 a Fa(A)p eop\n"
              "%%Page: 2 2\n"
              "2 1 bop 0 0 a Fa(B)p eop\n"
              "%%Trailer\n"
              "end");
    EXPECT_EQ(section_state.ps_page_ordinal, 2);
}

TEST_F(SectionOutput, LongPathIsCutTo99Characters) {
    std::string path(150, 'x');
    dvi_state.dvi_path = path.c_str();
    Written w = write(document({1}));
    EXPECT_NE(w.output.find("(" + std::string(99, 'x') + ")"), std::string::npos);
    EXPECT_EQ(w.output.find(std::string(100, 'x')), std::string::npos);
}

TEST_F(SectionOutput, Progress) {
    settings.quiet = false;
    struct Case {
        const char* name;
        std::vector<int32_t> counters;
        int page_copies;
        std::string progress;
    };
    // Each "[100] " takes 6 columns. After 12 items the line is at 72 and three more digits just
    // fit into 75, so a 13th is written; at 78 the next one starts a new line. The 30 items give
    // lines of 13, 13 and 4.
    const std::vector<int32_t> many(30, 100);
    std::string wrapped;
    // Only the number's width is reserved: a line holds 13 items, 78 columns.
    for (int i = 0; i < 30; ++i) wrapped += (i % 13 == 0 && i > 0 ? "\n" : "") + std::string("[100] ");
    const Case cases[] = {
        {"brackets and blanks", {1, 2, 3}, 1, "[1] [2] [3] "},
        {"the line is kept within 75 columns", many, 1, wrapped},
        {"a minus sign counts", {-5}, 1, "[-5] "},
        {"one dot per extra copy", {1, 2}, 3, "[1..] [2..] "},
    };
    for (const Case& c : cases) {
        test::reset_dvi_run();
        test::make_font(0, 100000, 6);
        settings.quiet = false;
        settings.page_copies = c.page_copies;
        Written w = write(document(c.counters));
        EXPECT_EQ(w.progress, c.progress) << c.name;
    }
}

TEST_F(SectionOutput, ManyCopiesReserveNoRoomForTheirDots) {
    settings.quiet = false;
    settings.page_copies = 25;
    progress_column = 0;
    Written w = write(document({7}));
    // "[7" takes 2 columns, then 25 dots... 24 dots after the first copy.
    std::string expected = "[7" + std::string(24, '.') + "] ";
    EXPECT_EQ(w.progress, expected);
    test::reset_dvi_run();
    test::make_font(0, 100000, 6);
    settings.quiet = false;
    settings.page_copies = 25;
    // Set after the reset, to start late on the line. "[7" brings the column to 62, 13 dots fill
    // it up to 75, and the other 11 of the 24 go to a new line.
    progress_column = 60;
    w = write(document({7}));
    EXPECT_EQ(w.progress, "[7" + std::string(13, '.') + "\n" + std::string(11, '.') + "] ");
}

TEST_F(SectionOutput, PageCopiesRenderEachPageAgain) {
    settings.page_copies = 3;
    Written w = write(document({1, 2}));
    EXPECT_EQ(page_order(w.output), "AAABBB");
    // Each copy counts as a page of its own, so the third copy of page 2 has the ordinal 2 * 3 =
    // 6.
    EXPECT_NE(w.output.find("%%Page: 2 6\n"), std::string::npos);
}

// The copies argument repeats the section as a whole, where settings.page_copies repeats each page
// in place: ABAB and not AABB.
TEST_F(SectionOutput, SectionCopiesRepeatThePages) {
    Written w = write(document({1, 2}), 2);
    EXPECT_EQ(page_order(w.output), "ABAB");
    EXPECT_EQ(section_state.ps_page_ordinal, 4);
}

TEST_F(SectionOutput, ReverseFollowsBackPointersAndSkipsFilteredPages) {
    settings.reverse = true;
    settings.odd_only = true;
    // Pages 5, 3 and 1 pass the filter. Pages 4 and 2 are not written, but the way back still
    // leads through their back pointers.
    Written w = write(document({1, 2, 3, 4, 5}));
    ASSERT_EQ(w.status, std::nullopt);
    EXPECT_EQ(page_order(w.output), "ECA");
}

TEST_F(SectionOutput, ReverseWithSections) {
    settings.reverse = true;
    // The sections come out in an order that keeps the whole document reversed, not just the pages
    // inside each section.
    settings.section_size = 2;
    Written w = write(document({1, 2, 3, 4, 5}));
    ASSERT_EQ(w.status, std::nullopt);
    EXPECT_EQ(page_order(w.output), "EDCBA");
}

TEST_F(SectionOutput, ForwardSkipsFilteredPagesInsideASection) {
    settings.even_only = true;
    Written w = write(document({1, 2, 3, 4, 5}));
    EXPECT_EQ(page_order(w.output), "BD");
}

TEST_F(SectionOutput, BadBackPointerIsFatal) {
    settings.reverse = true;
    DviBuilder dvi = document({1, 2});
    std::vector<uint8_t> bytes = dvi.bytes();
    // The second page's back pointer points at itself.
    long second = dvi.page_positions()[1];
    // The position counts from the byte after the bop opcode. Ten four-byte counters fill bytes 0
    // to 39, so the back pointer starts at 40, high byte first; second - 1 is the opcode of this
    // same page.
    for (int i = 0; i < 4; ++i) bytes[second + 40 + i] = static_cast<uint8_t>((second - 1) >> (8 * (3 - i)));
    test::DviStream input(bytes);
    test::CapturedDiag diagnostics;
    // The prescan accepts the file; the pointer matters when emission steps back from the second
    // page.
    ASSERT_EQ(test::run_status([] { run_prescan(); }), std::nullopt);
    test::CapturedOutput output;
    EXPECT_EQ(test::run_status([] { emit_section(section_state.sections, 1); }), 1);
    EXPECT_NE(diagnostics.text().find("! Bad DVI file: bad back pointer"), std::string::npos);
}

TEST_F(SectionOutput, NoComments) {
    settings.no_comments = true;
    Written w = write(document({1}));
    // With the comments gone, tokens run on with blanks between them instead of starting new lines
    // around each comment.
    EXPECT_EQ(w.output, "TeXDict begin 0 0 1000 300 300 () @start end\nTeXDict begin\n1 0 bop 0 0 a Fa(A)p eop end");
}

TEST_F(SectionOutput, EpsfHasNoPageComment) {
    epsf_box_text = "%%BoundingBox: 0 0 10 10";
    Written w = write(document({1}));
    EXPECT_EQ(w.output.find("%%Page"), std::string::npos);
    EXPECT_NE(w.output.find("1 0 bop"), std::string::npos);
}

TEST_F(SectionOutput, SeveralSectionsInOneFile) {
    settings.several_sections_in_one_file = true;
    settings.section_size = 1;
    Written w = write(document({4, 5}));
    ASSERT_EQ(w.status, std::nullopt);
    // Each section carries its own @start and its own bos and eos. The page count in bop goes on
    // across sections, so the second one opens with "5 1 bop".
    const std::string section_one =
        "%QUORVBeginSection\n"
        "TeXDict begin\n"
        "0 0 1000 300 300 () @start bos\n"
        "%QUORVSectionPage: 4\n"
        "4 0 bop 0 0 a Fa(A)p eop\n"
        "%QUORVSectionTrailer\n"
        "eos end\n"
        "%QUORVEndSection\n";
    EXPECT_NE(w.output.find(section_one), std::string::npos) << w.output;
    EXPECT_NE(w.output.find("%QUORVSectionPage: 5\n5 1 bop"), std::string::npos) << w.output;
}

TEST_F(SectionOutput, FontsOfTheSectionAreDownloadedInOrder) {
    FontDescriptor* second = test::make_font(1, 100000, 6);
    second->section_number = 0;
    fonts.font_table[0]->section_number = 0;
    DviBuilder dvi;
    dvi.preamble().page(1).font(0).chars("a").font(1).chars("b").eop().postamble();
    Written w = write(dvi);
    ASSERT_EQ(w.status, std::nullopt);
    // The placeholder download gives each font its number in the section:
    // the font list is newest first.
    EXPECT_EQ(second->section_number, 1);
    EXPECT_EQ(fonts.font_table[0]->section_number, 2);
    // Number 1 gives the name Fa and number 2 gives Fb. Font 1, made last, heads the list, so the
    // text in font 0 comes out under Fb.
    EXPECT_NE(w.output.find("Fb(a)p Fa(b)p"), std::string::npos) << w.output;
}

}  // namespace
}  // namespace quorv
