// Documents set in PK fonts, converted by the binary and rendered by
// Ghostscript: every glyph must print exactly its bitmap at the place the DVI
// file gives it, downloaded plain or compressed, at the font's own resolution
// or scaled from a substituted one; damaged PK files end the run cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/bitmap_conversion.hpp"
#include "support/dvi_builder.hpp"
#include "support/ghostscript.hpp"
#include "support/glyph_art.hpp"
#include "support/pk_builder.hpp"

namespace quorv {
namespace {

using test::ArtGlyph;
using test::PlacedGlyph;

std::vector<std::string> checker() {
    std::vector<std::string> rows;
    for (int y = 0; y < 16; ++y) {
        std::string row;
        for (int x = 0; x < 16; ++x) row += (x / 2 + y / 2) % 2 ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> triangle() {
    std::vector<std::string> rows;
    for (int y = 0; y < 15; ++y) rows.push_back(std::string(static_cast<size_t>(y + 1), '#') + std::string(static_cast<size_t>(14 - y), '.'));
    return rows;
}

// Font "tfa": a cross, a ring below the baseline, stripes left of the origin.
const std::vector<ArtGlyph> font_a = {
    {65, test::cross_art(), 0, 8},
    {66, test::ring_art(), 2, 25},
    {67, test::stripes_art(), -1, 11},
};
// Font "tfb": a triangle, an L and a checker board.
const std::vector<ArtGlyph> font_b = {
    {97, triangle(), 0, 14},
    {98, {"##.....", "##.....", "##.....", "##.....", "##.....", "#######", "#######"}, 1, 6, 10},
    {99, checker(), 3, 20},
};

const ArtGlyph& glyph(const std::vector<ArtGlyph>& font, int code) {
    for (const ArtGlyph& g : font)
        if (g.code == code) return g;
    throw std::runtime_error("no such glyph");
}

// One page: "ABC" and "abc" set as words, and single characters of both
// fonts placed with explicit moves. `placed` gets where each glyph must
// land, in pixels at 300 dpi.
test::DviBuilder text_page(std::vector<PlacedGlyph>* placed) {
    test::DviBuilder dvi;
    const int32_t px = test::units_per_pixel_300;
    dvi.preamble("bitmap fonts", 1000, test::pixel_num, test::pixel_den)
        .font_def(0, "tfa", test::ten_point_units, test::ten_point_units)
        .font_def(1, "tfb", test::ten_point_units, test::ten_point_units)
        .page(1);
    auto word = [&](int font, const std::vector<ArtGlyph>& art, const std::string& text, int h, int v) {
        dvi.push().right(h * px).down(v * px).font(font).chars(text).pop();
        for (char c : text) {
            const ArtGlyph& g = glyph(art, static_cast<unsigned char>(c));
            placed->push_back({&g, h, v});
            h += test::escapement_of(g);
        }
    };
    word(0, font_a, "ABC", 100, 150);
    word(1, font_b, "abc", 400, 300);
    word(1, font_b, "cab", 37, 420);
    word(0, font_a, "CAB", 1200, 1700);
    dvi.push().right(700 * px).down(900 * px).font(0).set_char(66).font(1).set_char(99).pop();
    placed->push_back({&glyph(font_a, 66), 700, 900});
    placed->push_back({&glyph(font_b, 99), 700 + test::escapement_of(glyph(font_a, 66)), 900});
    dvi.eop().postamble();
    return dvi;
}

class BitmapFontsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::ghostscript_available()) GTEST_SKIP() << "Ghostscript not installed";
        dvi = text_page(&placed);
        ws.write_dvi("page.dvi", dvi);
    }

    // Converts with `args`, renders at `render_dpi` and returns the pixels.
    std::string convert_and_render(const std::vector<std::string>& args, int render_dpi, const std::string& ps,
                                   int* width, int* height) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"-q", "-o", ps, "page.dvi"});
        test::BitmapRun r = ws.run(all);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string pixels;
        test::GhostscriptResult g = test::gs_gray_pixels(ws.file(ps), render_dpi, &pixels, width, height);
        EXPECT_TRUE(g.ok()) << g.output;
        return pixels;
    }

    test::BitmapWorkspace ws;
    test::DviBuilder dvi;
    std::vector<PlacedGlyph> placed;
};

TEST_F(BitmapFontsE2E, GlyphsPrintTheirBitmapsAtTheirPlacesPlainAndCompressed) {
    ws.add_pk("tfa", test::art_font(font_a), 300);
    ws.add_pk("tfb", test::art_font(font_b), 300);
    int w = 0, h = 0, wz = 0, hz = 0;
    std::string plain = convert_and_render({}, 300, "plain.ps", &w, &h);
    std::string packed = convert_and_render({"-Z"}, 300, "packed.ps", &wz, &hz);
    ASSERT_GT(w, 0);
    ASSERT_EQ(plain.size(), static_cast<size_t>(w) * static_cast<size_t>(h));
    ASSERT_EQ(w, wz);
    ASSERT_EQ(h, hz);

    std::string document = test::read_file(ws.file("plain.ps"));
    EXPECT_EQ(test::count_of(document, "%QUORVBitmapFont: "), 2u);
    EXPECT_NE(document.find(" tfa "), std::string::npos);
    EXPECT_NE(document.find(" tfb "), std::string::npos);
    EXPECT_NE(test::read_file(ws.file("packed.ps")).find("texc.pro"), std::string::npos);

    std::string expected = test::expected_page(placed, 1, w, h);
    EXPECT_GT(test::black_pixels(plain), 1000);
    EXPECT_EQ(test::differing_pixels(plain, expected), 0) << "glyphs misplaced or misdrawn";
    EXPECT_EQ(test::differing_pixels(plain, packed), 0) << "compressed characters print differently";
}

TEST_F(BitmapFontsE2E, FontsAtSixHundredDpiPrintAtTheirPlaces) {
    ws.add_pk("tfa", test::art_font(font_a, 2), 600);
    ws.add_pk("tfb", test::art_font(font_b, 2), 600);
    int w = 0, h = 0;
    std::string pixels = convert_and_render({"-D", "600"}, 600, "page.ps", &w, &h);
    ASSERT_GT(w, 0);
    EXPECT_GT(test::black_pixels(pixels), 4000);
    EXPECT_EQ(test::differing_pixels(pixels, test::expected_page(placed, 2, w, h)), 0);
}

TEST_F(BitmapFontsE2E, MissingResolutionIsScaledFromALastResortSize) {
    // Only 600 dpi files exist; the document is made at 300 dpi, and the R
    // line lets the search fall back to 600, which the printer scales down.
    ws.add_pk("tfa", test::art_font(font_a, 2), 600);
    ws.add_pk("tfb", test::art_font(font_b, 2), 600);
    ws.config("R 600\n");
    test::BitmapRun r = ws.run({"-D", "300", "-M", "-o", "page.ps", "page.dvi"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Font tfa at 300 dpi not found; scaling 600 instead."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Font tfb at 300 dpi not found; scaling 600 instead."), std::string::npos) << r.err;
    EXPECT_EQ(test::count_of(r.err, "Such scaling will generate extremely poor output."), 1u) << r.err;
    std::string document = test::read_file(ws.file("page.ps"));
    // Both fonts are sent at their file resolution and scaled by the printer.
    EXPECT_EQ(test::count_of(document, "300 600 dfs"), 2u) << document.substr(0, 4000);

    // Rendered at 600 dpi, the scaled 600 dpi glyphs land on whole device
    // pixels: exactly where a 600 dpi document would put them.
    std::string pixels;
    int w = 0, h = 0;
    test::GhostscriptResult g = test::gs_gray_pixels(ws.file("page.ps"), 600, &pixels, &w, &h);
    ASSERT_TRUE(g.ok()) << g.output;
    EXPECT_GT(test::black_pixels(pixels), 4000);
    EXPECT_EQ(test::differing_pixels(pixels, test::expected_page(placed, 2, w, h)), 0);
    // And at 300 dpi every glyph stays inside its box.
    int w3 = 0, h3 = 0;
    g = test::gs_gray_pixels(ws.file("page.ps"), 300, &pixels, &w3, &h3);
    ASSERT_TRUE(g.ok()) << g.output;
    std::string expected = test::expected_page(placed, 1, w3, h3);
    long outside = 0;
    for (size_t k = 0; k < pixels.size(); ++k)
        outside += static_cast<uint8_t>(pixels[k]) < 128 && static_cast<uint8_t>(expected[k]) != 0;
    EXPECT_EQ(outside, 0);
    EXPECT_GT(test::black_pixels(pixels), test::black_pixels(expected) * 9 / 10);

    // Compressed, the scaled characters print the same pixels.
    r = ws.run({"-D", "300", "-Z", "-q", "-o", "packed.ps", "page.dvi"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string packed;
    g = test::gs_gray_pixels(ws.file("packed.ps"), 300, &packed, &w3, &h3);
    ASSERT_TRUE(g.ok()) << g.output;
    EXPECT_EQ(test::differing_pixels(pixels, packed), 0);
}

// ---- Damaged PK files ----

struct DamagedPk {
    const char* what;
    std::string (*bytes)();
    const char* message;
};

std::string good_pk() { return test::build_pk(test::art_font(font_a)); }

const DamagedPk damaged_pk_cases[] = {
    {"cut short", [] { std::string b = good_pk(); return b.substr(0, b.size() / 2); }, "unexpected eof"},
    {"bad preamble byte", [] { std::string b = good_pk(); b[0] = static_cast<char>(246); return b; },
     "expected pre"},
    {"wrong identification", [] { std::string b = good_pk(); b[1] = 88; return b; }, "wrong id byte"},
    {"packet longer than the file",
     [] {
         test::PkFile f = test::art_font(font_a);
         f.glyphs[2].length_adjust = 900;
         std::string b = test::build_pk(f);
         return b;
     },
     "unexpected eof"},
};

TEST_F(BitmapFontsE2E, DamagedPkFilesEndTheRunWithTheirMessage) {
    ws.add_pk("tfb", test::art_font(font_b), 300);
    for (const DamagedPk& c : damaged_pk_cases) {
        SCOPED_TRACE(c.what);
        ws.add_tfm("tfa", test::art_font(font_a));
        ws.add_raw_pk("tfa", c.bytes(), 300);
        std::filesystem::remove(ws.file("page.ps"));
        test::BitmapRun r = ws.run({"-q", "-o", "page.ps", "page.dvi"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string("! Bad PK file tfa.300pk: ") + c.message), std::string::npos) << r.err;
        // Fonts are loaded by the prescan, before the document is begun:
        // whatever was written must be a finished document.
        std::string document = test::read_file(ws.file("page.ps"));
        if (!document.empty()) {
            EXPECT_EQ(document.substr(document.size() - 6), "%%EOF\n");
        }
    }
}

// A raster that cannot fill its rows is met only when the character is
// downloaded, with the document open: the run ends there, and the partly
// written document is still finished.
TEST_F(BitmapFontsE2E, RasterThatEndsEarlyStopsTheDocumentWithItsClosingLines) {
    test::PkFile f = test::art_font(font_a);
    f.glyphs[0].raster = std::string("\x11\x11", 2);  // runs of 1 for two rows' worth of a 10x9 glyph
    f.glyphs[0].black_first = true;
    f.glyphs[0].dyn_f = 13;
    ws.add_pk("tfa", f, 300);
    ws.add_pk("tfb", test::art_font(font_b), 300);
    test::BitmapRun r = ws.run({"-q", "-o", "page.ps", "page.dvi"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("! error while unpacking; more bits than required"), std::string::npos) << r.err;
    std::string document = test::read_file(ws.file("page.ps"));
    ASSERT_FALSE(document.empty());
    EXPECT_EQ(document.find("%!PS-Adobe-2.0"), 0u);
    const std::string closing = "userdict /end-hook known{end-hook}if\n%%EOF\n";
    ASSERT_GE(document.size(), closing.size());
    EXPECT_EQ(document.substr(document.size() - closing.size()), closing);
    EXPECT_TRUE(test::gs_bbox(ws.file("page.ps")).status >= 0);
}

}  // namespace
}  // namespace quorv
