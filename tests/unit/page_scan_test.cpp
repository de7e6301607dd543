#include "passes/page_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/settings.hpp"
#include "dvi/dvi_input.hpp"
#include "passes/prescan.hpp"
#include "dvi/sections.hpp"
#include "fonts/font_records.hpp"
#include "support/capture.hpp"
#include "support/dvi_builder.hpp"

namespace quorv {
namespace {

using test::DviBuilder;

struct SectionSummary {
    long start;
    int pages;
    std::string chars;  // characters used in the section's first font
    bool operator==(const SectionSummary&) const = default;
};

std::ostream& operator<<(std::ostream& o, const SectionSummary& s) {
    return o << "{" << s.start << ", " << s.pages << ", \"" << s.chars << "\"}";
}

std::vector<SectionSummary> sections() {
    std::vector<SectionSummary> list;
    for (Section* s = section_state.sections; s != nullptr; s = s->next) {
        std::string used;
        if (s->fonts[0].font != nullptr)
            for (int c = 0; c < 256; ++c)
                if (s->fonts[0].uses(c)) used += static_cast<char>(c);
        list.push_back({s->start, s->page_count, used});
    }
    return list;
}

class PageScan : public ::testing::Test {
protected:
    void SetUp() override { test::reset_dvi_run(); }

    // Pages whose text is set in font 0.
    DviBuilder document(const std::vector<std::string>& texts) {
        DviBuilder dvi;
        dvi.preamble();
        int n = 1;
        for (const std::string& t : texts) dvi.page(n++).font(0).chars(t).eop();
        dvi.postamble();
        return dvi;
    }

    std::optional<int> prescan(const DviBuilder& dvi) {
        test::DviStream input(dvi.bytes());
        test::CapturedDiag diagnostics;
        auto status = test::run_status([] { run_prescan(); });
        messages = diagnostics.text();
        return status;
    }

    // A font whose characters have 40 x 40 rasters: 15 + 200 bytes each.
    FontDescriptor* raster_font() {
        FontDescriptor* f = test::make_font(0, 100000, 6);
        for (CharDescriptor& ch : f->chars) ch.packed = test::make_raster(40, 40);
        return f;
    }

    std::string messages;
};

TEST_F(PageScan, DocumentThatFitsIsOneSection) {
    raster_font();
    DviBuilder dvi = document({"ab", "bc", "a"});
    ASSERT_EQ(prescan(dvi), std::nullopt) << messages;
    EXPECT_EQ(sections(), (std::vector<SectionSummary>{{dvi.page_positions()[0], 3, "abc"}}));
    EXPECT_EQ(section_state.total_pages, 3);
    // 150000 to start with; the font costs 298 + 256, each character once 215.
    EXPECT_EQ(section_state.fontmem, 150000 - 554 - 3 * 215);
}

TEST_F(PageScan, SectionSizeLimit) {
    raster_font();
    settings.section_size = 2;
    DviBuilder dvi = document({"a", "b", "c", "d", "e"});
    ASSERT_EQ(prescan(dvi), std::nullopt) << messages;
    const auto& at = dvi.page_positions();
    EXPECT_EQ(sections(), (std::vector<SectionSummary>{{at[0], 2, "ab"}, {at[2], 2, "cd"}, {at[4], 1, "e"}}));
}

TEST_F(PageScan, ReverseOrderPutsLastSectionFirstAndStartsAtItsLastPage) {
    raster_font();
    settings.section_size = 2;
    settings.reverse = true;
    DviBuilder dvi = document({"a", "b", "c", "d", "e"});
    ASSERT_EQ(prescan(dvi), std::nullopt) << messages;
    const auto& at = dvi.page_positions();
    EXPECT_EQ(sections(), (std::vector<SectionSummary>{{at[4], 1, "e"}, {at[3], 2, "cd"}, {at[1], 2, "ab"}}));
}

TEST_F(PageScan, SmallMemorySplitsSectionsAndChargesAgainInTheNext) {
    raster_font();
    section_state.swmem = 32500;  // 2500 per section: the font and five characters
    DviBuilder dvi = document({"abcde", "fghij", "fghij", "abcde"});
    ASSERT_EQ(prescan(dvi), std::nullopt) << messages;
    const auto& at = dvi.page_positions();
    EXPECT_EQ(sections(),
              (std::vector<SectionSummary>{{at[0], 1, "abcde"}, {at[1], 2, "fghij"}, {at[3], 1, "abcde"}}));
    EXPECT_EQ(messages.find("too complex"), std::string::npos);
}

TEST_F(PageScan, TooLittleMemory) {
    raster_font();
    for (int32_t memory : {31000, 30500, 0}) {
        section_state = SectionState{};
        section_state.swmem = memory;
        EXPECT_EQ(prescan(document({"a"})), 1) << memory;
        EXPECT_NE(messages.find("! Too little VM in printer"), std::string::npos);
    }
    section_state = SectionState{};
    section_state.swmem = 31001;
    EXPECT_EQ(prescan(document({""})), std::nullopt);
}

TEST_F(PageScan, PageTooComplexBecomesItsOwnSection) {
    test::make_font(0, 100, 1);  // characters without rasters cost nothing
    section_state.swmem = 32000;
    DviBuilder dvi;
    dvi.preamble().page(7).font(0).chars("ab").eop().page(8).font(0).chars(std::string(2500, 'a')).eop();
    dvi.page(9).font(0).chars("b").eop().postamble();
    ASSERT_EQ(prescan(dvi), std::nullopt);
    EXPECT_EQ(messages, "quorv: Page 8 may be too complex to print\n");
    const auto& at = dvi.page_positions();
    EXPECT_EQ(sections(), (std::vector<SectionSummary>{{at[0], 1, ""}, {at[1], 1, ""}, {at[2], 1, ""}}));
}

// A run loads its DVI file into memory, where the scan counts words eight
// bytes at a time (looked up one by one or together) and steps over the
// moves and rules between them: every character counts once, exactly as
// when the file is read command by command.
// A page of as many characters as the section has room for left must begin
// a section of its own; one fewer fits beside the page before.
TEST_F(PageScan, FileInMemoryCountsEveryCharacterAsTheStream) {
    auto text_page = [](DviBuilder& dvi, int32_t number, int characters, const std::vector<int>& codes) {
        dvi.page(number).font(0);
        for (int k = 0; characters > 0; ++k) {
            const int length = std::min(characters, 1 + k % 17);
            dvi.chars(std::string(static_cast<size_t>(length), static_cast<char>('a' + k % 26)));
            characters -= length;
            switch (k % 6) {
                case 0: dvi.w(1000); break;
                case 1: dvi.w0().right(-50); break;
                case 2: dvi.set_rule(10, 10); break;
                case 3: dvi.push().down(700).pop(); break;
                case 4: dvi.x(3).nop(); break;
                default: break;   // the next word follows at once
            }
        }
        for (int code : codes) dvi.set_char(code);
        dvi.eop();
    };
    // The first page also sets the codes of the commands between the words,
    // so that a byte of a command is a charged character too. Room for
    // 2000 - 554 (the font) - 35 * 16 (the letters and those codes, charged
    // on the first page) = 886 characters on the second.
    const int command_codes[] = {132, 138, 141, 142, 146, 147, 148, 153, 157};
    const bool vectors = scan_in_vectors;
    for (int second : {885, 886}) {
        std::vector<SectionSummary> planned[3];
        // The stream, then memory with words looked at byte by byte and (on
        // a processor that has them) with byte shuffles.
        for (int mode : {0, 1, 2}) {
            const bool from_memory = mode > 0;
            scan_in_vectors = mode == 2 && vectors;
            test::reset_dvi_run();
            FontDescriptor* f = test::make_font(0, 100, 1);
            for (CharDescriptor& ch : f->chars) ch.packed = test::make_raster(1, 1);
            section_state.swmem = 32000;
            DviBuilder dvi;
            dvi.preamble();
            text_page(dvi, 1, 300, {std::begin(command_codes), std::end(command_codes)});
            text_page(dvi, 2, second, {});
            dvi.postamble();
            test::DviStream input(dvi.bytes());
            if (from_memory) load_dvi_file();
            test::CapturedDiag diagnostics;
            EXPECT_EQ(test::run_status([] { run_prescan(); }), std::nullopt) << diagnostics.text();
            planned[mode] = sections();
            const auto& at = dvi.page_positions();
            EXPECT_EQ(planned[mode].size(), second == 885 ? 1u : 2u) << second << " " << mode;
            EXPECT_EQ(planned[mode][0].start, at[0]);
        }
        EXPECT_EQ(planned[1], planned[0]) << second;
        EXPECT_EQ(planned[2], planned[0]) << second;
    }
    scan_in_vectors = vectors;
}

TEST_F(PageScan, CostsOfFontsAndCharacters) {
    struct Case {
        const char* name;
        void (*setup)(FontDescriptor*);
        int32_t cost;  // of the font and the characters "aab"
    };
    static uint8_t compressed[] = {0x00, 40, 40, 0, 0, 0, 0, 0, 100};  // L = 100
    static int resident_marker;
    const Case cases[] = {
        {"bitmap", [](FontDescriptor*) {}, 554 + 2 * 215},
        {"scaled in the printer", [](FontDescriptor* f) { f->loaded_dpi = 329; }, 554 + 48 + 2 * 215},
        {"fewer codes", [](FontDescriptor* f) { f->char_limit = 128; }, 298 + 128 + 2 * 215},
        {"resident", [](FontDescriptor* f) { f->resident = reinterpret_cast<ResidentFont*>(&resident_marker); },
         1100 + 2 * 20},
        {"large characters", [](FontDescriptor* f) { f->chars['a'].flags |= CF_LARGE; }, 554 + 258 + 215},
        {"no raster", [](FontDescriptor* f) { f->chars['a'].packed = nullptr; }, 554 + 215},
        {"compressed", [](FontDescriptor* f) {
             settings.compress = true;
             for (int code : {'a', 'b'}) {
                 f->chars[code].packed = compressed;
                 f->chars[code].flags |= CF_REPACKED;
             }
         },
         554 + 2 * 115},
        {"long raster form", [](FontDescriptor* f) {
             static uint8_t block[] = {0x07, 0, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0};
             f->chars['a'].packed = block;
         },
         554 + 15 + 3 * 2 + 215},
    };
    for (const Case& c : cases) {
        test::reset_dvi_run();
        settings.compress = false;
        FontDescriptor* f = raster_font();
        c.setup(f);
        ASSERT_EQ(prescan(document({"aab"})), std::nullopt) << c.name << messages;
        EXPECT_EQ(150000 - section_state.fontmem, c.cost) << c.name;
    }
}

TEST_F(PageScan, VirtualCharactersChargeTheirBaseFont) {
    FontDescriptor* base = raster_font();
    FontDescriptor* vf = test::make_virtual_font(1, base);
    test::set_packet(vf, 'v', {'x', 'y', 'x'}, 1000, 1);
    DviBuilder dvi;
    dvi.preamble().page(1).font(1).chars("vv").eop().postamble();
    ASSERT_EQ(prescan(dvi), std::nullopt) << messages;
    ASSERT_NE(section_state.sections, nullptr);
    EXPECT_EQ(section_state.sections->fonts[0].font, base);
    EXPECT_EQ(section_state.sections->fonts[1].font, nullptr);  // a virtual font is no entry
    EXPECT_EQ(sections()[0].chars, "xy");
    EXPECT_EQ(150000 - section_state.fontmem, 554 + 2 * 215);
}

TEST_F(PageScan, VirtualNestingAndMissingPackets) {
    FontDescriptor* vf = test::make_virtual_font(0, nullptr);
    vf->local_fonts = new FontReference{0, vf, nullptr};  // the character sets itself
    test::set_packet(vf, 'v', {'v'}, 1000, 1);
    DviBuilder dvi;
    dvi.preamble().page(1).font(0).chars("v").eop().postamble();
    EXPECT_EQ(prescan(dvi), 1);
    EXPECT_NE(messages.find("! virtual recursion stack overflow"), std::string::npos);

    test::reset_dvi_run();
    test::make_virtual_font(0, nullptr);
    EXPECT_EQ(prescan(dvi), 1);
    EXPECT_NE(messages.find("! a non-existent virtual character is being used; check vf/tfm files"),
              std::string::npos);
}

TEST_F(PageScan, NineNestedVirtualCharactersAreFine) {
    // Nine fonts, each character set through the next: 9 packets deep.
    FontDescriptor* next = test::make_font(20, 100, 1);
    for (int depth = 0; depth < 9; ++depth) {
        FontDescriptor* vf = test::make_virtual_font(10 + depth, next);
        test::set_packet(vf, 'v', {'v'}, 100, 1);
        next = vf;
    }
    DviBuilder dvi;
    dvi.preamble().page(1).font(18).chars("v").eop().postamble();
    EXPECT_EQ(prescan(dvi), std::nullopt) << messages;
}

TEST_F(PageScan, UnprintedPagesAreSkippedWithoutCharges) {
    raster_font();
    settings.odd_only = true;
    debug_flags = D_PAGES;
    DviBuilder dvi = document({"a", "b", "c"});
    ASSERT_EQ(prescan(dvi), std::nullopt);
    EXPECT_NE(messages.find("Skipping page 2\n"), std::string::npos);
    EXPECT_EQ(sections()[0].chars, "ac");
    EXPECT_EQ(sections()[0].pages, 2);
}

// TeX writes a font's definition inside the page that first uses it; a
// number above 255 is then found only in the reference list, which that very
// definition has just extended.
TEST_F(PageScan, FindsALargeFontNumberDefinedOnTheSamePage) {
    FontDescriptor* f = test::make_font(0, 100, 1);
    f->section_number = 0;
    DviBuilder dvi;
    dvi.preamble().page(1).font_def(300, "test").font(300).chars("a").eop().postamble();
    ASSERT_EQ(prescan(dvi), std::nullopt) << messages;
    ASSERT_NE(section_state.sections, nullptr);
    EXPECT_EQ(section_state.sections->fonts[0].font, f);
}

}  // namespace
}  // namespace quorv
