#include "passes/prescan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_state.hpp"
#include "dvi/sections.hpp"
#include "fonts/font_records.hpp"
#include "support/capture.hpp"
#include "support/dvi_builder.hpp"

namespace quorv {
namespace {

using test::DviBuilder;

using Outcome = test::DviOutcome;
// The body is a plain function pointer, so a lambda passed here cannot capture anything and has to
// work through the globals. The status is empty when the body returns normally and 1 when an error
// ended the run.
Outcome run(const std::vector<uint8_t>& bytes, void (*body)() = [] { run_prescan(); }) {
    return test::run_on_dvi(bytes, body);
}

class Prescan : public ::testing::Test {
protected:
    void SetUp() override { test::reset_dvi_run(); }
};

// The other tests trust the builder's bytes, so its layout is checked here without running the
// prescan.
TEST_F(Prescan, BuilderWritesBackPointersAndACorrectPostamble) {
    DviBuilder dvi;
    dvi.preamble().font_def(3, "cmr10").page(1).eop().page(2).eop().postamble();
    const std::vector<uint8_t>& b = dvi.bytes();
    // DVI numbers are big-endian. The first byte is widened to unsigned before the shift, because
    // a byte of 128 or more shifted by 24 does not fit an int. Four bytes of 255 come out as -1.
    auto u32 = [&b](size_t at) {
        return static_cast<int32_t>(static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
    };
    // A page position is one past the bop opcode. Ten four-byte counters follow it, so the back
    // pointer is at offset 40. Back pointers name the opcode itself, hence first - 1, and the
    // first page has -1.
    long first = dvi.page_positions()[0], second = dvi.page_positions()[1];
    EXPECT_EQ(b[first - 1], 139);
    EXPECT_EQ(u32(first + 40), -1);
    EXPECT_EQ(u32(second + 40), first - 1);
    ASSERT_EQ(b.size() % 4, 0u);
    // Walks back over the padding to the id byte, which is 2 and so stops the loop. Before it come
    // the four-byte postamble pointer and the opcode 249, at end - 5 and end - 6.
    size_t end = b.size();
    while (b[end - 1] == 223) --end;
    EXPECT_GE(b.size() - end, 4u);
    EXPECT_EQ(b[end - 1], 2);
    int32_t post = u32(end - 5);
    EXPECT_EQ(b[end - 6], 249);
    EXPECT_EQ(b[post], 248);
    EXPECT_EQ(u32(post + 1), second - 1);  // the last bop
    // The offset is 1 for the opcode, 4 for the last bop, 12 for num, den and mag, 8 for the
    // largest height and width, and 4 for stack depth and page count: 29 in all.
    EXPECT_EQ(b[post + 29], 243);          // the font definition again
}

TEST_F(Prescan, ConversionFactorsAt300Dpi) {
    DviBuilder dvi;
    dvi.preamble();
    // Only the preamble is checked, so the file needs no pages. The full prescan would end with an
    // error on it.
    Outcome o = run(dvi.bytes(), [] { check_preamble(); });
    ASSERT_EQ(o.status, std::nullopt) << o.messages;
    // With TeX's units one DVI unit is one scaled point.
    EXPECT_DOUBLE_EQ(dvi_state.pixel_factor, 300.0 / (72.27 * 65536));
    // No separate vertical resolution is set here, so both directions share one factor.
    EXPECT_DOUBLE_EQ(dvi_state.v_pixel_factor, dvi_state.pixel_factor);
    EXPECT_DOUBLE_EQ(dvi_state.fix_factor, 1.0 / 16);
    EXPECT_EQ(dvi_state.size_tolerance, 66);  // 65.536 DVI units, truncated, plus one
    EXPECT_EQ(dvi_state.num, DviBuilder::tex_num);
    EXPECT_EQ(dvi_state.den, DviBuilder::tex_den);
    EXPECT_EQ(dvi_state.magnification, 1000);
}

TEST_F(Prescan, VerticalResolutionGivesItsOwnFactor) {
    // Magnification 2000 doubles both factors. Vertically, 600 instead of 300 dots per inch
    // doubles it once more, which gives the 4 below against 2 horizontally.
    settings.vres = 600;
    DviBuilder dvi;
    dvi.preamble("", 2000);
    ASSERT_EQ(run(dvi.bytes(), [] { check_preamble(); }).status, std::nullopt);
    EXPECT_DOUBLE_EQ(dvi_state.v_pixel_factor, 4 * 300.0 / (72.27 * 65536));
    EXPECT_DOUBLE_EQ(dvi_state.pixel_factor, 2 * 300.0 / (72.27 * 65536));
}

TEST_F(Prescan, MagnificationRules) {
    // With from_dvi the option of 0 must not reach the result, and with override_dvi the file's
    // 1200 must not.
    struct Case {
        MagRule rule;
        double option;
        int32_t dvi_mag;
        double expected;
    };
    const Case cases[] = {
        {MagRule::from_dvi, 0, 1200, 1200},
        {MagRule::override_dvi, 1500, 1200, 1500},
        {MagRule::multiply_dvi, 2000, 1000, 2000.5},  // (2000 * 1000 + 500) / 1000, not rounded
    };
    for (const Case& c : cases) {
        // SetUp runs once per test, not once per case, so the loop has to clear the previous
        // case's state itself.
        test::reset_dvi_run();
        settings.mag_rule = c.rule;
        settings.mag_option = c.option;
        DviBuilder dvi;
        dvi.preamble("", c.dvi_mag);
        ASSERT_EQ(run(dvi.bytes(), [] { check_preamble(); }).status, std::nullopt);
        EXPECT_DOUBLE_EQ(dvi_state.magnification, c.expected);
    }
}

TEST_F(Prescan, CommentIsShownUnlessQuiet) {
    settings.quiet = false;
    settings.output_name = "out.ps";
    DviBuilder dvi;
    dvi.preamble(" TeX output 2024.01.01:1200");
    Outcome o = run(dvi.bytes(), [] { check_preamble(); });
    EXPECT_EQ(o.messages, "' TeX output 2024.01.01:1200' -> out.ps\n");
    EXPECT_STREQ(dvi_state.dvi_comment, " TeX output 2024.01.01:1200");

    // The same bytes run again with only quiet changed, so the silence can come from nothing else.
    test::reset_dvi_run();
    settings.quiet = true;
    EXPECT_EQ(run(dvi.bytes(), [] { check_preamble(); }).messages, "");
}

TEST_F(Prescan, PagePrePassSkipsTheCommentSilently) {
    // With quiet off, the missing message must be due to the pre-pass flag. The flag is set by
    // hand because check_preamble is called directly instead of through page_list_prescan.
    settings.quiet = false;
    dvi_state.in_page_list_prescan = true;
    DviBuilder dvi;
    dvi.preamble("hello");
    Outcome o = run(dvi.bytes(), [] { check_preamble(); });
    EXPECT_EQ(o.messages, "");
    EXPECT_STREQ(dvi_state.dvi_comment, "");
}

TEST_F(Prescan, BadFilesEndTheRun) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    DviBuilder id3;
    id3.preamble("", 1000, DviBuilder::tex_num, DviBuilder::tex_den, 3);
    DviBuilder no_bop;
    no_bop.preamble().byte(141);  // push between pages
    DviBuilder cut;
    // The stream stops inside page 1, with no eop or postamble to end it.
    cut.preamble().page(1).push().right(100000);
    DviBuilder cut_bop;
    // One counter follows the bop where ten counters and a back pointer, 44 bytes, are due.
    cut_bop.preamble().byte(139).u32(1);
    DviBuilder undefined;
    undefined.preamble().page(1).byte(250).eop().postamble();
    DviBuilder set2;
    set2.preamble().page(1).byte(129).byte(1).byte(0).eop().postamble();
    DviBuilder no_font;
    no_font.preamble().page(1).set_char('a').eop().postamble();
    DviBuilder unknown_font;
    // Font 5 is selected without a definition. Its message lacks the "Bad DVI file" part of the
    // previous case, and the leading "! " in the searched text keeps the two apart.
    unknown_font.preamble().page(1).font(5).eop().postamble();
    DviBuilder empty_doc;
    empty_doc.preamble().postamble();
    const Case cases[] = {
        {"first byte", {0x00, 0x02}, "! Bad DVI file: first byte not preamble"},
        {"id byte 3", id3.bytes(), "! Bad DVI file: id byte not 2"},
        {"push between pages", no_bop.bytes(), "! Bad DVI file: expected bop"},
        {"cut inside a page", cut.bytes(), "! unexpected eof on DVI file"},
        {"cut inside a bop", cut_bop.bytes(), "! unexpected eof on DVI file"},
        {"undefined opcode", undefined.bytes(), "! DVI file contains unexpected command (250)"},
        {"set2 in a scanned page", set2.bytes(), "! DVI file contains unexpected command (129)"},
        {"character without a font", no_font.bytes(), "! Bad DVI file: no font selected"},
        {"font never defined", unknown_font.bytes(), "! no font selected"},
        {"no pages", empty_doc.bytes(), "! End of document before first specified page"},
        {"empty file", {}, "! unexpected eof on DVI file"},
    };
    for (const Case& c : cases) {
        test::reset_dvi_run();
        Outcome o = run(c.bytes);
        // Both parts are needed: the status shows that the run ended, the message that it ended
        // for the intended reason.
        EXPECT_EQ(o.status, 1) << c.name;
        EXPECT_NE(o.messages.find(c.message), std::string::npos) << c.name << ": " << o.messages;
    }
}

TEST_F(Prescan, PagesBeforeTheFirstArePassedOverEvenWithBadOpcodes) {
    // Skipping a page still refuses commands that do not belong in a page.
    settings.first_page = 2;
    settings.first_page_given = true;
    DviBuilder dvi;
    // The stray bop lies in page 1, which is skipped because output starts at page 2. Skipping
    // must therefore read each command and not just search for the next eop.
    dvi.preamble().page(1).byte(139).eop().page(2).eop().postamble();
    Outcome o = run(dvi.bytes());
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.messages.find("! DVI file contains unexpected command (139)"), std::string::npos);
}

TEST_F(Prescan, TraceNamesEveryBopPosition) {
    debug_flags = D_PAGES;
    DviBuilder dvi;
    // A nop and a special may stand between pages, unlike the push refused above. They also move
    // the second bop, so its traced position has to account for them.
    dvi.preamble().page(1).eop().nop().special("between").page(2).eop().postamble();
    Outcome o = run(dvi.bytes());
    ASSERT_EQ(o.status, std::nullopt) << o.messages;
    for (long position : dvi.page_positions())
        EXPECT_NE(o.messages.find("bop at " + std::to_string(position) + "\n"), std::string::npos) << o.messages;
    // The section is reported at the position of its first page, the same number the bop trace
    // gives.
    EXPECT_NE(o.messages.find("Have a section: 2 pages at " + std::to_string(dvi.page_positions()[0])),
              std::string::npos);
}

TEST_F(Prescan, PageListPrePassMarksCharactersAndRewinds) {
    FontDescriptor* f = test::make_font(0, 100, 1);
    // The font starts as FK_NONE, so finding FK_DEFERRED afterwards proves that the pre-pass met
    // it.
    f->kind = FK_NONE;
    settings.first_page = 2;
    settings.first_page_given = true;
    DviBuilder dvi;
    // Page 1 comes before the first page wanted, so its 'x' must stay unmarked. The 'c' checks
    // that put_char marks a character just as setting one does.
    dvi.preamble().page(1).font(0).chars("x").eop().page(2).font(0).chars("ab").put_char('c').eop().page(3).eop().postamble();
    Outcome o = run(dvi.bytes(), [] { page_list_prescan(); });
    ASSERT_EQ(o.status, std::nullopt) << o.messages;
    EXPECT_EQ(f->kind, FK_DEFERRED);
    // Going through all 256 codes also catches characters marked by mistake, 'x' among them.
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ((f->chars[c].flags & CF_AVAILABLE) != 0, c == 'a' || c == 'b' || c == 'c') << c;
    EXPECT_FALSE(dvi_state.in_page_list_prescan);
    // The prescan proper then starts again from the first byte, with its own
    // sequence counters.
    EXPECT_EQ(dvi_state.first_matches, -1);
    EXPECT_EQ(dvi_state.list_first_matches, 0);
}

TEST_F(Prescan, PageListPrePassEntersVirtualPackets) {
    FontDescriptor* base = test::make_font(1, 100, 1);
    base->kind = FK_NONE;
    FontDescriptor* vf = test::make_virtual_font(0, base);
    // The document uses only 'v' of the virtual font, whose packet sets 'q' and 'r' in the base
    // font. Marks must land on the characters the packet draws, so 'v' stays unmarked in the base
    // font.
    test::set_packet(vf, 'v', {'q', 'r'}, 200, 2);
    DviBuilder dvi;
    dvi.preamble().page(1).font(0).chars("v").eop().postamble();
    Outcome o = run(dvi.bytes(), [] { page_list_prescan(); });
    ASSERT_EQ(o.status, std::nullopt) << o.messages;
    EXPECT_EQ(base->kind, FK_DEFERRED);
    EXPECT_TRUE(base->chars['q'].flags & CF_AVAILABLE);
    EXPECT_TRUE(base->chars['r'].flags & CF_AVAILABLE);
    EXPECT_FALSE(base->chars['v'].flags & CF_AVAILABLE);

    test::reset_dvi_run();
    FontDescriptor* empty = test::make_virtual_font(0, nullptr);
    // The flag alone does not make a virtual character usable: without a packet to enter, the
    // pre-pass has to end the run.
    empty->chars['v'].flags = CF_AVAILABLE;  // no packet
    o = run(dvi.bytes(), [] { page_list_prescan(); });
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.messages.find("! a non-existent virtual char is being used; check vf/tfm files"), std::string::npos);
}

// A font defined inside the page that first uses it, with a number above
// 255, is found in the reference list that its definition has just extended.
TEST_F(Prescan, PageListPrePassFindsALargeFontNumberDefinedOnTheSamePage) {
    // The record is number 0 while the document calls the font 300, so the record can be reached
    // only through the definition on the page. A number of 300 also does not fit a one-byte
    // operand.
    FontDescriptor* f = test::make_font(0, 100, 1);
    f->kind = FK_NONE;
    DviBuilder dvi;
    dvi.preamble().page(1).font_def(300, "test").font(300).chars("a").eop().postamble();
    Outcome o = run(dvi.bytes(), [] { page_list_prescan(); });
    ASSERT_EQ(o.status, std::nullopt) << o.messages;
    EXPECT_EQ(f->kind, FK_DEFERRED);
    EXPECT_TRUE(f->chars['a'].flags & CF_AVAILABLE);
}

}  // namespace
}  // namespace quorv
