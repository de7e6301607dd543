/*
 * Feeds hand-built DVI bytes to skip_nonpage_commands and checks what they leave in the global
 * `fonts`: the font list, the table by number and the references. The encoders put and def_body
 * build the bytes, and read_defs closes them with a bop that stops the reader. Other tests call
 * new_font, find_font, standard_dpi and the settle functions directly. They all work on global
 * state, so SetUp resets it and then sets the scale, tolerance and resolution that the expected
 * numbers rest on.
 */
#include "fonts/font_definitions.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "driver/run.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_opcodes.hpp"
#include "dvi/dvi_state.hpp"
#include "support/capture.hpp"
#include "support/dvi_builder.hpp"

namespace quorv {
namespace {

constexpr int32_t ten_points = 10 << 16;  // DVI units are scaled points here

// Big-endian, as DVI numbers are: put(out, 300, 2) appends 0x01 and 0x2C. Bytes above the given
// width are dropped, so the width has to fit the value.
void put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// fnt_def k[count] c[4] s[4] d[4] a[1] l[1] n[a+l], without its opcode.
struct Def {
    uint32_t number;
    std::string name;
    int32_t scaled = ten_points;
    uint32_t checksum = 0;
    std::string area = "";
    int32_t design = ten_points;
    // Width of the number in bytes, 1 to 4. It selects the opcode as well as the field length, so
    // a number above 255 needs more than the default.
    int count = 1;
};

std::vector<uint8_t> def_body(const Def& d) {
    std::vector<uint8_t> out;
    put(out, d.number, d.count);
    put(out, d.checksum, 4);
    put(out, static_cast<uint32_t>(d.scaled), 4);
    put(out, static_cast<uint32_t>(d.design), 4);
    out.push_back(static_cast<uint8_t>(d.area.size()));
    out.push_back(static_cast<uint8_t>(d.name.size()));
    out.insert(out.end(), d.area.begin(), d.area.end());
    out.insert(out.end(), d.name.begin(), d.name.end());
    return out;
}

// Definitions as they stand between pages, each with its opcode.
std::vector<uint8_t> defs(const std::vector<Def>& list) {
    std::vector<uint8_t> out;
    for (const auto& d : list) {
        out.push_back(static_cast<uint8_t>(dvi_fnt_def1 + d.count - 1));
        auto body = def_body(d);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

class FontDefinitions : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset has to come first, or it would undo the values set below. The tolerance of 66
        // units is what separates the 65 and 66 cases in FindFontTolerance.
        reset_run_state();
        dvi_state.fix_factor = 1.0 / 16;
        dvi_state.size_tolerance = 66;
        settings.hres = 300;
    }

    // Reads the definitions of `list` as skip_nonpage_commands does, up to the bop behind them.
    static void read_defs(const std::vector<Def>& list) {
        auto bytes = defs(list);
        bytes.push_back(dvi_bop);
        test::DviStream input(bytes);
        // Getting the bop back also shows that the definitions were consumed to their exact
        // length; a miscount would leave the reader inside a body or beyond the end.
        EXPECT_EQ(skip_nonpage_commands(), dvi_bop);
    }

    static int font_count() {
        int n = 0;
        for (FontDescriptor* f = fonts.font_list; f != nullptr; f = f->next) n++;
        return n;
    }
    static FontReference* reference(int32_t number) {
        for (FontReference* r = fonts.dvi_font_refs; r != nullptr; r = r->next)
            if (r->number == number) return r;
        return nullptr;
    }
    // A DVI font put at the front of the list, as read_font_def does.
    static FontDescriptor* dvi_font(const char* name, const char* area, int32_t scaled) {
        // new_font only makes the descriptor, so find_font would not come across it without the
        // linking below. It has no size text, which makes it a DVI font to the lookup rules.
        FontDescriptor* f = new_font(0, scaled, ten_points, name, area);
        f->next = fonts.font_list;
        fonts.font_list = f;
        return f;
    }
};

TEST_F(FontDefinitions, DefinitionCreatesAFont) {
    read_defs({{7, "cmr10", ten_points, 0x4BF16079, "", ten_points}});
    FontDescriptor* f = fonts.font_table[7];
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "cmr10");
    EXPECT_STREQ(f->area, "");
    EXPECT_EQ(f->checksum, 0x4BF16079u);
    EXPECT_EQ(f->scaled_size, ten_points);
    EXPECT_EQ(f->design_size, ten_points);
    EXPECT_EQ(f->thin_space, ten_points / 6);
    EXPECT_EQ(f->dpi, 300);
    EXPECT_EQ(f->loaded_dpi, 300);
    EXPECT_EQ(f->kind, FK_NONE);
    EXPECT_EQ(f->char_limit, 256);
    EXPECT_EQ(f->scale_name, nullptr);
    EXPECT_EQ(fonts.font_list, f);
    ASSERT_NE(reference(7), nullptr);
    EXPECT_EQ(reference(7)->font, f);
}

TEST_F(FontDefinitions, ThinSpaceTruncatesTowardZero) {
    // 13 / 6 gives 2 and -13 / 6 gives -2, where rounding down would give -3. The negative size
    // must also be read back as signed.
    read_defs({{1, "a", 13}, {2, "b", -13}});
    EXPECT_EQ(fonts.font_table[1]->thin_space, 2);
    EXPECT_EQ(fonts.font_table[2]->thin_space, -2);
}

TEST_F(FontDefinitions, FirstDefinitionOfANumberWins) {
    // The second definition differs in name, size, checksum and area, yet nothing of it is kept
    // and neither list grows. Its bytes must still be read to reach the bop.
    read_defs({{5, "cmr10", ten_points, 1}, {5, "cmbx10", 2 * ten_points, 2, "other/"}});
    ASSERT_NE(fonts.font_table[5], nullptr);
    EXPECT_STREQ(fonts.font_table[5]->name, "cmr10");
    EXPECT_EQ(fonts.font_table[5]->checksum, 1u);
    EXPECT_EQ(font_count(), 1);
    EXPECT_EQ(fonts.dvi_font_refs->next, nullptr);
}

TEST_F(FontDefinitions, SameFontAtTheSameSizeIsShared) {
    // Two separate reads, so that the pool can be measured between them.
    read_defs({{5, "cmr10", ten_points, 1}});
    char* cursor_after_first = pool_cursor;
    read_defs({{6, "cmr10", ten_points, 2}});
    EXPECT_EQ(fonts.font_table[5], fonts.font_table[6]);
    EXPECT_EQ(font_count(), 1);
    EXPECT_EQ(fonts.font_table[6]->checksum, 2u);  // the newer definition's
    EXPECT_EQ(pool_cursor, cursor_after_first);    // the second copy of the names was given back
}

TEST_F(FontDefinitions, OneUnitApartAreTwoFontsAtOneResolution) {
    // Fonts are told apart by size, not by resolution: 655360 and 655361 both come to 300 dpi, but
    // a DVI lookup wants the exact size.
    read_defs({{5, "cmr10", ten_points}, {6, "cmr10", ten_points + 1}});
    ASSERT_NE(fonts.font_table[5], fonts.font_table[6]);
    EXPECT_EQ(font_count(), 2);
    EXPECT_EQ(fonts.font_table[5]->dpi, fonts.font_table[6]->dpi);
}

TEST_F(FontDefinitions, AreaAndNameMustMatchExactly) {
    read_defs({{1, "cmr10"}, {2, "cmr10", ten_points, 0, "fonts/"}, {3, "CMR10"}});
    EXPECT_EQ(font_count(), 3);
    EXPECT_STREQ(fonts.font_table[2]->area, "fonts/");
    EXPECT_STREQ(fonts.font_table[2]->name, "cmr10");
}

TEST_F(FontDefinitions, LargeNumbersAreFoundOnlyThroughTheReferences) {
    read_defs({{300, "cmr10", ten_points, 0, "", ten_points, 2}, {0xFFFFFFFF, "cmbx10", ten_points, 0, "", ten_points, 4},
               {255, "cmti10"}});
    // Number 255 has a slot in the table, the larger ones have none. Cut to a byte, 300 would land
    // at 44 and 0xFFFFFFFF at 255, in the place of cmti10.
    for (auto* f : fonts.font_table) {
        if (f == nullptr) continue;
        EXPECT_STREQ(f->name, "cmti10");
    }
    ASSERT_NE(reference(300), nullptr);
    EXPECT_STREQ(reference(300)->font->name, "cmr10");
    ASSERT_NE(reference(-1), nullptr);  // a 4-byte number is the 32-bit value
    EXPECT_STREQ(reference(-1)->font->name, "cmbx10");
    EXPECT_STREQ(fonts.font_table[255]->name, "cmti10");
}

TEST_F(FontDefinitions, FontDebuggingTracesDefinitionsAndSharing) {
    debug_flags = D_FONTS;
    test::CapturedDiag diagnostics;
    read_defs({{5, "cmr10", ten_points, 0, "tex/"}, {5, "cmr10", ten_points, 0, "tex/"},
               {6, "cmr10", ten_points, 0, "tex/"}});
    // Three definitions give two lines: only the first makes a font, and just one of the two
    // repeats is reported as known.
    EXPECT_EQ(diagnostics.text(), "Defining font (tex/) cmr10 at 10.0pt\n(Already known.)\n");
}

TEST_F(FontDefinitions, EndOfFileInsideADefinitionIsFatal) {
    auto bytes = defs({{5, "cmr10"}});
    // Cuts the last two characters of the name while its length byte still says 5, so the bytes
    // run out after "cmr".
    bytes.resize(bytes.size() - 2);
    test::DviStream input(bytes);
    test::CapturedDiag diagnostics;
    EXPECT_EQ(test::run_status([] { skip_nonpage_commands(); }), 1);
    EXPECT_NE(diagnostics.text().find("! unexpected eof on DVI file"), std::string::npos);
}

TEST_F(FontDefinitions, SkipNonpageCommandsPassesNopsSpecialsAndDefinitions) {
    // The second special has a two-byte length, 0 and 1, for one byte of text. Unskipped text
    // would be taken for commands, 'a' as opcode 97.
    std::vector<uint8_t> bytes = {dvi_nop, dvi_xxx1, 3, 'a', 'b', 'c', dvi_xxx1 + 1, 0, 1, 'x'};
    auto d = defs({{9, "cmr10"}});
    bytes.insert(bytes.end(), d.begin(), d.end());
    // xxx4 with a negative length skips nothing: the next byte is a command.
    for (uint8_t b : {dvi_xxx1 + 3, 0xFF, 0xFF, 0xFF, 0xFF, dvi_nop, dvi_bop}) bytes.push_back(b);
    test::DviStream input(bytes);
    EXPECT_EQ(skip_nonpage_commands(), dvi_bop);
    ASSERT_NE(fonts.font_table[9], nullptr);
    EXPECT_STREQ(fonts.font_table[9]->name, "cmr10");
}

TEST_F(FontDefinitions, StandardResolutionsAt300) {
    struct Case { uint16_t computed, expected; };
    // The steps are 300 times powers of 1.2, with the half step 329 among them. A value moves to a
    // step at most value div 500 + 1 away: 1552 is 4 from 1548 and moves, 1553 is 5 away and
    // stays.
    const Case cases[] = {
        {300, 300}, {329, 329}, {360, 360}, {432, 432}, {518, 518}, {622, 622}, {746, 746}, {896, 896},
        {1075, 1075}, {1290, 1290}, {1548, 1548},
        {330, 329},    // within 330 div 500 + 1 = 1 of 329
        {331, 331},    // 2 from 329, 29 from 360
        {301, 300}, {299, 300}, {302, 302}, {298, 298},
        {1552, 1548}, {1553, 1553},  // reach 4 at this size
        {0, 0}, {1, 0} /* the lower guard is a neighbour too */, {2, 2}, {65535, 65535},
        {328, 329}, {327, 327}, {359, 360}, {361, 360},
    };
    for (const auto& c : cases) EXPECT_EQ(standard_dpi(c.computed), c.expected) << c.computed;
}

TEST_F(FontDefinitions, StandardResolutionsAt600) {
    settings.hres = 600;
    // The steps depend on hres, so they are reset after it changes.
    reset_standard_dpis();
    for (uint16_t d : {600, 657, 720, 864, 1037, 1244, 1493, 1792, 2150, 2580, 3096})
        EXPECT_EQ(standard_dpi(d), d);
    struct Case { uint16_t computed, expected; };
    // 659 has reach 2 and moves to 657, while 660 is 3 away and stays. 3089 has reach 7, just
    // enough for 3096. 329 is no step at this base.
    const Case cases[] = {{658, 657}, {659, 657}, {660, 660}, {602, 600}, {603, 603},
                          {3089, 3096}, {3088, 3088}, {3000, 3000}, {329, 329}, {300, 300}};
    for (const auto& c : cases) EXPECT_EQ(standard_dpi(c.computed), c.expected) << c.computed;
}

TEST_F(FontDefinitions, ResolutionFromSizesAndMagnification) {
    struct Case { double magnification; int32_t scaled, design; uint16_t dpi; };
    // The expected value is hres * magnification / 1000 * scaled / design, then matched to the
    // standard steps. Doubling gives 600, which is too far from 622 to move.
    const Case cases[] = {
        {1000, ten_points, ten_points, 300},
        {1000, ten_points * 11 / 10, ten_points, 329},  // 330 snapped to the half magstep
        {2000, ten_points, ten_points, 600},
        {1200, ten_points, ten_points, 360},
        {1000, ten_points / 2, ten_points, 150},
        {1000, 1, 0, 0},          // no design size: no resolution, and no crash
        {1000, 0, ten_points, 0},
    };
    for (const auto& c : cases) {
        dvi_state.magnification = c.magnification;
        FontDescriptor* f = new_font(0, c.scaled, c.design, "f", "");
        EXPECT_EQ(f->dpi, c.dpi) << c.magnification << " " << c.scaled << " " << c.design;
        EXPECT_EQ(f->loaded_dpi, f->dpi);
    }
}

TEST_F(FontDefinitions, FindFontTolerance) {
    dvi_font("cmr10", "", ten_points);
    FontDescriptor* figure = add_figure_font("cmr10", "", 2 * ten_points, ten_points, "20");
    EXPECT_EQ(fonts.font_list, figure);
    EXPECT_EQ(figure->checksum, 0u);
    EXPECT_STREQ(figure->scale_name, "20");
    struct Case { const char* name; const char* area; int32_t size; const char* scale_name; int32_t found_size; };
    // A null scale_name means a DVI lookup, and found_size 0 means no match. The rule depends on
    // both the lookup and the listed font: one unit is too much between two DVI sizes, while 65
    // pass when just one side comes from a figure.
    const Case cases[] = {
        // DVI lookups share a DVI font only at exactly its size ...
        {"cmr10", "", ten_points, nullptr, ten_points},
        {"cmr10", "", ten_points + 1, nullptr, 0},
        // ... but a figure's font within the tolerance, bounds excluded.
        {"cmr10", "", 2 * ten_points + 65, nullptr, 2 * ten_points},
        {"cmr10", "", 2 * ten_points - 65, nullptr, 2 * ten_points},
        {"cmr10", "", 2 * ten_points + 66, nullptr, 0},
        // A figure's lookup takes a DVI font within the tolerance ...
        {"cmr10", "", ten_points + 65, "10", ten_points},
        {"cmr10", "", ten_points - 66, "10", 0},
        // ... and a figure font only under the same size text.
        {"cmr10", "", 2 * ten_points, "20", 2 * ten_points},
        {"cmr10", "", 2 * ten_points, "20.0", 0},
        {"cmr10", "x/", ten_points, nullptr, 0},
        {"cmr9", "", ten_points, nullptr, 0},
    };
    for (const auto& c : cases) {
        FontDescriptor* f = find_font(c.name, c.area, c.size, c.scale_name);
        EXPECT_EQ(f == nullptr ? 0 : f->scaled_size, c.found_size)
            << c.name << " " << c.area << " " << c.size << " " << (c.scale_name ? c.scale_name : "null");
    }
}

TEST_F(FontDefinitions, FindFontSurvivesExtremeSizes) {
    dvi_font("big", "", INT32_MAX);
    dvi_font("small", "", INT32_MIN);
    EXPECT_NE(find_font("big", "", INT32_MAX, nullptr), nullptr);
    EXPECT_NE(find_font("small", "", INT32_MIN, nullptr), nullptr);
    // The size text makes this a figure's lookup, so the tolerance applies. In 32 bits INT32_MIN -
    // INT32_MAX would wrap to 1, well within 66, and match falsely.
    EXPECT_EQ(find_font("big", "", INT32_MIN, "x"), nullptr);
}

TEST_F(FontDefinitions, KindDecisionLeavesLoadedFontsAlone) {
    FontDescriptor* f = dvi_font("cmr10", "", ten_points);
    // Once the kind is one of these, both calls must have no effect, or the character flags would
    // be lost.
    for (uint16_t kind : {FK_BITMAP, FK_VIRTUAL}) {
        f->kind = kind;
        f->chars[65].flags = CF_AVAILABLE;
        settle_font_kind(f);
        settle_font_kind_for_page_list(f);
        EXPECT_EQ(f->kind, kind);
        EXPECT_EQ(f->chars[65].flags, CF_AVAILABLE);
    }
}

TEST_F(FontDefinitions, PageListPrePassDefersANewFont) {
    FontDescriptor* f = dvi_font("cmr10", "", ten_points);
    // Flags are set on every character first, so the zeros below can only come from the call. It
    // has to clear them before the pre-pass starts its own marking.
    for (auto& c : f->chars) c.flags = CF_AVAILABLE | CF_LARGE;
    settle_font_kind_for_page_list(f);
    EXPECT_EQ(f->kind, FK_DEFERRED);
    for (auto& c : f->chars) EXPECT_EQ(c.flags, 0);
    f->chars[65].flags = CF_AVAILABLE;  // as the pre-pass marks a used character
    settle_font_kind_for_page_list(f);  // deferred fonts are not touched again by the pre-pass
    EXPECT_EQ(f->chars[65].flags, CF_AVAILABLE);
}

}  // namespace
}  // namespace quorv
