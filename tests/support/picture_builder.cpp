/*
 * Writes PCX, MSP and BMP files as byte strings, each from a spec or from art in which '#' is a
 * dark pixel. The art functions turn rows into pixel data and fill in a spec; the file functions
 * then put header, tables and data into one string with the little-endian put functions. Header
 * fields have no names here, so the order of the put calls is the file layout, and adding or
 * moving one shifts what follows. The one-bit rows for PCX, for MSP and for the expected
 * hexadecimal come from the same helper, so they agree on polarity and padding.
 */
#include "support/picture_builder.hpp"

namespace quorv::test {

void put_u8(std::string& s, unsigned v) { s.push_back(static_cast<char>(v & 0xFF)); }
// Goes low byte first and drops bits above the sixteenth, so a negative number cast to unsigned is
// written in two's complement.
void put_u16(std::string& s, unsigned v) {
    put_u8(s, v);
    put_u8(s, v >> 8);
}
void put_u32(std::string& s, uint32_t v) {
    put_u16(s, v & 0xFFFF);
    put_u16(s, v >> 16);
}

namespace {
// The first row alone sets the width; art without rows has width 0.
int art_width(const Art& art) { return art.empty() ? 0 : static_cast<int>(art[0].size()); }

// The rows of the art as one-bit bytes, 1 white, padding bits white.
std::vector<std::string> bit_rows(const Art& art, int row_bytes) {
    std::vector<std::string> rows;
    for (const std::string& line : art) {
        // Starting from all ones and clearing the dark pixels leaves the padding white. With one
        // byte per row, "#..#" clears 0x80 and 0x10 and gives 0x6F. row_bytes must have room for
        // the longest line.
        std::string row(static_cast<size_t>(row_bytes), static_cast<char>(0xFF));
        for (size_t x = 0; x < line.size(); ++x)
            if (line[x] == '#') row[x / 8] = static_cast<char>(static_cast<uint8_t>(row[x / 8]) & ~(0x80u >> (x % 8)));
        rows.push_back(row);
    }
    return rows;
}
}  // namespace

std::string pcx_file(const PcxSpec& spec) {
    // Rounds the bits of one plane's scan line up to whole bytes: 10 pixels of 1 bit take (10 + 7)
    // / 8 = 2.
    const int bpl = spec.bytes_per_line > 0 ? spec.bytes_per_line : (spec.width * spec.bits + 7) / 8;
    std::string s;
    put_u8(s, 10);
    put_u8(s, static_cast<unsigned>(spec.version));
    put_u8(s, 1);
    put_u8(s, static_cast<unsigned>(spec.bits));
    put_u16(s, 0);
    put_u16(s, 0);
    // The header holds the last column and row, counted from 0, and not the size: a width of 8 is
    // written as 7.
    put_u16(s, static_cast<unsigned>(spec.width - 1));
    put_u16(s, static_cast<unsigned>(spec.height - 1));
    put_u16(s, 300);
    put_u16(s, 300);
    for (const Rgb& c : spec.header_colors) {
        put_u8(s, c.r);
        put_u8(s, c.g);
        put_u8(s, c.b);
    }
    put_u8(s, 0);
    put_u8(s, static_cast<unsigned>(spec.planes));
    put_u16(s, static_cast<unsigned>(bpl));
    put_u16(s, 1);
    // The fields so far take 70 bytes; zeros fill the header up to its fixed 128, where the scan
    // lines start.
    s.resize(128, '\0');
    for (const std::string& line : spec.lines) {
        // Runs are sought within one line, so a run never crosses into the next scan line. The
        // limit of 63 is what fits in the six low bits of the count byte.
        for (size_t i = 0; i < line.size();) {
            size_t n = 1;
            while (i + n < line.size() && n < 63 && line[i + n] == line[i]) ++n;
            const auto b = static_cast<uint8_t>(line[i]);
            // A byte with both high bits set would be read as a count, so even a single one gets a
            // count of 1 before it. AA AA AA becomes C3 AA, a lone C5 becomes C1 C5, and a lone 41
            // stays 41.
            if (n > 1 || (b & 0xC0) == 0xC0) {
                put_u8(s, 0xC0 | static_cast<unsigned>(n));
            }
            put_u8(s, b);
            i += n;
        }
    }
    if (spec.palette_block) {
        // The byte 12 marks the palette that follows the coded lines.
        put_u8(s, 12);
        for (const Rgb& c : spec.block_colors) {
            put_u8(s, c.r);
            put_u8(s, c.g);
            put_u8(s, c.b);
        }
    }
    return s;
}

PcxSpec pcx_from_art(const Art& art) {
    PcxSpec spec;
    spec.version = 2;
    spec.width = art_width(art);
    spec.height = static_cast<int>(art.size());
    // Index 1 is white: a set bit is a white pixel.
    spec.lines = bit_rows(art, (spec.width + 7) / 8);
    return spec;
}

std::string msp_file(int version, int width, int height, const std::vector<std::string>& rows) {
    std::string s = version == 1 ? "DanM" : "LinS";
    put_u16(s, static_cast<unsigned>(width));
    put_u16(s, static_cast<unsigned>(height));
    for (int i = 0; i < 6; ++i) put_u16(s, 1);
    put_u32(s, 0);
    put_u16(s, 0);
    // The fields above take 26 bytes; the header is 32 long in both versions.
    s.resize(32, '\0');
    if (version == 1) {
        for (const std::string& row : rows) s += row;
        return s;
    }
    std::vector<std::string> coded;
    for (const std::string& row : rows) {
        std::string c;
        for (size_t i = 0; i < row.size();) {
            size_t n = 1;
            while (i + n < row.size() && n < 255 && row[i + n] == row[i]) ++n;
            // A run takes three bytes: 0, the count and the value. Shorter repeats stay in literal
            // stretches, where they cost no more. The row 05 05 05 05 07 08 becomes 00 04 05, then
            // 02 07 08.
            if (n >= 3) {
                put_u8(c, 0);
                put_u8(c, static_cast<unsigned>(n));
                put_u8(c, static_cast<uint8_t>(row[i]));
                i += n;
            } else {
                // A literal stretch has at least one byte, so its count is never the 0 that
                // announces a run. It ends before three equal bytes, which the next turn then
                // codes as a run.
                size_t k = 1;
                while (i + k < row.size() && k < 255 &&
                       !(i + k + 2 < row.size() && row[i + k] == row[i + k + 1] && row[i + k] == row[i + k + 2]))
                    ++k;
                put_u8(c, static_cast<unsigned>(k));
                c += row.substr(i, k);
                i += k;
            }
        }
        coded.push_back(c);
    }
    // The table of coded row lengths comes before the data, which is why the rows are coded into a
    // list first.
    for (const std::string& c : coded) put_u16(s, static_cast<unsigned>(c.size()));
    for (const std::string& c : coded) s += c;
    return s;
}

std::vector<std::string> msp_rows_from_art(const Art& art) { return bit_rows(art, (art_width(art) + 7) / 8); }

std::string bmp_file(const BmpSpec& spec) {
    const uint32_t info = spec.os2 ? 12 : 40;
    const uint32_t entry = spec.os2 ? 3 : 4;
    // Without a given offset the pixels follow the file header, info header, masks and palette: a
    // Windows file with two colors has 14 + 40 + 8 = 62, an OS/2 one 14 + 12 + 6 = 32.
    const uint32_t offset = spec.data_offset >= 0
                                ? static_cast<uint32_t>(spec.data_offset)
                                : 14 + info + 4 * static_cast<uint32_t>(spec.masks.size()) +
                                      entry * static_cast<uint32_t>(spec.palette.size());
    std::string s = "BM";
    put_u32(s, static_cast<uint32_t>(offset + spec.pixels.size()));
    put_u16(s, 0);
    put_u16(s, 0);
    put_u32(s, offset);
    put_u32(s, info);
    if (spec.os2) {
        put_u16(s, static_cast<unsigned>(spec.width));
        put_u16(s, static_cast<unsigned>(spec.height));
        put_u16(s, 1);
        put_u16(s, static_cast<unsigned>(spec.bits));
    } else {
        put_u32(s, static_cast<uint32_t>(spec.width));
        put_u32(s, static_cast<uint32_t>(spec.height));
        put_u16(s, 1);
        put_u16(s, static_cast<unsigned>(spec.bits));
        put_u32(s, spec.compression);
        put_u32(s, static_cast<uint32_t>(spec.pixels.size()));
        put_u32(s, 2835);
        put_u32(s, 2835);
        put_u32(s, spec.colors_used);
        put_u32(s, 0);
    }
    for (uint32_t m : spec.masks) put_u32(s, m);
    for (const Rgb& c : spec.palette) {
        // Palette entries are stored blue first; the Windows header's entries have a fourth, zero
        // byte.
        put_u8(s, c.b);
        put_u8(s, c.g);
        put_u8(s, c.r);
        if (!spec.os2) put_u8(s, 0);
    }
    // A given offset beyond the palette leaves a gap of zeros; a smaller one changes the header
    // field but cuts nothing.
    if (s.size() < offset) s.resize(offset, '\0');
    s += spec.pixels;
    return s;
}

BmpSpec bmp_from_art(const Art& art, int bits) {
    BmpSpec spec;
    spec.width = art_width(art);
    spec.height = static_cast<int32_t>(art.size());
    spec.bits = bits;
    if (bits <= 8) spec.palette = {black_rgb, white_rgb};
    // Rows are stored bottom first. The test decrements r before the body uses it, so the unsigned
    // index reaches 0 without wrapping.
    for (size_t r = art.size(); r-- > 0;) {
        std::string row;
        const std::string& line = art[r];
        if (bits == 24) {
            for (char c : line) row += c == '#' ? std::string(3, '\0') : std::string(3, '\xFF');
        } else {
            row.assign(static_cast<size_t>((spec.width * bits + 7) / 8), '\0');
            const int per_byte = 8 / bits;
            for (size_t x = 0; x < line.size(); ++x) {
                const unsigned index = line[x] == '#' ? 0 : 1;
                // The leftmost pixel takes the highest bits of its byte. With 4 bits, x = 0 is
                // shifted by 4 and x = 1 by 0.
                const int shift = 8 - bits * (1 + static_cast<int>(x) % per_byte);
                row[x / per_byte] = static_cast<char>(static_cast<uint8_t>(row[x / per_byte]) | (index << shift));
            }
        }
        // BMP rows are padded to a multiple of four bytes: 5 becomes 8.
        row.resize((row.size() + 3) & ~size_t{3}, '\0');
        spec.pixels += row;
    }
    return spec;
}

std::vector<std::string> expected_hex_rows(const Art& art, int row_bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::vector<std::string> hex;
    for (const std::string& row : bit_rows(art, row_bytes)) {
        std::string h;
        for (char c : row) {
            h += digits[static_cast<uint8_t>(c) >> 4];
            h += digits[static_cast<uint8_t>(c) & 15];
        }
        hex.push_back(h);
    }
    return hex;
}

}  // namespace quorv::test
