// A huge noisy glyph, whose compressed codes are far longer than one
// printer string may be, converted plain and with -Z: the compressed codes
// must come in several strings that the prologue decodes to the same pixels.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/bitmap_conversion.hpp"
#include "support/dvi_builder.hpp"
#include "support/ghostscript.hpp"
#include "support/pk_builder.hpp"

namespace quorv {
namespace {

constexpr size_t max_string = 65520;

// 1000 x 1000 pixels of pseudo-random bits: almost no byte equals the one
// above, so the codes are mostly literal bytes (about 133 per row).
std::vector<std::string> noise(int size) {
    std::mt19937 random(2024);
    std::vector<std::string> rows(static_cast<size_t>(size), std::string(static_cast<size_t>(size), '.'));
    for (auto& row : rows)
        for (char& c : row) c = random() % 2 ? '#' : '.';
    return rows;
}

// The byte lengths of the hex strings of the one bitmap character in the
// document: they stand between "[" and the numbers that follow them.
std::vector<size_t> character_strings(const std::string& document) {
    std::vector<size_t> lengths;
    size_t at = document.find("%QUORVBitmapFont:");
    if (at == std::string::npos) return lengths;
    at = document.find('[', at);
    if (at == std::string::npos) return lengths;
    for (;;) {
        size_t skip = document.find_first_not_of(" \n", at + 1);
        if (skip == std::string::npos || document[skip] != '<') break;
        size_t close = document.find('>', skip);
        size_t digits = 0;
        for (size_t k = skip + 1; k < close; ++k) digits += document[k] != '\n';
        lengths.push_back(digits / 2);
        at = close;
    }
    return lengths;
}

TEST(LargeCompressedCharE2E, HugeNoisyGlyphPrintsTheSameCompressedAndPlain) {
    if (!test::ghostscript_available()) GTEST_SKIP() << "Ghostscript not installed";
    const test::ArtGlyph glyph{65, noise(1000), 0, 999};
    test::BitmapWorkspace ws;
    ws.add_pk("tnoise", test::art_font({glyph}), 300);
    test::DviBuilder dvi;
    const int32_t px = test::units_per_pixel_300;
    dvi.preamble("huge glyph", 1000, test::pixel_num, test::pixel_den)
        .font_def(0, "tnoise", test::ten_point_units, test::ten_point_units)
        .page(1);
    dvi.push().right(100 * px).down(1100 * px).font(0).set_char(65).pop();
    dvi.eop().postamble();
    ws.write_dvi("page.dvi", dvi);

    std::string pixels[2];
    int width[2] = {0, 0}, height[2] = {0, 0};
    const char* names[2] = {"plain.ps", "packed.ps"};
    for (int z = 0; z < 2; ++z) {
        SCOPED_TRACE(names[z]);
        std::vector<std::string> args = {"-q", "-o", names[z], "page.dvi"};
        if (z == 1) args.insert(args.begin(), "-Z");
        test::BitmapRun r = ws.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string document = test::read_file(ws.file(names[z]));
        std::vector<size_t> strings = character_strings(document);
        size_t total = 0;
        for (size_t n : strings) {
            EXPECT_LE(n, max_string);
            total += n;
        }
        if (z == 0) {
            EXPECT_EQ(total, 125u * 1000u);  // the rows themselves
        } else {
            EXPECT_NE(document.find("texc.pro"), std::string::npos);
            EXPECT_GT(total, 2 * max_string) << "the codes must not fit two strings";
        }
        EXPECT_GE(strings.size(), z == 0 ? 2u : 3u);
        test::GhostscriptResult g = test::gs_gray_pixels(ws.file(names[z]), 300, &pixels[z], &width[z], &height[z]);
        ASSERT_TRUE(g.ok()) << g.output;
    }
    ASSERT_EQ(width[0], width[1]);
    ASSERT_EQ(height[0], height[1]);
    std::vector<test::PlacedGlyph> placed = {{&glyph, 100, 1100}};
    std::string expected = test::expected_page(placed, 1, width[0], height[0]);
    EXPECT_GT(test::black_pixels(pixels[0]), 400000);
    EXPECT_EQ(test::differing_pixels(pixels[0], expected), 0) << "the plain glyph prints other pixels";
    EXPECT_EQ(test::differing_pixels(pixels[1], pixels[0]), 0) << "the compressed glyph prints other pixels";
}

}  // namespace
}  // namespace quorv
