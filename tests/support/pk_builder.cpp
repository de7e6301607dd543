/*
 * Packs ASCII-art glyphs into PK files and converts between art and unpacked bitmaps. The file
 * builder writes the preamble and then a packet for each glyph; a packet gets its raster from the
 * run encoder, from raw bits or from bytes given in the glyph, and then chooses a header form wide
 * enough for the values. The encoder gathers runs over the rows it keeps and hands them to a
 * nybble writer. The raster must be finished before the header, since the header holds its length,
 * its dyn_f and the color of its first run.
 */
#include "support/pk_builder.hpp"

#include <stdexcept>

namespace quorv::test {

namespace {

// Appends the low n bytes of v, highest first. Higher bits are dropped, so callers cast negative
// values to an unsigned type of the field's width.
void be(std::string& out, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 255);
}

// Collects four-bit values into bytes, high half first. After an odd number of values the low half
// of the last byte stays 0.
struct Nybbles {
    std::string bytes;
    bool high = true;
    void put(int v) {
        if (high) {
            bytes += static_cast<char>(v << 4);
        } else {
            bytes.back() = static_cast<char>(static_cast<uint8_t>(bytes.back()) | v);
        }
        high = !high;
    }
    // Writes a count of at least 1 in one of three lengths, which dyn_f divides. With dyn_f 10,
    // counts up to 10 take one nybble, and 11 to 58 take two: 11 is 11, 0 and 58 is 13, 15.
    void count(int64_t n, int dyn_f) {
        if (n <= dyn_f) {
            put(static_cast<int>(n));
        } else if (n <= (13 - dyn_f) * 16 + dyn_f) {
            int64_t m = n - dyn_f - 1;
            put(static_cast<int>(m / 16 + dyn_f + 1));
            put(static_cast<int>(m % 16));
        } else {
            // The shift makes the smallest long count 16, so it has at least two hexadecimal
            // digits. One zero fewer than the number of digits goes in front and tells the reader
            // how many follow. With dyn_f 10, 59 gives 16, written 0 1 0, and 300 gives 257,
            // written 0 0 1 0 1.
            int64_t j = n - (13 - dyn_f) * 16 - dyn_f + 15;
            std::vector<int> digits;
            for (int64_t v = j; v > 0; v /= 16) digits.insert(digits.begin(), static_cast<int>(v % 16));
            for (size_t z = 1; z < digits.size(); ++z) put(0);
            for (int d : digits) put(d);
        }
    }
    void repeat(int64_t k, int dyn_f) {
        // The first nybble of a run count is at most 13, which leaves 15 free for "repeat once"
        // and 14 for a repeat count that follows.
        if (k == 1) {
            put(15);
        } else {
            put(14);
            count(k, dyn_f);
        }
    }
};

bool black(char c) { return c == '#'; }

std::string raw_raster(const std::vector<std::string>& rows, bool* black_first) {
    std::string out;
    int bit = 0;
    uint8_t acc = 0;
    for (const std::string& row : rows) {
        for (char c : row) {
            // Bits run on from one row into the next without padding, so two rows of 5 pixels take
            // 10 bits and two bytes. The last byte alone is filled up with zeros.
            acc = static_cast<uint8_t>(acc | (black(c) ? 0x80 >> bit : 0));
            if (++bit == 8) {
                out += static_cast<char>(acc);
                acc = 0;
                bit = 0;
            }
        }
    }
    if (bit) out += static_cast<char>(acc);
    *black_first = false;
    return out;
}

}  // namespace

std::string pk_raster(const std::vector<std::string>& rows, int dyn_f, bool repeat_counts, bool* black_first) {
    if (dyn_f == 14) return raw_raster(rows, black_first);
    const size_t h = rows.size();
    const size_t w = h ? rows[0].size() : 0;
    *black_first = false;
    if (w == 0 || h == 0) return {};

    // repeat[r] > 0: row r stands for itself and the repeat[r] equal rows
    // after it, which the run stream leaves out. A repeat count goes before
    // the first run that starts in its row; a row in which no run starts
    // (one long run from an earlier row) cannot carry one.
    std::vector<int64_t> repeat(h, 0);
    if (repeat_counts) {
        for (size_t r = 0; r < h;) {
            // Only the first row of a group of equal rows gets a count: the rows A A A B give 2 0
            // 0 0.
            size_t k = r + 1;
            while (k < h && rows[k] == rows[r]) ++k;
            repeat[r] = static_cast<int64_t>(k - r - 1);
            r = k;
        }
    }
    // Clearing a repeat count puts its rows back into the stream and changes the runs, so
    // everything is computed again. Each new turn has cleared at least one count, so the loop
    // ends.
    for (;;) {
        std::vector<size_t> emitted;
        for (size_t r = 0; r < h; r += 1 + static_cast<size_t>(repeat[r])) emitted.push_back(r);
        // Runs over the stream of emitted rows: (start row index in `emitted`, length).
        struct Run { size_t row; size_t column; int64_t length; };
        std::vector<Run> runs;
        bool colour = black(rows[emitted[0]][0]);
        *black_first = colour;
        for (size_t e = 0; e < emitted.size(); ++e) {
            const std::string& row = rows[emitted[e]];
            for (size_t c = 0; c < w; ++c) {
                // A run may go on over several rows and belongs to the row in which it starts. The
                // very first pixel opens a run without switching the color, since the color was
                // taken from it.
                if (runs.empty() || black(row[c]) != colour) {
                    if (!runs.empty()) colour = !colour;
                    runs.push_back({e, c, 0});
                }
                ++runs.back().length;
            }
        }
        // Which emitted rows have a run starting in them.
        std::vector<int> first_run(emitted.size(), -1);
        for (size_t i = 0; i < runs.size(); ++i) {
            if (first_run[runs[i].row] < 0) first_run[runs[i].row] = static_cast<int>(i);
        }
        bool dropped = false;
        for (size_t e = 0; e < emitted.size(); ++e) {
            // In the rows "#..", "...", "..." the white run starts in the first row and covers the
            // second, so the second cannot carry its count of 1. The count is cleared, and the
            // next turn writes a white run of 8.
            if (repeat[emitted[e]] > 0 && first_run[e] < 0) {
                repeat[emitted[e]] = 0;
                dropped = true;
            }
        }
        if (dropped) continue;

        Nybbles out;
        for (size_t i = 0; i < runs.size(); ++i) {
            size_t e = runs[i].row;
            // The repeat count stands directly before the first run of its row, not before later
            // runs in the same row.
            if (first_run[e] == static_cast<int>(i) && repeat[emitted[e]] > 0) out.repeat(repeat[emitted[e]], dyn_f);
            out.count(runs[i].length, dyn_f);
        }
        return out.bytes;
    }
}

std::string pk_packet(const PkGlyph& g) {
    const int32_t h = static_cast<int32_t>(g.rows.size());
    const int32_t w = h ? static_cast<int32_t>(g.rows[0].size()) : 0;
    // The encoder takes its width from the first row and indexes the others with it, so this check
    // has to come before any encoding. It also applies when raster bytes are given.
    for (const std::string& row : g.rows) {
        if (static_cast<int32_t>(row.size()) != w) throw std::invalid_argument("rows of different widths");
    }
    bool black_first = false;
    int dyn_f = g.dyn_f;
    std::string raster;
    if (g.raster) {
        raster = *g.raster;
        black_first = g.black_first.value_or(false);
        // Given raster bytes without a dyn_f are marked as raw bits.
        if (dyn_f < 0) dyn_f = 14;
    } else if (dyn_f >= 0) {
        raster = pk_raster(g.rows, dyn_f, g.repeat_counts, &black_first);
    } else {
        for (int d = 0; d <= 14; ++d) {
            bool bf = false;
            std::string r = pk_raster(g.rows, d, g.repeat_counts, &bf);
            // The negative dyn_f lets the first result in. Later ones must be strictly smaller, so
            // the lowest dyn_f wins a tie.
            if (dyn_f < 0 || r.size() < raster.size()) {
                raster = r;
                dyn_f = d;
                black_first = bf;
            }
        }
    }
    const int escapement = g.escapement >= 0 ? g.escapement : w;
    const int64_t rsize = static_cast<int64_t>(raster.size());
    PkForm form = g.form;
    if (form == PkForm::automatic) {
        // The short form has one byte for most fields and ten bits for the length, hence the limit
        // of 1024. A dx_fixed or long_code forces the long form, the only one that writes them.
        bool fits_short = w <= 255 && h <= 255 && g.x_offset >= -128 && g.x_offset <= 127 && g.y_offset >= -128 &&
                          g.y_offset <= 127 && escapement <= 255 && g.tfm_width >= 0 && g.tfm_width < (1 << 24) &&
                          rsize + 8 < 1024 && !g.dx_fixed && !g.long_code;
        bool fits_extended = w <= 65535 && h <= 65535 && g.x_offset >= -32768 && g.x_offset <= 32767 &&
                             g.y_offset >= -32768 && g.y_offset <= 32767 && escapement <= 65535 &&
                             g.tfm_width >= 0 && g.tfm_width < (1 << 24) && rsize + 13 < 4 * 65536 &&
                             !g.dx_fixed && !g.long_code;
        form = fits_short ? PkForm::short_form : fits_extended ? PkForm::extended_short : PkForm::long_form;
    }
    std::string p;
    // The high half of the flag is dyn_f, bit 3 is the color of the first run, and the low three
    // bits select the form and can hold high bits of the length.
    int flag = (dyn_f << 4) | (black_first ? 8 : 0);
    if (form == PkForm::short_form) {
        // The length counts what follows the code: 3 width bytes, five single bytes and the
        // raster. Its top two bits go into the flag: 300 puts 1 there and 0x2C in the length byte.
        int64_t pl = 8 + rsize + g.length_adjust;
        p += static_cast<char>(flag | static_cast<int>((pl >> 8) & 3));
        be(p, static_cast<uint64_t>(pl) & 255, 1);
        be(p, static_cast<uint64_t>(g.code), 1);
        be(p, static_cast<uint32_t>(g.tfm_width), 3);
        be(p, static_cast<uint64_t>(escapement), 1);
        be(p, static_cast<uint64_t>(w), 1);
        be(p, static_cast<uint64_t>(h), 1);
        be(p, static_cast<uint8_t>(g.x_offset), 1);
        be(p, static_cast<uint8_t>(g.y_offset), 1);
    } else if (form == PkForm::extended_short) {
        // Here 3 width bytes and five two-byte fields make 13. Bit 2 of the flag marks the form,
        // and two length bits above the sixteen are kept in the flag.
        int64_t pl = 13 + rsize + g.length_adjust;
        p += static_cast<char>(flag | 4 | static_cast<int>((pl >> 16) & 3));
        be(p, static_cast<uint64_t>(pl) & 65535, 2);
        be(p, static_cast<uint64_t>(g.code), 1);
        be(p, static_cast<uint32_t>(g.tfm_width), 3);
        be(p, static_cast<uint64_t>(escapement), 2);
        be(p, static_cast<uint64_t>(w), 2);
        be(p, static_cast<uint64_t>(h), 2);
        be(p, static_cast<uint16_t>(g.x_offset), 2);
        be(p, static_cast<uint16_t>(g.y_offset), 2);
    } else {
        // Seven four-byte fields follow the code, which makes 28. The flag's low bits are all set
        // and hold no part of the length.
        int64_t pl = 28 + rsize + g.length_adjust;
        p += static_cast<char>(flag | 7);
        be(p, static_cast<uint32_t>(pl), 4);
        be(p, static_cast<uint32_t>(g.long_code.value_or(g.code)), 4);
        be(p, static_cast<uint32_t>(g.tfm_width), 4);
        be(p, static_cast<uint32_t>(g.dx_fixed.value_or(escapement << 16)), 4);
        be(p, 0, 4);
        be(p, static_cast<uint32_t>(w), 4);
        be(p, static_cast<uint32_t>(h), 4);
        be(p, static_cast<uint32_t>(g.x_offset), 4);
        be(p, static_cast<uint32_t>(g.y_offset), 4);
    }
    return p + raster;
}

std::string build_pk(const PkFile& file) {
    std::string out;
    out += static_cast<char>(247);
    out += static_cast<char>(89);
    // The comment's length has one byte, so the comment may have at most 255 characters.
    out += static_cast<char>(file.comment.size());
    out += file.comment;
    be(out, static_cast<uint32_t>(file.design_size), 4);
    be(out, file.checksum, 4);
    be(out, static_cast<uint32_t>(file.hppp), 4);
    be(out, static_cast<uint32_t>(file.vppp), 4);
    out += file.before_glyphs;
    for (const PkGlyph& g : file.glyphs) out += pk_packet(g);
    if (file.post) {
        // After the postamble byte, no-op bytes fill the file to a multiple of four.
        out += static_cast<char>(245);
        while (out.size() % 4) out += static_cast<char>(246);
    }
    return out;
}

std::vector<std::string> bitmap_art(const uint8_t* bitmap, int width, int height) {
    std::vector<std::string> rows;
    // Rows are padded to 16-bit words: a width of 17 gives 4 bytes.
    const int stride = 2 * ((width + 15) / 16);
    for (int r = 0; r < height; ++r) {
        std::string row;
        for (int c = 0; c < width; ++c) row += (bitmap[r * stride + c / 8] & (0x80 >> (c % 8))) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

std::vector<uint8_t> art_bitmap(const std::vector<std::string>& rows) {
    const int height = static_cast<int>(rows.size());
    const int width = height ? static_cast<int>(rows[0].size()) : 0;
    const int stride = 2 * ((width + 15) / 16);
    // Eight zero bytes follow the last row, so the vector has elements even for a glyph without
    // rows.
    std::vector<uint8_t> bitmap(static_cast<size_t>(stride) * height + 8, 0);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            if (black(rows[r][c])) bitmap[r * stride + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
        }
    }
    return bitmap;
}

}  // namespace quorv::test
