#include "fonts/tfm.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "config/search_paths.hpp"
#include "base/messages.hpp"
#include "driver/run.hpp"
#include "dvi/dvi_state.hpp"
#include "support/capture.hpp"
#include "support/tfm_builder.hpp"

namespace quorv {
namespace {

using test::fix_one;
using test::TfmSpec;

constexpr int32_t ten_points = 10 << 16;  // DVI units are scaled points here

class Tfm : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        // A 10pt design size is stored as 10 * 2^20 = 10485760; times 1/16 that is 655360, the
        // same as ten_points, so an unchanged font gives no design size warning.
        dvi_state.fix_factor = 1.0 / 16;  // 2^-20 pt in scaled points
        dvi_state.size_tolerance = 66;
        dvi_state.pixel_factor = 1.0 / 131072;  // so that 327680 units are 2.5 pixels
        // The test's own directory is the whole path, so metrics installed on the machine are not
        // found by accident.
        paths.tfm.dirs = {pool_string((dir.path() + "/").c_str())};
    }
    // The path is global and would otherwise still name this test's directory after the test.
    void TearDown() override { paths.tfm.dirs.clear(); }

    // A font defined at 10pt with a 10pt design size.
    static FontDescriptor font_at_ten_points(uint32_t checksum = 0) {
        FontDescriptor f;
        // A checksum of 0 counts as unknown, which keeps the default font clear of the mismatch
        // warning.
        f.checksum = checksum;
        // Widths are multiplied by scaled_size, while design_size is just compared with the
        // file's: half of 655360 gives the 327680 seen in the tests below.
        f.scaled_size = ten_points;
        f.design_size = ten_points;
        f.name = "test";
        return f;
    }

    static int load(FontDescriptor& font, const std::string& bytes) {
        return load_tfm_from_memory(&font, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                    "test.tfm");
    }

    test::TempDir dir;
};

int32_t reference_scale(int32_t f, int32_t s) {
    // Both factors are widened before taking the magnitude, since -INT32_MIN does not fit in 32
    // bits, and the product, at most 2^62, fits in 64. The sign comes last so that the shift cuts
    // toward zero: half of -11 has magnitude 5.5, cut to 5, then -5, where shifting the negative
    // product would give -6.
    int64_t magnitude = (std::llabs(static_cast<int64_t>(f)) * std::llabs(static_cast<int64_t>(s))) >> 20;
    return static_cast<int32_t>((f < 0) != (s < 0) ? -magnitude : magnitude);
}

TEST(ScaleFixWord, TableOfCases) {
    struct Case { int32_t f, s, expected; };
    const Case cases[] = {
        {fix_one, 655360, 655360},
        {fix_one / 2, 11, 5},            // truncated
        {-fix_one / 2, 11, -5},          // toward zero: the sign is applied afterwards
        {fix_one / 2, -11, -5},
        {-fix_one / 2, -11, 5},
        {0, INT32_MAX, 0},
        {INT32_MAX, fix_one, INT32_MAX},  // 2048 - 2^-20 at a size of one
        {INT32_MIN, fix_one / 2, -(1 << 30)},
        {3 * fix_one / 4, 100 * 65536, 75 * 65536},
        {1, 1 << 20, 1},
        {1, (1 << 20) - 1, 0},
        {0x00123456, 0x01ABCDEF, reference_scale(0x00123456, 0x01ABCDEF)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scale_fix_word(c.f, c.s), c.expected) << c.f << " * " << c.s;
}

TEST(ScaleFixWord, OneIsIdentityOverTheWholeRange) {
    // fix_one is 2^20, so the shift removes exactly what the product added and no digit may be
    // lost, on either side of 2^15 or near the ends of the range.
    for (int32_t s : {INT32_MAX, -INT32_MAX, 1, -1, 0, 32767, 32768, -32768, 123456789, -987654321})
        EXPECT_EQ(scale_fix_word(fix_one, s), s);
}

TEST(ScaleFixWord, ExactAndOddInTheFixWordWheneverTheProductFits) {
    std::mt19937 random(1234);
    // INT32_MIN is left out so that -f below cannot overflow. The random shifts by 0 to 30 bits
    // spread the factors over all magnitudes; unshifted pairs would mostly give products too large
    // to check.
    std::uniform_int_distribution<int32_t> any(INT32_MIN + 1, INT32_MAX);
    int checked = 0;
    while (checked < 20000) {
        int32_t f = any(random) >> (random() % 31), s = any(random) >> (random() % 31);
        int64_t exact = (std::llabs(static_cast<int64_t>(f)) * std::llabs(static_cast<int64_t>(s))) >> 20;
        if (exact > INT32_MAX) continue;
        ASSERT_EQ(scale_fix_word(f, s), reference_scale(f, s)) << f << " * " << s;
        ASSERT_EQ(scale_fix_word(-f, s), -scale_fix_word(f, s));
        checked++;
    }
}

TEST_F(Tfm, LoadsScaledWidthsAndRoundedPixelWidths) {
    TfmSpec spec;
    // C is 32 below a half: 524256 * 655360 >> 20 = 327660, which is just under 2.5 pixels and
    // rounds to 2, while the exact half of A rounds to 3. D is left out to make a gap between bc
    // and ec.
    spec.chars = {{'A', fix_one / 2}, {'B', -fix_one / 2}, {'C', fix_one / 2 - 32}, {'E', 3 * fix_one / 4}};
    FontDescriptor font = font_at_ten_points();
    font.chars['@'].tfm_width = 777;  // outside bc..ec: left as the caller set it
    font.chars['F'].tfm_width = 888;
    EXPECT_EQ(load(font, test::build_tfm(spec)), 4);
    EXPECT_EQ(font.kind, FK_BITMAP);
    EXPECT_EQ(font.chars['A'].tfm_width, 327680);
    EXPECT_EQ(font.chars['A'].pixel_width, 3);  // 2.5 rounds away from zero
    EXPECT_EQ(font.chars['B'].tfm_width, -327680);
    EXPECT_EQ(font.chars['B'].pixel_width, -3);
    EXPECT_EQ(font.chars['C'].pixel_width, 2);
    EXPECT_EQ(font.chars['D'].tfm_width, 0);  // no character between bc and ec
    EXPECT_EQ(font.chars['D'].pixel_width, 0);
    EXPECT_EQ(font.chars['E'].tfm_width, 491520);
    EXPECT_EQ(font.chars['@'].tfm_width, 777);
    EXPECT_EQ(font.chars['F'].tfm_width, 888);
    EXPECT_EQ(font.chars['A'].flags, 0);
}

TEST_F(Tfm, ResidentFontMarksEveryCodeOfTheRangeAvailable) {
    TfmSpec spec;
    spec.chars = {{'a', fix_one / 2}, {'d', fix_one / 3}};
    FontDescriptor font = font_at_ten_points();
    int map_entry = 0;
    // The pointer just has to be set; an int stands behind it, so the loader must not read through
    // it.
    font.resident = reinterpret_cast<ResidentFont*>(&map_entry);
    EXPECT_EQ(load(font, test::build_tfm(spec)), 2);
    // The return value counts the 2 characters of the file, yet all 4 codes from a to d are
    // marked, even b and c, which have no width.
    for (int code : {'a', 'b', 'c', 'd'}) EXPECT_EQ(font.chars[code].flags, CF_AVAILABLE) << code;
    EXPECT_EQ(font.chars['b'].tfm_width, 0);
    EXPECT_EQ(font.chars['e'].flags, 0);
}

TEST_F(Tfm, EmptyCodeRangeDefinesNoCharacters) {
    // A first code above the last means an empty range whatever the numbers: 30967 would be out of
    // range as a character, but with ec = 18 it is no error.
    for (auto [bc, ec] : {std::pair{1, 0}, std::pair{200, 100}, std::pair{30967, 18}}) {
        TfmSpec spec;
        spec.lengths.bc = bc;
        spec.lengths.ec = ec;
        FontDescriptor font = font_at_ten_points();
        EXPECT_EQ(load(font, test::build_tfm(spec)), 0);
        EXPECT_EQ(font.kind, FK_BITMAP);
    }
}

TEST_F(Tfm, ChecksumWarningOnlyWhenBothAreKnownAndDiffer) {
    struct Case { uint32_t file, font; bool warns; };
    const Case cases[] = {
        {0, 0x12345678, false}, {0x12345678, 0, false}, {0x12345678, 0x12345678, false},
        {0x12345678, 0x12345679, true},
    };
    for (const auto& c : cases) {
        TfmSpec spec;
        spec.checksum = c.file;
        spec.chars = {{'A', fix_one / 2}};
        FontDescriptor font = font_at_ten_points(c.font);
        test::CapturedDiag diagnostics;
        load(font, test::build_tfm(spec));
        EXPECT_EQ(diagnostics.text().find("quorv: Checksum mismatch in test.tfm\n") != std::string::npos, c.warns)
            << std::hex << c.file << " " << c.font;
    }
}

TEST_F(Tfm, DesignSizeWarningBeyondTheTolerance) {
    // The file says 10pt = 655360 units; the definition is off by `delta`.
    for (auto [delta, warns] : {std::pair{0, false}, std::pair{66, false}, std::pair{-66, false},
                                std::pair{67, true}, std::pair{-67, true}}) {
        TfmSpec spec;
        spec.chars = {{'A', fix_one / 2}};
        FontDescriptor font = font_at_ten_points();
        // The tolerance of 66 is included: 655426 passes without a message and 655427 draws the
        // warning, and the same holds below the design size.
        font.design_size = ten_points + delta;
        test::CapturedDiag diagnostics;
        load(font, test::build_tfm(spec));
        EXPECT_EQ(diagnostics.text().find("Design size mismatch in test.tfm") != std::string::npos, warns) << delta;
    }
}

TEST_F(Tfm, MetricsGiveHeightsDepthsAndParameters) {
    TfmSpec spec;
    spec.chars = {{'g', fix_one / 2, fix_one / 3, fix_one / 5}, {'h', fix_one / 2, fix_one / 4}};
    spec.params = {fix_one / 6};
    std::string bytes = test::build_tfm(spec);
    TfmMetrics m = parse_tfm(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "test.tfm");
    EXPECT_EQ(m.bc, 'g');
    EXPECT_EQ(m.ec, 'h');
    // These are the file's own fix words, before any scaling, so they compare directly with the
    // spec. Heights and depths are reached through the character's index; h was given no depth and
    // gets 0.
    EXPECT_EQ(m.height(m.height_index('g')), fix_one / 3);
    EXPECT_EQ(m.depth(m.depth_index('g')), fix_one / 5);
    EXPECT_EQ(m.height(m.height_index('h')), fix_one / 4);
    EXPECT_EQ(m.depth(m.depth_index('h')), 0);
    EXPECT_EQ(m.param(1), fix_one / 6);
    EXPECT_EQ(m.param(2), 0);  // beyond np
}

// Every way a file can be too short or point outside its tables is refused
// before anything is read from it.
TEST_F(Tfm, BrokenFilesAreRefused) {
    auto good = [] {
        TfmSpec spec;
        spec.chars = {{'A', fix_one / 2, fix_one / 3, fix_one / 5}, {'B', fix_one}};
        spec.params = {0, fix_one / 3};
        return spec;
    };
    struct Case { const char* what; TfmSpec spec; const char* reason; };
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change, const char* reason) {
        TfmSpec spec = good();
        change(spec);
        cases.push_back({what, spec, reason});
    };
    add("empty file", [](TfmSpec& s) { s.truncate_to = 0; }, "shorter than its 24-byte length header");
    add("23 bytes", [](TfmSpec& s) { s.truncate_to = 23; }, "shorter than its 24-byte length header");
    add("one header word", [](TfmSpec& s) { s.header_words = 1; },
        "header of 1 words has no checksum and design size");
    add("no header", [](TfmSpec& s) { s.header_words = 0; }, "header of 0 words");
    add("ec beyond 255", [](TfmSpec& s) { s.lengths.ec = 256; }, "character codes 65 to 256 go beyond 255");
    // 24 bytes of lengths, then 2 header words, 2 characters, 3 widths,
    // 2 heights, 2 depths and 2 parameters: 76 bytes.
    add("last byte missing", [](TfmSpec& s) { s.truncate_to = 75; }, "75 bytes, but its table lengths need 76");
    add("width table longer than the file", [](TfmSpec& s) { s.lengths.nw = 40; }, "76 bytes, but its table lengths need 224");
    // 65533 more words make 76 + 4 * 65533 = 262208 bytes, a total that does not fit in 16 bits,
    // so the sum must be formed in a wider type.
    add("huge parameter count", [](TfmSpec& s) { s.lengths.np = 65535; }, "table lengths need 262208");
    add("huge header", [](TfmSpec& s) { s.lengths.lh = 65535; }, "table lengths need 262208");
    // nw is 3, so 2 is the last valid index and 3 is the first one refused.
    add("width index of nw", [](TfmSpec& s) { s.chars[1].width_index = 3; },
        "width index 3 of character 66 is beyond its table");
    add("width index 255", [](TfmSpec& s) { s.chars[0].width_index = 255; },
        "width index 255 of character 65 is beyond its table");
    // A smaller nh lowers the length needed to 72 bytes, so the size check passes and the index
    // check has to find the error.
    add("height index beyond nh", [](TfmSpec& s) { s.lengths.nh = 1; },
        "height index 1 of character 65 is beyond its table");
    add("depth index beyond nd", [](TfmSpec& s) { s.lengths.nd = 1; },
        "depth index 1 of character 65 is beyond its table");
    add("no width table", [](TfmSpec& s) { s.lengths.nw = 0; }, "width index 1 of character 65");
    for (const auto& c : cases) {
        std::string bytes = test::build_tfm(c.spec);
        FontDescriptor font = font_at_ten_points();
        test::CapturedDiag diagnostics;
        EXPECT_EQ(test::run_status([&] { load(font, bytes); }), 1) << c.what;
        std::string text = diagnostics.text();
        EXPECT_EQ(text.rfind("quorv: ! Bad TFM file test.tfm: ", 0), 0u) << c.what << ": " << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << ": " << text;
        // The descriptor has to stay as it was: a refused file must not leave it marked as loaded.
        EXPECT_EQ(font.kind, FK_NONE) << c.what;
    }
}

TEST_F(Tfm, FileLongerThanItsTablesLoads) {
    TfmSpec spec;
    spec.chars = {{'A', fix_one / 2}};
    std::string bytes = test::build_tfm(spec) + std::string(509, '\0');  // padded, as some archives do
    FontDescriptor font = font_at_ten_points();
    EXPECT_EQ(load(font, bytes), 1);
    EXPECT_EQ(font.chars['A'].tfm_width, 327680);
}

TEST_F(Tfm, OpensTheFontsFileAlongThePath) {
    TfmSpec spec;
    spec.chars = {{'x', fix_one / 4}};
    test::write_file(dir.file("test.tfm"), test::build_tfm(spec));
    FontDescriptor font = font_at_ten_points();
    font.area = "/nowhere/";  // the area takes no part in the search
    test::CapturedDiag diagnostics;
    EXPECT_EQ(load_tfm(&font), 1);
    EXPECT_EQ(font.chars['x'].tfm_width, 163840);
    EXPECT_EQ(diagnostics.text(), "");
}

TEST_F(Tfm, MissingMetricsFallBackToCmr10AtTheFontsOwnSize) {
    TfmSpec cmr10;
    cmr10.checksum = 0x4BF16079;
    cmr10.chars = {{'A', fix_one / 2}};
    test::write_file(dir.file("cmr10.tfm"), test::build_tfm(cmr10));
    FontDescriptor font = font_at_ten_points(0x11111111);
    font.name = "cmr12";
    font.area = "fonts/";
    font.scaled_size = 2 * ten_points;
    test::CapturedDiag diagnostics;
    EXPECT_EQ(load_tfm(&font), 1);
    EXPECT_EQ(font.chars['A'].tfm_width, 655360);
    EXPECT_EQ(diagnostics.text(),
              "quorv: Can't open font metric file fonts/cmr12.tfm\n"
              "quorv: I will use cmr10.tfm instead, so expect bad output.\n");
    // cmr10's checksum and design size are not the font's: no warning says
    // so, nor a second time about the same font.
    EXPECT_EQ(load_tfm(&font), 1);
    EXPECT_EQ(diagnostics.text(),
              "quorv: Can't open font metric file fonts/cmr12.tfm\n"
              "quorv: I will use cmr10.tfm instead, so expect bad output.\n");
    EXPECT_TRUE(tfm_is_standin());
}

TEST_F(Tfm, MissingCmr10EndsTheRun) {
    FontDescriptor font = font_at_ten_points();
    test::CapturedDiag diagnostics;
    EXPECT_EQ(test::run_status([&] { load_tfm(&font); }), 1);
    EXPECT_NE(diagnostics.text().find("quorv: ! I can't find cmr10.tfm; please reinstall me with proper paths\n"),
              std::string::npos);
}

TEST_F(Tfm, BrokenFileOnThePathIsNamedInTheMessage) {
    // A file that exists but is broken ends the run at once; the fallback to cmr10 is for a
    // missing file.
    test::write_file(dir.file("test.tfm"), std::string(10, '\0'));
    FontDescriptor font = font_at_ten_points();
    test::CapturedDiag diagnostics;
    EXPECT_EQ(test::run_status([&] { load_tfm(&font); }), 1);
    EXPECT_NE(diagnostics.text().find("! Bad TFM file test.tfm: shorter than"), std::string::npos);
}

TEST_F(Tfm, RealLatinModernMetrics) {
    const char* installed = "/usr/share/texmf/fonts/tfm/public/lm/ec-lmr10.tfm";
    if (!std::filesystem::exists(installed)) GTEST_SKIP() << "lmodern is not installed";
    test::write_file(dir.file("ec-lmr10.tfm"), test::read_file(installed));
    FontDescriptor font = font_at_ten_points();
    font.name = "ec-lmr10";
    test::CapturedDiag diagnostics;
    EXPECT_GT(load_tfm(&font), 200);
    EXPECT_EQ(diagnostics.text(), "");
    // Digits of a text font share one width: half an em.
    EXPECT_EQ(font.chars['0'].tfm_width, font.chars['9'].tfm_width);
    // 100 units in 327680 leave room for a stored width that is not exactly half.
    EXPECT_NEAR(font.chars['0'].tfm_width, ten_points / 2, 100);
}

// The coding scheme: header words 2 to 11, a length byte and the text,
// given back in upper case; never beyond the header or the file.
TEST_F(Tfm, CodingSchemeComesFromTheHeader) {
    struct Case {
        const char* what;
        std::string scheme;  // written into the header
        int lh;              // -1: as built
        long truncate_to;    // -1: whole file
        const char* expected;
    };
    const Case cases[] = {
        {"plain", "TeX text", -1, -1, "TEX TEXT"},
        {"upper case already", "TEX MATH ITALIC", -1, -1, "TEX MATH ITALIC"},
        {"no scheme words", "", -1, -1, ""},
        {"39 characters at most", std::string(60, 'x'), -1, -1, "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"},
        {"a header of three words holds three", "TeX text", 3, -1, "TEX"},
        {"a header of two words holds none", "TeX text", 2, -1, ""},
        {"cut inside the scheme", "TeX text", -1, 24 + 8 + 1 + 3, "TEX"},
        {"cut before the header", "TeX text", -1, 20, ""},
    };
    for (const Case& c : cases) {
        TfmSpec spec;
        spec.chars = {{'A', fix_one / 2}};
        spec.coding_scheme = c.scheme.substr(0, 39);
        std::string bytes = test::build_tfm(spec);
        if (c.scheme.size() > 39) bytes[24 + 8] = static_cast<char>(c.scheme.size());
        if (c.lh >= 0) bytes[3] = static_cast<char>(c.lh);
        if (c.truncate_to >= 0) bytes.resize(static_cast<size_t>(c.truncate_to));
        EXPECT_EQ(coding_scheme_of(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), c.expected)
            << c.what;
    }
    TfmSpec spec;
    spec.coding_scheme = "TeX typewriter text";
    test::write_file(dir.file("qtt.tfm"), test::build_tfm(spec));
    test::CapturedDiag diagnostics;
    EXPECT_EQ(tfm_coding_scheme("qtt"), "TEX TYPEWRITER TEXT");
    EXPECT_EQ(tfm_coding_scheme("missing"), "");
    EXPECT_EQ(diagnostics.text(), "");  // quietly
}

}  // namespace
}  // namespace quorv
