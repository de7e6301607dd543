#include "specials/pictures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/settings.hpp"
#include "config/search_paths.hpp"
#include "driver/run.hpp"
#include "output/output_stream.hpp"
#include "support/capture.hpp"
#include "support/drawing_specials.hpp"
#include "support/picture_builder.hpp"

namespace quorv {
namespace {

using test::Art;
using test::BmpSpec;
using test::PcxSpec;
using test::Rgb;
using test::black_rgb;
using test::white_rgb;

// What a picture wrote: the image header (tokens between the scale and the
// image operator), its rows of hexadecimal data, and the messages.
struct Written {
    std::string all;
    std::string header;
    std::vector<std::string> rows;
    std::string messages;
    std::optional<int> status;
};

Written parse(const std::string& output) {
    Written w;
    w.all = output;
    const std::string image_line = "{currentfile picstr readhexstring pop} image";
    const size_t scale = output.find("scale");
    const size_t image = output.find(image_line);
    if (scale == std::string::npos || image == std::string::npos) return w;
    w.header = test::squeezed(output.substr(scale + 5, image - scale - 5));
    size_t pos = image + image_line.size() + 1;
    while (pos < output.size()) {
        size_t end = output.find('\n', pos);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(pos, end - pos);
        if (line.empty() || line[0] == '%' || line[0] == '@') break;
        w.rows.push_back(line);
        pos = end + 1;
    }
    return w;
}

class Pictures : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        settings.quiet = true;
    }
    Written decode(const std::string& file, float width = 0, float height = 0) {
        test::CapturedOutput output;
        test::CapturedDiag diagnostics;
        std::optional<int> status = test::run_status([&] {
            decode_picture(reinterpret_cast<const uint8_t*>(file.data()), file.size(), "pic", width, height);
        });
        Written w = parse(output.text());
        w.all = output.text();
        w.messages = diagnostics.text();
        w.status = status;
        return w;
    }
    // A damaged or refused picture writes nothing and says why.
    void expect_refused(const std::string& file, const std::string& message, const char* what) {
        Written w = decode(file);
        EXPECT_EQ(w.status, std::nullopt) << what;
        EXPECT_EQ(w.all, "") << what;
        EXPECT_NE(w.messages.find(message), std::string::npos) << what << ": " << w.messages;
    }
};

const Art small_art = {
    "#.#.#.#.##",
    "..........",
    "##########",
};

std::vector<std::string> reversed(std::vector<std::string> rows) {
    std::reverse(rows.begin(), rows.end());
    return rows;
}

// --- PCX ---

TEST_F(Pictures, PcxRowsAreWholeBytesFromTheTop) {
    Written w = decode(test::pcx_file(test::pcx_from_art(small_art)));
    // 10 pixels: rows of 2 bytes, 16 samples, the 6 padding pixels white.
    EXPECT_EQ(w.header, "/picstr 2 string def 16 3 1 [ 16 0 0 -3 0 0 ]");
    EXPECT_EQ(w.rows, test::expected_hex_rows(small_art, 2));
}

TEST_F(Pictures, PcxSixteenColorsOfVersionThree) {
    // Four planes of one bit: pixel x has index x; of the standard colors
    // only 15 is white.
    PcxSpec spec;
    spec.version = 3;
    spec.planes = 4;
    spec.width = 16;
    spec.height = 1;
    std::string line;
    for (int k = 0; k < 4; ++k) {
        unsigned bits = 0;
        for (unsigned x = 0; x < 16; ++x)
            if ((x >> k) & 1) bits |= 0x8000u >> x;
        line += static_cast<char>(bits >> 8);
        line += static_cast<char>(bits & 0xFF);
    }
    spec.lines = {line};
    EXPECT_EQ(decode(test::pcx_file(spec)).rows, std::vector<std::string>{"0001"});
}

TEST_F(Pictures, PcxPalettesOfEachVersion) {
    // 8 bits: indices 0, 7, 200 and 255. The header colors make 7 white;
    // the palette block after the data, when there is one, makes 200 white.
    PcxSpec spec;
    spec.bits = 8;
    spec.width = 4;
    spec.height = 1;
    spec.header_colors[7] = white_rgb;
    spec.lines = {std::string("\x00\x07\xC8\xFF", 4)};
    EXPECT_EQ(decode(test::pcx_file(spec)).rows, std::vector<std::string>{"4F"});
    spec.palette_block = true;
    spec.block_colors[200] = white_rgb;
    EXPECT_EQ(decode(test::pcx_file(spec)).rows, std::vector<std::string>{"2F"});
    // Version 0 takes the header colors whatever follows the data.
    spec.version = 0;
    EXPECT_EQ(decode(test::pcx_file(spec)).rows, std::vector<std::string>{"4F"});

    // 4 bits, version 2 with two planes: the header colors (plane 0 only
    // holds the indices).
    PcxSpec four;
    four.version = 2;
    four.bits = 4;
    four.planes = 2;
    four.width = 4;
    four.height = 1;
    four.bytes_per_line = 2;
    four.header_colors[3] = white_rgb;
    four.lines = {std::string("\x31\x03\x00\x00", 4)};
    EXPECT_EQ(decode(test::pcx_file(four)).rows, std::vector<std::string>{"9F"});
    // One plane of version 3: black and white, so 1 is white and 3 black.
    four.version = 3;
    four.planes = 1;
    four.lines = {std::string("\x31\x01", 2)};
    EXPECT_EQ(decode(test::pcx_file(four)).rows, std::vector<std::string>{"5F"});
}

TEST_F(Pictures, PcxTrueColorPlanes) {
    // Three planes of 8 bits are red, green and blue: white needs all three.
    PcxSpec spec;
    spec.bits = 8;
    spec.planes = 3;
    spec.width = 3;
    spec.height = 1;
    spec.lines = {std::string("\xFF\xFF\x00" "\xFF\x00\xFF" "\xFF\xFF\xFF", 9)};
    EXPECT_EQ(decode(test::pcx_file(spec)).rows, std::vector<std::string>{"9F"});
}

TEST_F(Pictures, PcxRunAtTheEndOfALineIsCut) {
    // Line 1: a run of 5 bytes FF for a line of 2; line 2: two literal
    // zeros. The rest of the run is dropped, not carried over.
    PcxSpec spec = test::pcx_from_art(small_art);
    spec.height = 2;
    spec.lines.clear();
    std::string file = test::pcx_file(spec) + std::string("\xC5\xFF\x00\x00", 4);
    EXPECT_EQ(decode(file).rows, (std::vector<std::string>{"FFFF", "003F"}));
}

TEST_F(Pictures, PcxDamaged) {
    const std::string good = test::pcx_file(test::pcx_from_art(small_art));
    expect_refused(good.substr(0, 100), "zq:graph: Unable to Read Valid PCX Header", "short header");
    std::string two_bits = good;
    two_bits[3] = 2;
    expect_refused(two_bits, "zq:graph: Unable to Decode this PCX file\n", "2 bits");
    std::string many_planes = good;
    many_planes[65] = 5;
    expect_refused(many_planes, "PCX pictures of 5 planes are not supported", "5 planes");
    expect_refused(good.substr(0, good.size() - 1), "the file ends before the picture does", "truncated data");
    std::string huge = good;
    huge[8] = huge[9] = '\xFF';
    huge[10] = huge[11] = '\xFF';
    expect_refused(huge, "is too large", "65536 by 65536");
    std::string inverted = good;
    inverted[4] = 20;   // xmin past xmax
    expect_refused(inverted, "has nothing to show", "xmin > xmax");
}

// --- MSP ---

TEST_F(Pictures, MspBothVersions) {
    const Art art = {"#..######.#.", "............", "#########.##", "##.##.##.##."};
    for (int version : {1, 2}) {
        Written w = decode(test::msp_file(version, 12, 4, test::msp_rows_from_art(art)));
        EXPECT_EQ(w.header, "/picstr 2 string def 16 4 1 [ 16 0 0 -4 0 0 ]") << version;
        EXPECT_EQ(w.rows, test::expected_hex_rows(art, 2)) << version;
    }
}

TEST_F(Pictures, MspVersionTwoRuns) {
    // Row 1 has a count of 0 and stays white; row 2 holds a run of 3 zero
    // bytes for a row of 2 (the third is dropped) and row 3 a literal.
    std::string file = test::msp_file(2, 16, 3, {});
    test::put_u16(file, 0);
    test::put_u16(file, 3);
    test::put_u16(file, 3);
    file += std::string("\x00\x03\x00" "\x02\x12\x34", 6);
    EXPECT_EQ(decode(file).rows, (std::vector<std::string>{"FFFF", "0000", "1234"}));
}

TEST_F(Pictures, MspDamaged) {
    const std::string good = test::msp_file(2, 12, 4, test::msp_rows_from_art({"#", "#", "#", "#"}));
    expect_refused(good.substr(0, 20), "zq:graph: Unable to Read Valid MSP Header\n", "short header");
    expect_refused(good.substr(0, 36), "the file ends before the picture does", "map cut short");
    expect_refused(good.substr(0, good.size() - 1), "the file ends before the picture does", "rows cut short");
    const std::string v1 = test::msp_file(1, 12, 4, {"ab", "cd", "ef"});
    expect_refused(v1, "the file ends before the picture does", "version 1 missing a row");
    expect_refused(test::msp_file(1, 0, 4, {}), "has nothing to show", "width 0");
}

// --- BMP ---

TEST_F(Pictures, BmpRowsFromTheBottom) {
    for (int bits : {1, 4, 8, 24}) {
        Written w = decode(test::bmp_file(test::bmp_from_art(small_art, bits)));
        // The sample width is the pixel width; the file's first row is the
        // picture's bottom row.
        EXPECT_EQ(w.header, "/picstr 2 string def 10 3 1 [ 10 0 0 3 0 3 ]") << bits;
        EXPECT_EQ(w.rows, reversed(test::expected_hex_rows(small_art, 2))) << bits;
    }
}

TEST_F(Pictures, BmpMonochromeInvertedWhenEntryZeroIsWhite) {
    BmpSpec black_first = test::bmp_from_art(small_art, 1);
    BmpSpec white_first = black_first;
    white_first.palette = {white_rgb, black_rgb};
    for (char& c : white_first.pixels) c = static_cast<char>(~c);
    EXPECT_EQ(decode(test::bmp_file(white_first)).rows, decode(test::bmp_file(black_first)).rows);
}

TEST_F(Pictures, BmpOs2HeaderAndPaletteCounts) {
    BmpSpec os2 = test::bmp_from_art(small_art, 8);
    os2.os2 = true;
    // The OS/2 form has no count of colors: 256 entries of three bytes.
    os2.palette.resize(256, Rgb{10, 10, 10});
    EXPECT_EQ(decode(test::bmp_file(os2)).rows, reversed(test::expected_hex_rows(small_art, 2)));

    // A count of colors used: indices past it are white.
    BmpSpec counted = test::bmp_from_art(small_art, 8);
    counted.palette = {black_rgb};
    counted.colors_used = 1;
    EXPECT_EQ(decode(test::bmp_file(counted)).rows, reversed(test::expected_hex_rows(small_art, 2)));
}

TEST_F(Pictures, BmpTopDownAndDataOffset) {
    BmpSpec spec = test::bmp_from_art(small_art, 1);
    BmpSpec top_down = spec;
    top_down.height = -3;
    // Rows stored top first: reverse the file's rows back.
    const size_t row = 4;
    top_down.pixels = spec.pixels.substr(2 * row, row) + spec.pixels.substr(row, row) + spec.pixels.substr(0, row);
    Written w = decode(test::bmp_file(top_down));
    EXPECT_EQ(w.header, "/picstr 2 string def 10 3 1 [ 10 0 0 -3 0 0 ]");
    EXPECT_EQ(w.rows, test::expected_hex_rows(small_art, 2));

    // Pixels where the file header says they start, past a gap.
    BmpSpec gap = spec;
    gap.data_offset = 14 + 40 + 8 + 20;
    EXPECT_EQ(decode(test::bmp_file(gap)).rows, reversed(test::expected_hex_rows(small_art, 2)));
}

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

TEST_F(Pictures, Rle8DeltaCrossesARow) {
    // 20 pixels wide: 10 black pixels, then a delta of (5, 1) at pixel 10:
    // the rest of that row and pixels 0 to 14 of the next keep the fill
    // (white: index 255 lies past the palette); decoding goes on at 15.
    BmpSpec spec;
    spec.width = 20;
    spec.height = 3;
    spec.bits = 8;
    spec.compression = 1;
    spec.palette = {black_rgb, white_rgb};
    spec.pixels = bytes({10, 0, 0, 2, 5, 1, 5, 0, 0, 0, 20, 0, 0, 1});
    Written w = decode(test::bmp_file(spec));
    const Art art = {"####################", "...............#####", "##########.........."};
    EXPECT_EQ(w.rows, reversed(test::expected_hex_rows(art, 3)));
}

TEST_F(Pictures, Rle8AbsoluteRunsAndEndOfBitmap) {
    BmpSpec spec;
    spec.width = 6;
    spec.height = 3;
    spec.bits = 8;
    spec.compression = 1;
    spec.palette = {black_rgb, white_rgb};
    // An absolute run of 3 (one padding byte), a delta within the row, a
    // run that reaches past the row's end, then the end of the bitmap.
    spec.pixels = bytes({0, 3, 0, 1, 0, 0, 0, 2, 1, 0, 9, 0, 0, 0, 2, 0, 0, 1});
    const Art art = {"......", "##....", "#.#.##"};
    EXPECT_EQ(decode(test::bmp_file(spec)).rows, reversed(test::expected_hex_rows(art, 1)));
}

TEST_F(Pictures, Rle4RunsOfNibbles) {
    BmpSpec spec;
    spec.width = 8;
    spec.height = 2;
    spec.bits = 4;
    spec.compression = 2;
    spec.palette = {black_rgb, white_rgb};
    // A run of 3 alternating 0 and 1 leaves the position in the middle of
    // a byte; the absolute run of 3 (1, 0, 0) goes on from there. Pixels 6
    // and 7 keep the fill (15, white); the end of the bitmap leaves the
    // second row white.
    spec.pixels = bytes({3, 0x01, 0, 3, 0x10, 0x00, 0, 0, 0, 1});
    const Art art = {"........", "#.#.##.."};
    EXPECT_EQ(decode(test::bmp_file(spec)).rows, reversed(test::expected_hex_rows(art, 1)));
}

TEST_F(Pictures, BmpDamagedOrUnsupported) {
    const std::string good = test::bmp_file(test::bmp_from_art(small_art, 8));
    expect_refused(good.substr(0, 10), "zq:graph: Unable to Read Valid BMP Header\n", "short file header");
    expect_refused(good.substr(0, 40), "zq:graph: Unable to Read Valid BMP Info", "short info header");
    expect_refused(good.substr(0, good.size() - 1), "the file ends before the picture does", "short pixels");

    BmpSpec spec = test::bmp_from_art(small_art, 8);
    spec.compression = 2;
    expect_refused(test::bmp_file(spec), "zq:graph: Can't do BMP RLE4 with 8 bits per pixel", "RLE4 at 8 bits");
    spec = test::bmp_from_art(small_art, 4);
    spec.compression = 1;
    expect_refused(test::bmp_file(spec), "zq:graph: Can't do BMP RLE8 with 4 bits per pixel\n", "RLE8 at 4 bits");
    spec.compression = 3;
    expect_refused(test::bmp_file(spec), "zq:graph: Unknown BMP compression\n", "bit fields");

    spec = test::bmp_from_art(small_art, 1);
    spec.width = 3000000;
    spec.height = 2000000;
    expect_refused(test::bmp_file(spec), "is too large", "huge");
    spec.width = -10;
    expect_refused(test::bmp_file(spec), "has nothing to show", "negative width");
    spec = test::bmp_from_art(small_art, 8);
    spec.colors_used = 0xFFFFFFFF;
    spec.data_offset = 0;   // no offset to stop the palette at
    expect_refused(test::bmp_file(spec), "the file ends before the picture does", "palette beyond the file");

    BmpSpec rle;
    rle.width = 4;
    rle.height = 2;
    rle.bits = 8;
    rle.compression = 1;
    rle.palette = {black_rgb};
    rle.pixels = bytes({4, 0, 0, 0, 2});   // the second row never ends
    expect_refused(test::bmp_file(rle), "the file ends before the picture does", "RLE without its end");
}

// Pixels of 16 and 32 bits print white when every bit of red, green and
// blue is set: in the fixed layouts without compression (five bits each, a
// byte each), and where the bit fields of the file put them.
TEST_F(Pictures, BmpSixteenAndThirtyTwoBits) {
    struct Case {
        const char* what;
        int bits;
        std::vector<uint32_t> masks;
        std::vector<uint32_t> pixels;   // one row of four
        const char* row;
    };
    const Case cases[] = {
        // 555: the top bit is not a color; one bit missing from blue is dark.
        {"16 bits", 16, {}, {0x7FFF, 0xFFFF, 0x7FFE, 0x0000}, "CF"},
        {"32 bits", 32, {}, {0x00FFFFFF, 0xFFFFFFFF, 0x00FFFEFF, 0xFF000000}, "CF"},
        // 565: the top bit belongs to red now.
        {"16 bits 565", 16, {0xF800, 0x07E0, 0x001F}, {0xFFFF, 0x7FFF, 0xFFDF, 0x0000}, "8F"},
        // Colors in the high bytes, the low byte unused.
        {"32 bits fields", 32, {0xFF000000, 0x00FF0000, 0x0000FF00}, {0xFFFFFF00, 0x00FFFFFF, 0xFFFFFFFF, 0}, "AF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpSpec spec;
        spec.width = 4;
        spec.height = 1;
        spec.bits = c.bits;
        spec.compression = c.masks.empty() ? 0 : 3;
        spec.masks = c.masks;
        for (uint32_t p : c.pixels) {
            test::put_u16(spec.pixels, p & 0xFFFF);
            if (c.bits == 32) test::put_u16(spec.pixels, p >> 16);
        }
        Written w = decode(test::bmp_file(spec));
        EXPECT_EQ(w.rows, std::vector<std::string>{c.row}) << w.messages;
    }
    // Bit fields of other pixel sizes are no layout of colors.
    BmpSpec spec = test::bmp_from_art(small_art, 8);
    spec.compression = 3;
    expect_refused(test::bmp_file(spec), "zq:graph: Unknown BMP compression\n", "bit fields at 8 bits");
}

TEST_F(Pictures, OtherBitCountsPrintWhite) {
    BmpSpec spec;
    spec.width = 2;
    spec.height = 1;
    spec.bits = 7;
    spec.pixels = std::string(4, '\0');
    EXPECT_EQ(decode(test::bmp_file(spec)).rows, std::vector<std::string>{"FF"});
}

// --- The frame, the size and finding the file ---

TEST_F(Pictures, FrameScaleAndComments) {
    settings.hres = 300;
    settings.vres = 600;
    Written w = decode(test::bmp_file(test::bmp_from_art(small_art, 1)), 600, 0);
    const std::string all = w.all;
    const size_t begin = all.find("@beginspecial @setspecial\n");
    const size_t comment = all.find("%%BeginDocument: zq:graph pic\n");
    const size_t scale = all.find("144.00 0.36\nscale");
    const size_t end_comment = all.find("\n%%EndDocument\n");
    const size_t end = all.find("@endspecial");
    ASSERT_NE(begin, std::string::npos) << all;
    EXPECT_LT(begin, comment);
    EXPECT_LT(comment, scale) << all;
    EXPECT_LT(scale, end_comment);
    EXPECT_LT(end_comment, end);

    settings.no_comments = true;
    w = decode(test::bmp_file(test::bmp_from_art(small_art, 1)));
    EXPECT_EQ(w.all.find("%%"), std::string::npos);
    EXPECT_NE(w.all.find("@beginspecial @setspecial"), std::string::npos);
    EXPECT_NE(w.all.find("@endspecial"), std::string::npos);
}

TEST_F(Pictures, ProgressAndDebugLines) {
    settings.quiet = false;
    debug_flags = D_SPECIAL;
    Written w = decode(test::bmp_file(test::bmp_from_art(small_art, 1)), 20, 0);
    debug_flags = 0;
    EXPECT_EQ(w.messages,
              "<pic\nzq:graph: pic width  10 pixels scaled to 20.0 pixels\n"
              "zq:graph: pic height 3 pixels scaled to 3.0 pixels\n>");
}

class PictureFiles : public Pictures {
protected:
    void SetUp() override {
        Pictures::SetUp();
        fig_dir = dir.path() + "/";
        paths.fig.dirs = {fig_dir.c_str()};
    }
    Written include(const char* name) {
        test::CapturedOutput output;
        test::CapturedDiag diagnostics;
        std::optional<int> status = test::run_status([&] { include_bitmap(name, 0, 0); });
        Written w = parse(output.text());
        w.all = output.text();
        w.messages = diagnostics.text();
        w.status = status;
        return w;
    }
    test::TempDir dir;
    std::string fig_dir;
};

TEST_F(PictureFiles, ExtensionsInTheirOrder) {
    test::write_file(dir.file("pic.msp"), test::msp_file(1, 8, 1, {"\x0F"}));
    test::write_file(dir.file("pic.bmp"), test::bmp_file(test::bmp_from_art({"########"}, 1)));
    Written w = include("pic");
    EXPECT_NE(w.all.find("%%BeginDocument: zq:graph pic.msp"), std::string::npos) << w.all;
    EXPECT_EQ(w.rows, std::vector<std::string>{"0F"});
    w = include("pic.bmp");
    EXPECT_EQ(w.rows, std::vector<std::string>{"00"});
    // The name as given comes first, whatever its extension says.
    test::write_file(dir.file("pic"), test::pcx_file(test::pcx_from_art({"#......."})));
    EXPECT_EQ(include("pic").rows, std::vector<std::string>{"7F"});
}

TEST_F(PictureFiles, MissingOrUnknownFiles) {
    Written w = include("nosuch");
    EXPECT_EQ(w.all, "");
    EXPECT_NE(w.messages.find("zq:graph: nosuch: File not found"), std::string::npos);
    test::write_file(dir.file("text.pcx"), "not a picture");
    w = include("text");
    EXPECT_EQ(w.all, "");
    EXPECT_NE(w.messages.find("zq:graph: text: File not found"), std::string::npos);
    test::write_file(dir.file("empty.bmp"), "");
    EXPECT_EQ(include("empty.bmp").all, "");
    EXPECT_EQ(include(std::string(300, 'x').c_str()).all, "");
}

}  // namespace
}  // namespace quorv
