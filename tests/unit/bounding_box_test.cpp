#include "passes/bounding_box.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/settings.hpp"
#include "config/search_paths.hpp"
#include "driver/run.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_state.hpp"
#include "dvi/sections.hpp"
#include "fonts/font_records.hpp"
#include "specials/figures.hpp"
#include "support/capture.hpp"
#include "support/dvi_builder.hpp"
#include "support/tfm_builder.hpp"

namespace quorv {
namespace {

using test::CapturedDiag;
using test::DviBuilder;
using test::fix_one;
using test::run_status;

// DVI units of a thousandth of a PostScript point (num 127, den 36), so that
// boxes read as whole points: a 10 point font is 10000 units.
constexpr int32_t pt = 1000;

class BoundingBox : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset has to come before the assignments below, which write to the same global run
        // state.
        reset_run_state();
        settings.quiet = true;
        dvi_state.num = 127;
        dvi_state.den = 36;
        dvi_state.magnification = 1000;
        tfm_dir_ = dir.path() + "/";
        paths.tfm.dirs = {tfm_dir_.c_str()};
        // Character 65: 5 points wide, 10 high, 2 deep at 10 points.
        test::TfmSpec plain;
        // TFM dimensions are fractions of the font size, so at 10 points fix_one / 2 is 5 points
        // and fix_one / 5 is 2.
        plain.chars = {{65, fix_one / 2, fix_one, fix_one / 5}};
        test::write_file(dir.file("test.tfm"), test::build_tfm(plain));
        test::TfmSpec slanted = plain;
        slanted.params = {fix_one / 4};
        test::write_file(dir.file("slanted.tfm"), test::build_tfm(slanted));
    }
    void TearDown() override {
        input.reset();
        // The list is global and outlives the fixture, so the temporary directory is taken off it
        // before the members are destroyed.
        paths.tfm.dirs.clear();
    }
    // Pages select the font by `number`; `name` decides which TFM file supplies its character
    // boxes.
    FontDescriptor* font(int32_t number, const char* name = "test") {
        FontDescriptor* f = test::make_font(number, 5 * pt, 21, 10 * pt);
        f->name = name;
        return f;
    }
    // The box of the first page of `dvi`, or the run's end status.
    std::string box_of(const DviBuilder& dvi, std::optional<int>* status = nullptr, std::string* messages = nullptr) {
        input.emplace(dvi.bytes());
        std::string text;
        CapturedDiag diag;
        // The 44 bytes are the parameters of bop, ten four-byte counts and a four-byte back
        // pointer, so reading starts at the page's first command. If the run ends inside the call,
        // text stays empty and s holds the status.
        std::optional<int> s = run_status([&] { text = epsf_bounding_box(dvi.page_positions().at(0) + 44); });
        if (status != nullptr) *status = s;
        if (messages != nullptr) *messages = diag.text();
        return text;
    }
    static DviBuilder page(const std::function<void(DviBuilder&)>& body) {
        DviBuilder dvi;
        dvi.preamble("t", 1000, 127, 36).page(1);
        body(dvi);
        dvi.eop().postamble();
        return dvi;
    }
    test::TempDir dir;
    std::string tfm_dir_;
    std::optional<test::DviStream> input;
};

// Rules take height before width: set_rule(20 * pt, 30 * pt) covers 72 to 102 across and 720 to
// 740 up, and the margin makes that 71 719 103 741. With w, x, y and z the character lands 10 - 10
// + 10 = 10 points right and 5 + 1 = 6 down, at (82, 714). A page without marks gets no margin.
TEST_F(BoundingBox, MarksOfThePage) {
    struct Case {
        const char* what;
        std::function<void(DviBuilder&)> body;
        const char* box;
    } cases[] = {
        // 72 points from the left, 720 up, one point of margin around.
        {"a character at the origin", [](DviBuilder& d) { d.font(0).set_char(65); }, "71 717 78 731"},
        {"an empty page", [](DviBuilder& d) { d.font(0); }, "72 72 72 72"},
        // A character the metrics do not have is a point at its position.
        {"a character outside the metrics", [](DviBuilder& d) { d.font(0).right(pt).set_char(66); }, "72 719 74 721"},
        {"a rule", [](DviBuilder& d) { d.set_rule(20 * pt, 30 * pt); }, "71 719 103 741"},
        {"a put rule, then a character", [](DviBuilder& d) { d.put_rule(20 * pt, 30 * pt).font(0).set_char(65); },
         "71 717 103 741"},
        {"rules without width or height", [](DviBuilder& d) { d.set_rule(20 * pt, 0).set_rule(0, 30 * pt).set_rule(-5, 9); },
         "72 72 72 72"},
        // The page moves by an empty rule's width as the rendering does.
        {"an empty rule moves", [](DviBuilder& d) { d.set_rule(0, 10 * pt).font(0).set_char(65); }, "81 717 88 731"},
        {"set advances, put does not",
         [](DviBuilder& d) { d.font(0).set_char(65).set_char(65).put_char(65).set_char(65); }, "71 717 88 731"},
        {"moves, push and pop",
         [](DviBuilder& d) { d.font(0).push().right(100 * pt).down(50 * pt).set_char(65).pop().set_char(65); },
         "71 667 178 731"},
        {"w, x, y and z",
         [](DviBuilder& d) { d.font(0).w(10 * pt).x(-10 * pt).y(5 * pt).z(1 * pt).w0().set_char(65).y0().z0(); },
         "81 711 88 725"},
        {"a font number above 255", [](DviBuilder& d) { d.font(300).set_char(65); }, "71 717 78 731"},
        // A slant widens the box to the right at the top and to the left
        // below the baseline: llx -0.5, urx 7.5 points.
        {"a slanted font", [](DviBuilder& d) { d.font(1).set_char(65); }, "71 717 81 731"},
        {"specials, font definitions and nop are read over",
         [](DviBuilder& d) { d.special("color push Red").font_def(9, "other").nop().font(0).set_char(65); },
         "71 717 78 731"},
    };
    font(0);
    // The slant of 0.25 moves the top of the character 10 * 0.25 = 2.5 points right and its bottom
    // 0.5 left. With the margin the edges are 70.5 and 80.5, which come out as 71 and 81.
    font(1, "slanted");
    font(300);
    for (const Case& c : cases) {
        std::optional<int> status;
        std::string messages;
        EXPECT_EQ(box_of(page(c.body), &status, &messages), c.box) << c.what;
        EXPECT_EQ(status, std::nullopt) << c.what << ": " << messages;
    }
}

// Offsets are in scaled points, 72.27 * 65536 to the inch, but the box is in PostScript points, so
// an inch adds 72 to both x values. A positive voffset moves the page down and takes 72 from both
// y values.
TEST_F(BoundingBox, OffsetsMoveTheBox) {
    font(0);
    settings.hoffset = 4736287;  // 1in
    EXPECT_EQ(box_of(page([](DviBuilder& d) { d.font(0).set_char(65); })), "143 717 150 731");
    settings.hoffset = 0;
    settings.voffset = 4736287;
    EXPECT_EQ(box_of(page([](DviBuilder& d) { d.font(0).set_char(65); })), "71 645 78 659");
}

// The factor comes from dvi_state, as the preamble of the page still says 1000. The origin stays
// put while the character grows to 10 wide, 20 high and 4 deep, covering 72 to 82 and 716 to 740.
TEST_F(BoundingBox, MagnificationScalesTheBox) {
    font(0);
    dvi_state.magnification = 2000;
    EXPECT_EQ(box_of(page([](DviBuilder& d) { d.font(0).set_char(65); })), "71 715 83 741");
}

TEST_F(BoundingBox, KeepsTheInputPosition) {
    font(0);
    DviBuilder dvi = page([](DviBuilder& d) { d.font(0).set_char(65); });
    input.emplace(dvi.bytes());
    // Position 3 lies in the preamble, away from the page, so a call that did not restore the
    // position would show.
    std::fseek(dvi_input.stream, 3, SEEK_SET);
    EXPECT_STREQ(epsf_bounding_box(dvi.page_positions().at(0) + 44), "71 717 78 731");
    EXPECT_EQ(std::ftell(dvi_input.stream), 3);
}

TEST_F(BoundingBox, ChecksumMismatchWarns) {
    test::TfmSpec spec;
    spec.checksum = 1234;
    spec.chars = {{65, fix_one / 2, fix_one, 0}};
    test::write_file(dir.file("summed.tfm"), test::build_tfm(spec));
    FontDescriptor* f = font(0, "summed");
    // Font record and TFM file now disagree, 99 against 1234. The box is still made from the file,
    // whose zero depth puts the bottom at 720 - 1 = 719.
    f->checksum = 99;
    std::string messages;
    EXPECT_EQ(box_of(page([](DviBuilder& d) { d.font(0).set_char(65); }), nullptr, &messages), "71 719 78 731");
    EXPECT_EQ(messages, "quorv: Checksum mismatch in summed\n");
    // The boxes are made once per font.
    box_of(page([](DviBuilder& d) { d.font(0).set_char(65); }), nullptr, &messages);
    EXPECT_EQ(messages, "");
}

// Opcode 139 is bop and 129 is set2, the form with a two-byte character code. Font 7 fails because
// only font 0 is made here.
TEST_F(BoundingBox, BrokenPagesEndTheRun) {
    struct Case {
        const char* what;
        std::function<void(DviBuilder&)> body;
        const char* message;
    } cases[] = {
        {"pop without push", [](DviBuilder& d) { d.pop(); }, "! More pops than pushes"},
        {"too many pushes",
         [](DviBuilder& d) {
             for (int i = 0; i < 100; ++i) d.push();
         },
         "! Out of stack space"},
        {"bop inside a page", [](DviBuilder& d) { d.byte(139); }, "! synch"},
        {"set2", [](DviBuilder& d) { d.byte(129).byte(0).byte(65); }, "! synch"},
        {"unknown font", [](DviBuilder& d) { d.font(7); }, "! no font selected"},
    };
    font(0);
    for (const Case& c : cases) {
        std::optional<int> status;
        std::string messages;
        box_of(page(c.body), &status, &messages);
        EXPECT_EQ(status, 1) << c.what;
        EXPECT_NE(messages.find(c.message), std::string::npos) << c.what << ": " << messages;
    }
}

// A section may begin with pages that are not printed: the box is that of
// its first printed page.
TEST_F(BoundingBox, SectionBoxSkipsPagesNotPrinted) {
    font(0);
    DviBuilder dvi;
    dvi.preamble("t", 1000, 127, 36);
    dvi.page(2).set_rule(20 * pt, 30 * pt).eop();
    dvi.page(3).font(0).set_char(65).eop();
    dvi.postamble();
    input.emplace(dvi.bytes());
    Section section;
    section.start = dvi.page_positions().at(0);
    section.page_count = 1;
    settings.odd_only = true;
    // Neither page carries the number 42, so a count0 left over from looking at the pages would be
    // noticed.
    dvi_state.count0 = 42;
    EXPECT_STREQ(section_epsf_box(&section), "71 717 78 731");
    EXPECT_EQ(dvi_state.count0, 42);
    settings.odd_only = false;
    // The section is the same but the setting has changed, so the box must be worked out anew, now
    // from the rule on page 2.
    EXPECT_STREQ(section_epsf_box(&section), "71 719 103 741");
}

// An included figure widens the box by the box the figure declares.
TEST_F(BoundingBox, FiguresWidenTheBox) {
    // rwi counts tenths of a point, so 500 shrinks the 100 point figure to 50, in height as well.
    // A negative down moves up, which puts the figure at (82, 725); it reaches to (132, 775)
    // before the margin.
    const std::string figure = "psfile=fig.eps llx=0 lly=0 urx=100 ury=100 rwi=500";
    font(0);
    EXPECT_EQ(box_of(page([&](DviBuilder& d) { d.right(10 * pt).down(-5 * pt).special(figure); })),
              "81 724 133 776");
}

}  // namespace
}  // namespace quorv
