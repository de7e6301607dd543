/*
 * Checks how glyph bitmaps become PostScript text: first the row-difference compressor alone, then
 * whole font downloads, and last a resident font. The compressor tests pass rows through encode
 * and compare the codes, or rebuild the rows with decode_rows, a separate reader of the same
 * codes. The download tests put packed characters into a fixture font, mark them as used and
 * compare the text captured from the output stream. The compressor buffer, the settings and the
 * run state are shared globals, so the helpers and the fixture reset them.
 */
#include "fonts/bitmap_download.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "driver/run.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_state.hpp"
#include "dvi/sections.hpp"
#include "fonts/pk_font.hpp"
#include "output/output_stream.hpp"
#include "support/capture.hpp"
#include "support/pk_builder.hpp"

namespace quorv {
namespace {

using Bytes = std::vector<uint8_t>;

// Decodes the row-difference codes back into rows of r bytes, the way the
// compressed prologue does, so that every encoding can be checked.
Bytes decode_rows(const Bytes& codes, long r, long h) {
    Bytes out;
    // The row above the first counts as white. r is the true row length, without the padding byte
    // of an odd row.
    Bytes prev(static_cast<size_t>(r), 0), row;
    size_t k = 0;
    // Past the end this gives 252, the row-end code, so the outer loop finishes even when the
    // codes are cut short.
    auto next = [&] { return k < codes.size() ? codes[k++] : 252; };
    // A shift copies the edge bit into the freed place: 0x5A goes left to 0xB4 and right to 0x2D.
    // 0 and 255 need results of their own, as the general rule would map them to themselves.
    auto left = [](uint8_t a) { return a == 0 ? 1 : a == 255 ? 254 : ((a << 1) & 254) | (a & 1); };
    auto right = [](uint8_t a) { return a == 0 ? 128 : a == 255 ? 127 : (a >> 1) | (a & 128); };
    while (static_cast<long>(out.size()) < r * h) {
        int c = next();
        // Repeat codes are valid only between rows: 162 is one more copy of the row above, 179 is
        // eighteen. prev stays as it is, since the copies equal it.
        if (c >= 162 && c <= 179) {
            for (int i = 0; i < c - 161; ++i) out.insert(out.end(), prev.begin(), prev.end());
            continue;
        }
        // Starting from the row above lets a skip just move o, and lets a shift find its source
        // byte still in place.
        row = prev;
        long o = 0;
        // Once a row has ended no further code is fetched; reading one here would swallow the
        // first code of the next row.
        for (bool ended = false; !ended; c = ended ? 0 : next()) {
            // Where a group has two blocks of 18 codes, the second block also ends the row: 1
            // skips one byte and copies one, 19 does the same and then stops. Bytes not reached
            // keep their values from above.
            if (c < 36) { o += c % 18; row.at(o++) = next(); ended = c >= 18; }
            else if (c < 72) { int s = (c - 36) % 18 + 1; for (int i = 0; i < s; ++i) row.at(o++) = next(); ended = c >= 54; }
            else if (c < 108) { o += (c - 72) % 18; row.at(o) = static_cast<uint8_t>(left(row.at(o))); ++o; ended = c >= 90; }
            else if (c < 144) { o += (c - 108) % 18; row.at(o) = static_cast<uint8_t>(right(row.at(o))); ++o; ended = c >= 126; }
            else if (c < 162) { o += c - 143; }
            else if (c < 180) { ADD_FAILURE() << "repeat inside a row"; return out; }
            else if (c < 198) { for (int i = 0; i < c - 179; ++i) row.at(o++) = 255; }
            else if (c < 216) { for (int i = 0; i < c - 197; ++i) row.at(o++) = 0; }
            else if (c < 252) { o += (c - 216) % 18; row.at(o++) = next(); row.at(o++) = next(); ended = c >= 234; }
            else if (c == 252) { ended = true; }
            else { ADD_FAILURE() << "unused code " << c; return out; }
        }
        out.insert(out.end(), row.begin(), row.end());
        prev = row;
    }
    // k never passes the size, so this finds surplus codes but not missing ones; those can only
    // show when the caller compares the rows.
    EXPECT_EQ(k, codes.size()) << "codes left over";
    return out;
}

// Rows of r bytes, padded to an even stride as unpacked bitmaps are.
Bytes padded(const std::vector<Bytes>& rows) {
    // The first row sets the length, so the rows must be equally long. Three bytes give a stride
    // of 4, and eight zero bytes follow the last row.
    size_t r = rows.empty() ? 0 : rows[0].size();
    size_t stride = 2 * ((r + 1) / 2);
    Bytes b(stride * rows.size() + 8, 0);
    for (size_t i = 0; i < rows.size(); ++i) std::copy(rows[i].begin(), rows[i].end(), b.begin() + i * stride);
    return b;
}

Bytes encode(const std::vector<Bytes>& rows) {
    Bytes bitmap = padded(rows);
    // repack leaves its codes in the shared compressor, so that is cleared first and its contents
    // are copied out before another call can overwrite them.
    clear_compressor();
    repack(bitmap.data(), static_cast<long>(rows.empty() ? 0 : rows[0].size()), static_cast<long>(rows.size()));
    return Bytes(compressor.data, compressor.data + compressor.length);
}

Bytes flat(const std::vector<Bytes>& rows) {
    Bytes b;
    for (const Bytes& r : rows) b.insert(b.end(), r.begin(), r.end());
    return b;
}

TEST(Repack, ProducesTheCodesOfEachKind) {
    const Bytes z20(20, 0);
    Bytes lit20;
    for (int i = 0; i < 20; ++i) lit20.push_back(static_cast<uint8_t>(0x11 + i));
    // One literal code carries at most 18 bytes, so 20 need two: 53 is (53 - 36) % 18 + 1 = 18
    // bytes with the row going on, and 55 is 2 bytes ending it.
    Bytes lit20_codes = {162, 53};
    lit20_codes.insert(lit20_codes.end(), lit20.begin(), lit20.begin() + 18);
    lit20_codes.insert(lit20_codes.end(), {55, 0x23, 0x24});
    struct Case {
        const char* what;
        std::vector<Bytes> rows;
        Bytes codes;
    };
    // Fill runs have no form that ends the row, so 252 follows even a run that reaches the last
    // column. In the case with 73, that code skips one byte and shifts 0x5A left to 0xB4, 181
    // writes two bytes of 255, and 252 ends the row. Forty repeats split as 18 + 18 + 4, hence
    // 179, 179, 165.
    const Case cases[] = {
        {"white row repeats the row above the first", {{0}}, {162}},
        {"one literal byte ending the row (18)", {{0}, {0x5A}}, {162, 18, 0x5A}},
        {"skip 1 then a literal byte ending the row (19)", {{0, 0}, {0, 0x5A}}, {162, 19, 0x5A}},
        {"a literal byte with the row going on (0..17)", {{0x5A, 0, 0x5A}}, {0, 0x5A, 19, 0x5A}},
        {"two literal bytes (234)", {{0x5A, 0x3C}}, {234, 0x5A, 0x3C}},
        {"two literal bytes, row goes on (216)", {{0x5A, 0x3C, 0, 0x3C}}, {216, 0x5A, 0x3C, 19, 0x3C}},
        {"three literal bytes (56)", {{0x5A, 0x3C, 0x7E}}, {56, 0x5A, 0x3C, 0x7E}},
        {"literal run going on (38) then skip", {{0x5A, 0x3C, 0x7E, 0, 0x11}}, {38, 0x5A, 0x3C, 0x7E, 19, 0x11}},
        {"twenty literal bytes (53 then 55)", {z20, lit20}, lit20_codes},
        {"skip before a literal run (148)", {{0, 0, 0, 0, 0, 0x5A, 0x3C, 0x7E}}, {148, 56, 0x5A, 0x3C, 0x7E}},
        {"byte above shifted left, ending the row (90)", {{0x5A, 0}, {0xB4, 0}}, {18, 0x5A, 90}},
        {"byte above shifted right, ending the row (126)", {{0x5A, 0}, {0x2D, 0}}, {18, 0x5A, 126}},
        {"shift with skip, row goes on (73 then fill)", {{0, 0x5A, 0, 0}, {0, 0xB4, 255, 255}},
         {19, 0x5A, 73, 181, 252}},
        {"shift right of white is 128 (108)", {{0, 0}, {128, 0}}, {162, 126}},
        {"run of 255 bytes (182)", {{255, 255, 255}}, {182, 252}},
        {"twenty bytes of 255 (197 then 181)", {Bytes(20, 255)}, {197, 181, 252}},
        {"run of zero bytes after a skip (145 then 199)", {{0x5A, 0x5A, 0x5A}, {0x5A, 0, 0}},
         {56, 0x5A, 0x5A, 0x5A, 144, 199, 252}},
        {"single zero byte (198)", {{0x5A, 255}, {0, 255}}, {234, 0x5A, 255, 198, 252}},
        {"single 255 byte (180)", {{0x5A, 0}, {255, 0}}, {18, 0x5A, 180, 252}},
        {"forty equal rows after a differing one", std::vector<Bytes>(41, Bytes{0x5A}), {18, 0x5A, 179, 179, 165}},
        {"rows equal to the one above, then a change", {{0x5A}, {0x5A}, {0x5A}, {0x3C}},
         {18, 0x5A, 163, 18, 0x3C}},
    };
    for (const Case& c : cases) {
        Bytes got = encode(c.rows);
        EXPECT_EQ(got, c.codes) << c.what;
        // Decoding as well catches a wrong entry in the table that the encoder happens to match.
        EXPECT_EQ(decode_rows(got, static_cast<long>(c.rows[0].size()), static_cast<long>(c.rows.size())),
                  flat(c.rows))
            << c.what;
    }
}

TEST(Repack, ChangeAtColumnTwentySkipsEighteenThenTwo) {
    Bytes above(21, 0x11), below = above;
    below[20] = 0x5A;
    Bytes got = encode({above, below});
    // A literal code can skip at most 17 bytes, so the 20 unchanged ones take 161 (skip 18) and
    // then 20, which skips 20 % 18 = 2, copies one byte and ends the row.
    Bytes tail(got.end() - 3, got.end());
    EXPECT_EQ(tail, (Bytes{161, 20, 0x5A}));
}

TEST(Repack, RandomBitmapsDecodeToThemselves) {
    // The fixed seed makes a failing trial repeatable. Sizes go up to 40 bytes and 30 rows, beyond
    // the 18 that one run or repeat code covers.
    std::mt19937 random(7);
    for (int trial = 0; trial < 300; ++trial) {
        long r = 1 + static_cast<long>(random() % 40);
        long h = 1 + static_cast<long>(random() % 30);
        std::vector<Bytes> rows;
        // Holds values that are one-bit shifts of each other, such as 0x5A with 0xB4 and 0x2D, and
        // the fill values 0 and 255, so that the special codes get used.
        const uint8_t palette[] = {0, 255, 0x5A, 0xB4, 0x2D, 1, 128, 127, 254, 0x0F};
        for (long i = 0; i < h; ++i) {
            // About a third of the rows copy the one above, and half of those get one byte
            // redrawn.
            if (i > 0 && random() % 3 == 0) {
                rows.push_back(rows.back());
                if (random() % 2) rows.back()[random() % r] = palette[random() % 10];
                continue;
            }
            Bytes row;
            for (long j = 0; j < r; ++j) row.push_back(random() % 4 ? palette[random() % 10] : random() & 255);
            rows.push_back(row);
        }
        Bytes got = encode(rows);
        ASSERT_EQ(decode_rows(got, r, h), flat(rows)) << "trial " << trial;
    }
}

// ---- Downloading ----

class DownloadTest : public ::testing::Test {
protected:
    // Some tests call this again inside a loop to get a fresh font. It leaves entry.chars_used
    // alone, so marks set earlier survive, but entry.font must be pointed at the new font because
    // the old one is destroyed.
    void SetUp() override {
        reset_run_state();
        font = std::make_unique<FontDescriptor>();
        font->name = "cmr10";
        font->dpi = font->loaded_dpi = 300;
        font->scaled_size = 10 << 16;
        entry.font = font.get();
    }
    void TearDown() override { settings = Settings{}; }
    // Makes `rows` character 0 in the extended-short form with the large flag,
    // as the loader stores a character too big for the short form.
    void set_large_char(const std::vector<std::string>& rows, int dyn_f = -1) {
        // In this form the width field starts at byte 9, so the block needs size - 9 bytes plus
        // one for the flag byte. Unlike add_char, this neither marks code 0 as used nor sets its
        // pixel width; that is left to the caller.
        test::PkGlyph g(0, rows);
        g.form = test::PkForm::extended_short;
        if (dyn_f >= 0) g.dyn_f = dyn_f;
        std::string packet = test::pk_packet(g);
        uint8_t* block = raster_block(static_cast<long>(packet.size()) - 8);
        block[0] = static_cast<uint8_t>(packet[0]);
        std::copy(packet.begin() + 9, packet.end(), block + 1);
        font->chars[0].packed = block;
        font->chars[0].flags = CF_LARGE;
    }

    // Puts a character made from ASCII art into the font, packed as a PK block.
    void add_char(int code, const std::vector<std::string>& rows, int x = 0, int y = 0, int width = 9,
                  bool large = false, int dyn_f = -1) {
        test::PkGlyph g(code, rows);
        g.x_offset = x;
        g.y_offset = y;
        g.dyn_f = dyn_f;
        g.form = test::PkForm::short_form;
        std::string packet = test::pk_packet(g);
        // Block: flag byte, then the packet from its width field (7 bytes in).
        uint8_t* block = raster_block(static_cast<long>(packet.size()) - 6);
        block[0] = static_cast<uint8_t>(packet[0]);
        std::copy(packet.begin() + 7, packet.end(), block + 1);
        CharDescriptor& ch = font->chars[code];
        ch.packed = block;
        ch.pixel_width = static_cast<int16_t>(width);
        ch.flags = large ? CF_LARGE : 0;
        // Each word covers 16 codes, highest bit first: 65 is word 4, bit 0x8000 >> 1 = 0x4000.
        entry.chars_used[code >> 4] |= static_cast<uint16_t>(0x8000 >> (code & 15));
    }
    std::string download(int n = 1) {
        test::CapturedOutput output;
        download_font(entry, n);
        return output.text();
    }

    std::unique_ptr<FontDescriptor> font;
    SectionFont entry;
};

const std::vector<std::string> bar = {"#...", "#...", "####"};  // 3 rows of 4 pixels: bytes 80 80 F0

TEST_F(DownloadTest, WritesTheFontFrameAndCharacterCodes) {
    add_char(65, bar, 0, 2, 5);
    add_char(66, bar);
    add_char(68, bar);
    std::string text = download();
    // The frame line gives the character count and the highest code plus one. After the raster
    // come width, height, 128 + x, 128 + y and the pixel width, so y = 2 shows as 82. Code 66
    // follows 65 and needs only I, while the gap before 68 needs the code and D.
    EXPECT_EQ(text,
              "%QUORVBitmapFont: Fa cmr10 10 3\n"
              "/Fa 3 69 df<8080F00403808205>65 D<8080F00403808009>I<8080F00403808009>\n"
              "68 D E\n"
              "%EndQUORVBitmapFont\n");
    EXPECT_EQ(font->section_number, 1);
    EXPECT_EQ(font->chars[65].flags & CF_AVAILABLE, CF_AVAILABLE);
}

TEST_F(DownloadTest, FontNamesRunFaToF9ThenGa) {
    add_char(0, bar);
    // A first letter serves 62 fonts, so 62 is the last F name and 63 starts again at Ga. The same
    // font may be downloaded twice; section_number keeps the latest number.
    EXPECT_NE(download(62).find("/F9 1 1 df"), std::string::npos);
    EXPECT_NE(download(63).find("/Ga 1 1 df"), std::string::npos);
    EXPECT_EQ(font->section_number, 63);
}

TEST_F(DownloadTest, UnusedCharactersLoseTheirAvailableBitAndEmptyFontsWriteNothing) {
    font->chars[3].flags = CF_AVAILABLE;
    // With no character marked as used, not even the frame is written. The flag is checked only
    // after a second download that has something to send.
    EXPECT_EQ(download(), "");
    add_char(4, bar);
    download();
    EXPECT_EQ(font->chars[3].flags & CF_AVAILABLE, 0);
}

TEST_F(DownloadTest, BlankCharacterIsOneWhiteRowWithItsParameters) {
    add_char(1, {"...."});
    font->chars[1].packed = nullptr;  // no raster at all is sent the same way
    add_char(2, {});
    EXPECT_NE(download().find("<000101808009>1 D<000101808009>I"), std::string::npos);
    // Compressed, the white row is the single code 252 (FC), which ends the row at once and so
    // leaves it equal to the white row above.
    settings.compress = true;
    reset_download_state();
    EXPECT_NE(download().find("<FC000101808009>1 D<FC000101808009>I"), std::string::npos);
}

TEST_F(DownloadTest, LargeCharacterHasBracketAndNumbers) {
    add_char(7, bar, -3, 10, 300, /*large=*/true);
    // A pixel width of 300 does not fit in one byte, so the parameters follow the hex string as
    // plain numbers: width 4, height 3, 128 - 3, 128 + 10, then the pixel width and the code.
    EXPECT_NE(download().find("[<8080F0>4 3 125 138 300 7 D"), std::string::npos);
}

TEST_F(DownloadTest, OddRowLengthsDropThePaddingByte) {
    add_char(9, {"#################", "................#"}, 0, 0, 17);  // 3 bytes of 4 per row
    // The rows must come out as FFFF80 and 000080 with no fourth byte, followed by 11 02 for 17 by
    // 2 pixels.
    EXPECT_NE(download().find("<FFFF80000080"
                              "1102808011>9 D"),
              std::string::npos);
}

std::string between(const std::string& text, char open, char close, size_t* from) {
    // Moves *from past the closing character, so repeated calls walk through the strings in order.
    // Both characters must still occur after *from. Line breaks inside a string are dropped.
    size_t a = text.find(open, *from), b = text.find(close, a);
    *from = b + 1;
    std::string s;
    for (size_t i = a + 1; i < b; ++i) if (text[i] != '\n') s += text[i];
    return s;
}

TEST_F(DownloadTest, BigCharactersAreSplitIntoStringsBetweenRows) {
    struct Case { int w, h; size_t strings; };
    for (Case c : {Case{300, 300, 1}, Case{2000, 300, 2}}) {
        SetUp();
        std::vector<std::string> rows(static_cast<size_t>(c.h), std::string(static_cast<size_t>(c.w), '.'));
        for (auto& row : rows) row[0] = row[static_cast<size_t>(c.w) - 1] = '#';
        set_large_char(rows);
        entry.chars_used[0] = 0x8000;
        std::string text = download();
        size_t from = text.find('[');
        size_t total = 0;
        // A row is 38 bytes for 300 pixels and 250 for 2000. In the wide case 262 whole rows
        // (65500 bytes) fit in one string, so the 75000 bytes take two.
        const size_t r = (static_cast<size_t>(c.w) + 7) / 8;
        for (size_t i = 0; i < c.strings; ++i) {
            std::string hex = between(text, '<', '>', &from);
            EXPECT_LE(hex.size() / 2, 65520u);
            EXPECT_EQ(hex.size() / 2 % r, 0u) << "split inside a row";
            total += hex.size() / 2;
        }
        EXPECT_EQ(total, r * static_cast<size_t>(c.h));
        EXPECT_EQ(text.find('<', from), std::string::npos);
        if (c.w == 300) {
            EXPECT_EQ(total, 11400u);
        }
    }
}

// The hex strings of a large character after its "[", up to the numbers.
std::vector<Bytes> large_strings(const std::string& text) {
    std::vector<Bytes> strings;
    size_t from = text.find('[');
    EXPECT_NE(from, std::string::npos);
    // The first character that cannot belong to the strings bounds the search, so strings of a
    // later character are not picked up.
    size_t end = text.find_first_not_of("<>0123456789ABCDEF\n", from + 1);
    while (true) {
        size_t a = text.find('<', from);
        if (a == std::string::npos || a > end) break;
        std::string hex = between(text, '<', '>', &from);
        Bytes b;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        strings.push_back(b);
    }
    return strings;
}

// The text with its line breaks as spaces.
std::string one_line(std::string text) {
    // The output may break a line between two numbers, so a sequence of them is searched for with
    // the breaks turned into spaces.
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// Code lengths as the decoder reads them: every string must start at a code.
bool starts_at_codes(const std::vector<Bytes>& strings) {
    for (const Bytes& s : strings) {
        size_t k = 0;
        while (k < s.size()) {
            uint8_t c = s[k];
            // Literal codes take their bytes with them: 53 is 1 + 18 = 19 bytes long. If a code is
            // cut off by the end of its string, k lands past the size and the result is false.
            k += c < 36 ? 2 : c < 72 ? 2 + (c - 36) % 18 : c < 216 ? 1 : c < 252 ? 3 : 1;
        }
        if (k != s.size()) return false;
    }
    return true;
}

// Gives code 0 a compressed block by hand: extended short header for a
// width x height character, the length and the codes.
void set_compressed(CharDescriptor& ch, const Bytes& codes, int width, int height) {
    const long n = static_cast<long>(codes.size());
    // The block is nine header bytes, a four-byte big-endian count, and the codes from byte 13 on.
    // The zero offsets in the header come out as 128 128 in the text.
    uint8_t* block = raster_block(9 + 4 + n);
    const uint8_t header[9] = {4,
                               static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
                               static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                               0, 0, 0, 0};
    std::copy(header, header + 9, block);
    block[9] = static_cast<uint8_t>(n >> 24);
    block[10] = static_cast<uint8_t>(n >> 16);
    block[11] = static_cast<uint8_t>(n >> 8);
    block[12] = static_cast<uint8_t>(n);
    std::copy(codes.begin(), codes.end(), block + 13);
    ch.packed = block;
    // CF_REPACKED marks the block as already compressed, so the codes are expected in the output
    // unchanged. They need not describe a real width x height picture.
    ch.flags = CF_LARGE | CF_REPACKED;
    ch.pixel_width = 1000;
}

TEST_F(DownloadTest, LongCompressedCharactersAreSplitBetweenCodes) {
    // Codes of 19 bytes (18 literal bytes), then shorter ones to reach a
    // given total: the strings must stop before a code that would not fit.
    Bytes unit = {53};
    for (int i = 0; i < 18; ++i) unit.push_back(static_cast<uint8_t>(0x21 + i));
    // 40 carries five literal bytes and 0 carries one, which makes 6 + 2 = 8 bytes after 3448
    // units of 19.
    const Bytes to_limit = {40, 1, 2, 3, 4, 5, 0, 6};  // 65512 + 8 = 65520
    struct Case {
        const char* what;
        int units;
        Bytes tail;
        std::vector<size_t> lengths;
    };
    Bytes past_limit = to_limit;
    past_limit.push_back(252);
    // 3449 units are 65531 bytes, so the last unit moves whole into a second string. 7000 units
    // and one byte are 133001, which leaves 133001 - 2 * 65512 = 1977 for the third.
    const Case cases[] = {
        {"exactly the limit: one string", 3448, to_limit, {65520}},
        {"one byte past it: the last code goes on", 3448, past_limit, {65520, 1}},
        {"a code that would cross the limit starts the next string", 3449, {}, {65512, 19}},
        {"three strings", 7000, {252}, {65512, 65512, 1977}},
    };
    for (const Case& c : cases) {
        SetUp();
        settings.compress = true;
        Bytes codes;
        for (int i = 0; i < c.units; ++i) codes.insert(codes.end(), unit.begin(), unit.end());
        codes.insert(codes.end(), c.tail.begin(), c.tail.end());
        set_compressed(font->chars[0], codes, 1000, 1000);
        entry.chars_used[0] = 0x8000;
        std::string text = download();
        std::vector<Bytes> strings = large_strings(text);
        std::vector<size_t> lengths;
        Bytes joined;
        for (const Bytes& s : strings) {
            lengths.push_back(s.size());
            joined.insert(joined.end(), s.begin(), s.end());
        }
        EXPECT_EQ(lengths, c.lengths) << c.what;
        EXPECT_EQ(joined, codes) << c.what;
        EXPECT_TRUE(starts_at_codes(strings)) << c.what;
        EXPECT_NE(one_line(text).find("1000 1000 128 128 1000 0 D"), std::string::npos) << c.what;
    }
}

TEST_F(DownloadTest, NoisyCompressedCharacterComesOutInStringsThatDecodeToItsRows) {
    struct Case { int w, h; size_t strings; };
    // Noise hardly compresses. A row of 125 bytes sent as literals needs 7 codes, 132 bytes in
    // all, so 1000 rows come to about 132000, just over two full strings of 65520.
    for (Case c : {Case{400, 400, 1}, Case{1000, 1000, 3}}) {
        SetUp();
        settings.compress = true;
        std::mt19937 random(11);
        std::vector<std::string> rows(static_cast<size_t>(c.h), std::string(static_cast<size_t>(c.w), '.'));
        for (auto& row : rows)
            for (char& px : row) px = random() % 2 ? '#' : '.';
        // In the PK format a dyn_f of 14 means a plain bitmap instead of run counts. The block is
        // not yet compressed, so the download has to do that itself.
        set_large_char(rows, 14);
        font->chars[0].pixel_width = 7;
        entry.chars_used[0] = 0x8000;
        std::string text = download();

        std::vector<Bytes> strings = large_strings(text);
        ASSERT_EQ(strings.size(), c.strings) << c.w;
        Bytes joined;
        for (const Bytes& s : strings) {
            EXPECT_LE(s.size(), 65520u);
            joined.insert(joined.end(), s.begin(), s.end());
        }
        EXPECT_TRUE(starts_at_codes(strings));
        const long r = (c.w + 7) / 8;
        Bytes expected;
        for (const auto& row : rows)
            for (long b = 0; b < r; ++b) {
                uint8_t v = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (b * 8 + bit < c.w && row[static_cast<size_t>(b * 8 + bit)] == '#') v |= static_cast<uint8_t>(0x80 >> bit);
                expected.push_back(v);
            }
        // The strings form one stream: a row may begin in one and end in the next, so they are
        // joined before decoding.
        EXPECT_EQ(decode_rows(joined, r, c.h), expected) << c.w;
        EXPECT_NE(one_line(text).find(std::to_string(c.w) + " " + std::to_string(c.h) + " 128 128 7 0 D"),
                  std::string::npos);
    }
}

TEST_F(DownloadTest, SubstitutedSizeRescalesWidthsOnce) {
    font->dpi = 329;
    add_char(65, bar, 0, 0, 20, true);
    std::string text = download();
    EXPECT_NE(text.find("/Fa 1 66 329 300 dfs"), std::string::npos);
    EXPECT_EQ(font->chars[65].pixel_width, 22);  // (2*20*329 + 300) / 600
    EXPECT_NE(text.find(" 22 65 D"), std::string::npos);
    // Rescaling again would turn 22 into (2*22*329 + 300) / 600 = 24.
    download();
    EXPECT_EQ(font->chars[65].pixel_width, 22);
}

TEST_F(DownloadTest, CompressedCharacterIsItsCodesWithTheParameters) {
    settings.compress = true;
    add_char(65, bar, 1, 2, 5);
    repack_char(font->chars[65]);
    EXPECT_NE(font->chars[65].flags & CF_REPACKED, 0);
    // 80, 80 (repeat 1), F0 -> 18 80 162 18 F0
    EXPECT_NE(download().find("<1280A212F00403818205>65 D"), std::string::npos);
}

TEST_F(DownloadTest, CompressedBlockLayoutAndReuse) {
    settings.compress = true;
    add_char(65, bar, 0, 0, 5);
    CharDescriptor& ch = font->chars[65];
    uint8_t* old = ch.packed;
    uint8_t header[5];
    // The header is copied before the call, so the comparison holds even if the old block is
    // written over.
    std::copy(old, old + 5, header);
    repack_char(ch);
    const uint8_t* b = ch.packed;
    EXPECT_EQ(Bytes(b, b + 5), Bytes(header, header + 5));
    // In the short form the header takes five bytes, so the count sits at bytes 5 to 8 and the
    // codes start at 9.
    uint32_t length = (uint32_t{b[5]} << 24) | (b[6] << 16) | (b[7] << 8) | b[8];
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(Bytes(b + 9, b + 14), (Bytes{18, 0x80, 162, 18, 0xF0}));
}

TEST_F(DownloadTest, CompressingWithoutRasterEndsTheRun) {
    test::CapturedDiag diag_text;
    CharDescriptor ch;
    // The failure ends the run instead of returning, so run_status is needed to turn it into a
    // status that can be compared.
    EXPECT_EQ(test::run_status([&] { repack_char(ch); }), 1);
    EXPECT_NE(diag_text.text().find("! no raster?"), std::string::npos);
}

TEST_F(DownloadTest, BuffersOnlyGrow) {
    settings.compress = true;
    std::vector<std::string> big(200, std::string(200, '.'));
    std::mt19937 random(3);
    for (auto& row : big) for (char& c : row) c = random() % 2 ? '#' : '.';
    add_char(1, big, 0, 0, 9, true);
    repack_char(font->chars[1]);
    uint8_t* data = compressor.data;
    long capacity = compressor.capacity;
    EXPECT_GT(capacity, 2020);
    add_char(2, bar);
    repack_char(font->chars[2]);
    // The small character reuses the larger buffer, so codes left there by the first call do not
    // outlive the second.
    EXPECT_EQ(compressor.data, data);
    EXPECT_EQ(compressor.capacity, capacity);
}

TEST(ResidentDownload, WritesGapsWidthsInstructionsAndSize) {
    reset_run_state();
    auto font = std::make_unique<FontDescriptor>();
    font->scaled_size = 10 << 16;
    font->chars[65].pixel_width = 30;
    font->chars[67].pixel_width = 31;
    font->chars[66].flags = CF_AVAILABLE;
    SectionFont entry;
    entry.font = font.get();
    entry.chars_used[4] = (0x8000 >> 1) | (0x8000 >> 3);  // 65 and 67
    uint8_t sent = 0;
    ResidentDownload view;
    view.ps_name = "Times-Roman";
    view.instructions = ".167 SlantFont";
    view.sent = &sent;
    test::CapturedOutput output;
    download_resident_font(entry, 2, view);
    // Widths run from code 255 down, with gaps as counts before "[": 188 codes above 67, width 31,
    // one gap for 66, width 30, then 65 codes below 65. The 2 counts the widths, and 41.511 equals
    // 10 * 300 / 72.27, ten TeX points at 300 dots per inch.
    EXPECT_EQ(output.text(), "/Fb 188[31 1[30 65[{.167 SlantFont}2 41.511 /Times-Roman\nrf");
    EXPECT_EQ(sent, 1);
    // The download brings the flags in line with use: 66 was set but unused and loses its bit,
    // while 67 gains one.
    EXPECT_EQ(font->chars[66].flags & CF_AVAILABLE, 0);
    EXPECT_EQ(font->chars[67].flags & CF_AVAILABLE, CF_AVAILABLE);
}

}  // namespace
}  // namespace quorv
