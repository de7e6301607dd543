// Virtual fonts as a user meets them: VF files along VFFONTS whose packets
// set characters of PK fonts, rules and characters of other virtual fonts;
// Ghostscript must find every mark where the packets put it. Damaged VF
// files end the run with their own message.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bitmap_conversion.hpp"
#include "support/dvi_builder.hpp"
#include "support/ghostscript.hpp"
#include "support/glyph_art.hpp"
#include "support/vf_builder.hpp"

namespace quorv {
namespace {

using test::ArtGlyph;
using test::DviBuilder;
using test::PlacedGlyph;
using test::VfChar;
using test::VfFile;
using test::VfFontDef;

constexpr int32_t px = test::units_per_pixel_300;
constexpr int32_t ten_points = test::ten_point_units;

// A fix-word of the 10pt virtual fonts that scales to at most `pixels`
// whole pixels, never a unit more: a rule of it is exactly that wide.
int32_t fix_px(int pixels) {
    return static_cast<int32_t>(std::floor(pixels * 1000.0 * (1 << 20) / ten_points));
}

const ArtGlyph glyph_a = {'A', test::cross_art(), 0, 8};                        // 10 x 9, escapement 13
const ArtGlyph glyph_b = {'B', {"####", "####", "####", "####"}, 0, 3};        // 4 x 4, escapement 7
constexpr int esc_a = 13, esc_b = 7;

// The glyph as the 600 dpi file of the same font draws it at 300 dpi.
ArtGlyph doubled(const ArtGlyph& g) {
    ArtGlyph big{g.code, {}, 2 * g.hoff, 2 * g.voff + 1, 2 * test::escapement_of(g)};
    for (const std::string& row : g.rows) {
        std::string wide;
        for (char c : row) wide.append(2, c);
        big.rows.push_back(wide);
        big.rows.push_back(wide);
    }
    return big;
}

// A rule of w x h pixels standing on (hh, vv), as a glyph.
ArtGlyph rule_art(int w, int h) {
    return {0, std::vector<std::string>(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '#')), 0, h - 1,
            w};
}

std::vector<uint8_t> commands(const DviBuilder& b) { return test::packet(b); }

class VirtualFontE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ws.environment["VFFONTS"] = ws.file("vf");
        ws.add_pk("vbase", test::art_font({glyph_a, glyph_b}), 300);
        ws.add_pk("vbase", test::art_font({glyph_a, glyph_b}, 2), 600);
    }

    void write_vf(const std::string& name, const VfFile& vf) { ws.write("vf/" + name + ".vf", test::build_vf(vf)); }

    // "vtest": its first local font is number 5 (vbase), then 7 (vbase at
    // twice the size) and 9 (the virtual font vnest).
    void write_test_fonts() {
        VfFile vnest;
        vnest.fonts = {{0, "vbase"}};
        vnest.chars = {{'m', commands(DviBuilder().push().down(-fix_px(12)).set_char('B').pop().set_char('A')),
                        fix_px(esc_a)}};
        write_vf("vnest", vnest);

        VfFile vtest;
        vtest.fonts = {{5, "vbase"}, {7, "vbase", 2 << 20}, {9, "vnest"}};
        vtest.chars = {
            // No font selection: the first local font is current.
            {'a', commands(DviBuilder().set_char('A').right(fix_px(4)).set_char('B')), fix_px(esc_a + 4 + esc_b)},
            {'r', commands(DviBuilder().set_rule(fix_px(6), fix_px(15)).put_rule(fix_px(20), fix_px(2))),
             fix_px(15)},
            // Ends one pixel short of its width: its own position is kept.
            {'p', commands(DviBuilder().set_char('A').right(fix_px(1))), fix_px(esc_a + 2)},
            // Ends two pixels short: the width decides.
            {'q', commands(DviBuilder().set_char('A')), fix_px(esc_a + 2)},
            // Another size of the base font, then a virtual character of another virtual font.
            {'w', commands(DviBuilder().font(7).set_char('A').font(9).set_char('m')), fix_px(3 * esc_a)},
            // A long packet: nops, then a character.
            {'l', [] {
                 DviBuilder b;
                 for (int i = 0; i < 300; ++i) b.nop();
                 return commands(b.set_char('B'));
             }(),
             fix_px(esc_b), true},
        };
        write_vf("vtest", vtest);
    }

    // chain1 .. chain10: character 'c' of each sets 'c' of the next; the
    // last one sets 'A' of vbase. Starting at chainK nests 11 - K deep.
    void write_chain() {
        for (int k = 1; k <= 10; ++k) {
            VfFile vf;
            vf.fonts = {{0, k < 10 ? "chain" + std::to_string(k + 1) : std::string("vbase")}};
            vf.chars = {{'c', commands(DviBuilder().set_char(k < 10 ? 'c' : 'A')), fix_px(esc_a)}};
            write_vf("chain" + std::to_string(k), vf);
        }
    }

    DviBuilder page_of(const std::string& vf_name, int code) {
        DviBuilder dvi;
        dvi.preamble("vf", 1000, test::pixel_num, test::pixel_den);
        dvi.font_def(0, vf_name, ten_points, ten_points);
        dvi.page(1).font(0).right(100 * px).down(200 * px).set_char(code).eop().postamble();
        return dvi;
    }

    std::string render(const std::string& ps, int* w, int* h) {
        std::string pixels;
        test::GhostscriptResult g = test::gs_gray_pixels(ws.file(ps), 300, &pixels, w, h);
        EXPECT_TRUE(g.ok()) << g.output;
        return pixels;
    }

    test::BitmapWorkspace ws;
};

TEST_F(VirtualFontE2E, PacketMarksLandWherePacketsPutThem) {
    if (!test::ghostscript_available()) GTEST_SKIP() << "Ghostscript not installed";
    write_test_fonts();
    write_chain();
    DviBuilder dvi;
    dvi.preamble("vf", 1000, test::pixel_num, test::pixel_den);
    dvi.font_def(0, "vtest", ten_points, ten_points).font_def(1, "vbase", ten_points, ten_points);
    dvi.font_def(2, "chain2", ten_points, ten_points);
    dvi.page(1);
    dvi.push().right(100 * px).down(200 * px).font(0).set_char('a').set_char('r').font(1).set_char('B').pop();
    dvi.push().right(100 * px).down(300 * px).font(0).set_char('p').font(1).set_char('B').pop();
    dvi.push().right(100 * px).down(350 * px).font(0).set_char('q').font(1).set_char('B').pop();
    dvi.push().right(100 * px).down(400 * px).font(0).set_char('w').set_char('l').pop();
    dvi.push().right(100 * px).down(500 * px).font(2).set_char('c').font(1).set_char('B').pop();
    dvi.eop().postamble();
    ws.write_dvi("page.dvi", dvi);

    const ArtGlyph big_a = doubled(glyph_a);
    const ArtGlyph rule_low = rule_art(15, 6), rule_tall = rule_art(2, 20);
    std::vector<PlacedGlyph> placed = {
        {&glyph_a, 100, 200}, {&glyph_b, 117, 200},                              // 'a'
        {&rule_low, 124, 200}, {&rule_tall, 139, 200},                           // 'r'
        {&glyph_b, 139, 200},                                                    // after 'r'
        {&glyph_a, 100, 300}, {&glyph_b, 114, 300},                              // 'p', packet position kept
        {&glyph_a, 100, 350}, {&glyph_b, 115, 350},                              // 'q', the width's position
        {&big_a, 100, 400}, {&glyph_b, 126, 388}, {&glyph_a, 126, 400},          // 'w' with nested 'm'
        {&glyph_b, 139, 400},                                                    // 'l' after 'w'
        {&glyph_a, 100, 500}, {&glyph_b, 113, 500},                              // nine deep, then after it
    };
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-a"}}) {
        SCOPED_TRACE(options.empty() ? "plain" : "page-list pre-pass");
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-q", "-o", "page.ps", "page.dvi"});
        test::BitmapRun r = ws.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Virtual fonts are never downloaded; the base font once per size.
        std::string document = test::read_file(ws.file("page.ps"));
        EXPECT_EQ(test::count_of(document, "%QUORVBitmapFont: "), 2u) << document.substr(0, 2000);
        int w = 0, h = 0;
        std::string pixels = render("page.ps", &w, &h);
        ASSERT_GT(w, 0);
        EXPECT_EQ(test::differing_pixels(pixels, test::expected_page(placed, 1, w, h)), 0)
            << "virtual characters misplaced";
    }
}

TEST_F(VirtualFontE2E, TenNestedVirtualCharactersEndTheRun) {
    write_chain();
    ws.write_dvi("page.dvi", page_of("chain1", 'c'));
    test::BitmapRun r = ws.run({"-q", "-o", "page.ps", "page.dvi"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("! virtual recursion stack overflow"), std::string::npos) << r.err;
}

TEST_F(VirtualFontE2E, CharacterWithoutPacketEndsTheRun) {
    write_test_fonts();
    ws.write_dvi("page.dvi", page_of("vtest", 'x'));
    test::BitmapRun r = ws.run({"-q", "-o", "page.ps", "page.dvi"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("! a non-existent virtual character is being used; check vf/tfm files"), std::string::npos)
        << r.err;
}

// Inside a packet only the virtual font's own numbers count: number 1 of
// the page is not the packet's number 1.
TEST_F(VirtualFontE2E, PacketSelectingAFontItsVirtualFontDidNotDefineEndsTheRun) {
    VfFile vf;
    vf.fonts = {{5, "vbase"}};
    vf.chars = {{'s', commands(DviBuilder().font(1).set_char('A')), fix_px(esc_a)}};
    write_vf("vsel", vf);
    DviBuilder dvi;
    dvi.preamble("vf", 1000, test::pixel_num, test::pixel_den);
    dvi.font_def(0, "vsel", ten_points, ten_points).font_def(1, "vbase", ten_points, ten_points);
    dvi.page(1).font(1).set_char('A').font(0).set_char('s').eop().postamble();
    ws.write_dvi("page.dvi", dvi);
    test::BitmapRun r = ws.run({"-q", "-o", "page.ps", "page.dvi"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Font number 1 not found\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("! no font selected"), std::string::npos) << r.err;
}

TEST_F(VirtualFontE2E, DamagedVirtualFontsEndTheRunWithTheirMessage) {
    VfFile vf;
    vf.fonts = {{0, "vbase"}};
    vf.chars = {{'a', commands(DviBuilder().set_char('A')), fix_px(esc_a)}};
    const std::string good = test::build_vf(vf);
    VfFile long_packet = vf;
    long_packet.chars = {{'a', std::vector<uint8_t>(65534, 138), 0, true}};
    VfFile no_post = vf;
    no_post.after_chars = "\xF3";  // a font definition after the packets
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"cut in the preamble", good.substr(0, 5), "unexpected eof"},
        {"cut in a font definition", good.substr(0, 30), "unexpected eof"},
        {"cut in the packet", good.substr(0, good.size() - 5), "unexpected eof"},
        {"cut before post", good.substr(0, good.find_last_not_of('\xF8') + 1), "unexpected eof"},
        {"no postamble", test::build_vf(no_post), "missing postamble"},
        {"packet too long", test::build_vf(long_packet), "packet too long"},
        {"not a VF file", "\xF7\x59 pk", "wrong id byte"},
    };
    ws.write_dvi("page.dvi", page_of("vbad", 'a'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ws.write("vf/vbad.vf", c.bytes);
        std::filesystem::remove(ws.file("page.ps"));
        test::BitmapRun r = ws.run({"-q", "-o", "page.ps", "page.dvi"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string("! Bad VF file vbad.vf: ") + c.message), std::string::npos) << r.err;
        // Fonts are loaded by the prescan, before the document is begun:
        // whatever was written must be a finished document.
        std::string document = test::read_file(ws.file("page.ps"));
        if (!document.empty()) {
            EXPECT_EQ(document.substr(document.size() - 6), "%%EOF\n");
        }
    }
}

}  // namespace
}  // namespace quorv
