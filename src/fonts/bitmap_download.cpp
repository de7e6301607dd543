// Bitmap character download and compression.
//
// A bitmap font is written as "/Fa count limit df" (or "... dpi loaded dfs"
// for a substituted size), one string per character followed by "I" (the
// next code) or "code D", and "E". A character's string is its bitmap rows
// with five parameter bytes at the end (width, height, x offset + 128,
// y offset + 128, pixel width), or for a large character "[" the string(s)
// and the five numbers. With compression the string holds the row-difference
// codes that the compressed prologue decodes.
#include "fonts/bitmap_download.hpp"

#include <cstdlib>
#include <cstring>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_state.hpp"
#include "dvi/sections.hpp"
#include "fonts/font_map.hpp"
#include "fonts/pk_font.hpp"
#include "output/output_stream.hpp"

namespace quorv {

// Holds the block that repack_char is building; it is reused for each character and keeps its
// capacity between them.
CompressorBuffer compressor;

namespace {

constexpr long max_string = 65520;  // longest string a printer is sure to take

// Code of the character written last in the current font. The start value -5 makes last_code + 1
// negative, so the first character, even code 0, is written with an explicit code.
int last_code = -5;

// The scratch bitmap: reused for every character, it only grows.
uint8_t* scratch = nullptr;
long scratch_size = 0;

// Row tags of the compressor: one per byte of a row, then the end marker.
uint8_t* row_tags = nullptr;
long row_tags_size = 0;

// One byte can carry several tags. T_ZEROS and T_ONES are also set on unchanged bytes, so that a
// solid run can continue through them; T_END shares no bit with the others and stops every scan of
// a row.
enum RowTag : uint8_t {
    T_DIFFERS = 1, T_LEFT = 2, T_RIGHT = 4, T_ONES = 8, T_ZEROS = 16, T_END = 32,
};

// The result lasts only until the next call, which may free the buffer or clear it. Growth drops
// the old contents and adds a quarter as slack: a request for 10000 bytes allocates 12500.
uint8_t* zeroed_scratch(long n) {
    if (n > scratch_size) {
        long size = n + n / 4;
        if (size < 8192) size = 8192;
        std::free(scratch);
        scratch = static_cast<uint8_t*>(checked_alloc(size));
        scratch_size = size;
    }
    std::memset(scratch, 0, static_cast<size_t>(n));
    return scratch;
}

// Doubles the buffer when it is full. The data can move then, so a place in the output must be
// kept as an index, as repack does with its remembered code.
inline void put(int byte) {
    if (compressor.length == compressor.capacity) {
        long size = compressor.capacity == 0 ? 2020 : 2 * compressor.capacity;
        uint8_t* bigger = static_cast<uint8_t*>(checked_alloc(size));
        if (compressor.length > 0) std::memcpy(bigger, compressor.data, static_cast<size_t>(compressor.length));
        std::free(compressor.data);
        compressor.data = bigger;
        compressor.capacity = size;
    }
    compressor.data[compressor.length++] = static_cast<uint8_t>(byte);
}

inline void put_bytes(const uint8_t* bytes, long n) {
    for (long i = 0; i < n; ++i) put(bytes[i]);
}

// Writes the pending count of unchanged rows as codes 162 to 179, for 1 to 18 rows each, and
// clears it. Twenty rows give 179 and then 163.
void flush_repeats(long& k) {
    if (k <= 0) return;
    while (k > 18) {
        put(179);
        k -= 18;
    }
    put(static_cast<int>(161 + k));
    k = 0;
}

// The row above moved one pixel to the right, with the leftmost bit kept as it was. Solid bytes
// would come out unchanged that way, so 0 and 255 instead take in a pixel of the opposite colour:
// 0 gives 128 and 255 gives 127.
inline uint8_t shifted_right(uint8_t a) {
    if (a == 0) return 128;
    if (a == 255) return 127;
    return static_cast<uint8_t>((a >> 1) | (a & 128));
}

// Mirror image of shifted_right: the rightmost bit is kept, and 0 gives 1 while 255 gives 254.
inline uint8_t shifted_left(uint8_t a) {
    if (a == 0) return 1;
    if (a == 255) return 254;
    return static_cast<uint8_t>(((a << 1) & 254) | (a & 1));
}

// Classifies byte b against a, the byte above it. The right shift is tested first, so at most one
// shift tag is set. With a = 128 and b = 0 the result is T_DIFFERS, T_LEFT and T_ZEROS together.
inline uint8_t tag_of(uint8_t b, uint8_t a) {
    if (b == a) return b == 0 ? T_ZEROS : b == 255 ? T_ONES : 0;
    uint8_t t = T_DIFFERS;
    if (b == shifted_right(a)) t |= T_RIGHT;
    else if (b == shifted_left(a)) t |= T_LEFT;
    if (b == 0) t |= T_ZEROS;
    else if (b == 255) t |= T_ONES;
    return t;
}

[[noreturn]] void fatal(const char* message) {
    report_error(message);
    end_run(1);
}

void put_be32(uint8_t* where, uint32_t v) {
    where[0] = static_cast<uint8_t>(v >> 24);
    where[1] = static_cast<uint8_t>(v >> 16);
    where[2] = static_cast<uint8_t>(v >> 8);
    where[3] = static_cast<uint8_t>(v);
}

// Reads byte by byte because the length follows a header of varying size and need not be aligned.
// The casts come before the shifts so that a high first byte does not reach the sign bit of an
// int.
uint32_t get_be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Bytes taken by the compressed code c with its data, so that a long
// character can be split between codes and the decoder never finds a code
// and its data in different strings.
inline long code_length(uint8_t c) {
    // Codes 0 to 35 carry one literal byte. Codes 36 to 71 carry 1 to 18, the upper half being the
    // row-ending forms: 38 and 56 both have three bytes after them, length 4. Codes 216 to 251
    // carry two.
    if (c < 36) return 2;
    if (c < 72) return 2 + (c - 36) % 18;
    if (c < 216) return 1;
    if (c < 252) return 3;
    return 1;
}

// Code 65 is looked up in word 4 under the mask 0x4000.
inline bool code_used(const SectionFont& entry, int code) {
    return (entry.chars_used[code >> 4] & (0x8000 >> (code & 15))) != 0;
}

}  // namespace

void clear_compressor() { compressor.length = 0; }

// The copy includes the terminating zero of the letters, and the extra byte of the token is for
// the slash.
void emit_font_name(int n) {
    char letters[font_name_size];
    font_letters(n, letters);
    char token[font_name_size + 1] = "/";
    std::memcpy(token + 1, letters, sizeof letters);
    emit_token(token);
}

// ---- Downloading ----

void download_char(CharDescriptor& ch, int code) {
    static uint8_t empty[8];
    // Number of parameter bytes that follow the raster inside the string. Each buffer that data
    // can point to must have room for them after its length bytes.
    const int p = (ch.flags & CF_LARGE) ? 0 : 5;
    const bool compressed = settings.compress;
    int32_t w = 0, h = 0, x = 0, y = 0;
    uint8_t* data = nullptr;
    long length = 0;

    // A character without raster (its font was not found) is sent blank.
    if (ch.packed != nullptr) {
        // Repacking may replace the block, so the header and the data pointer are taken from
        // ch.packed only afterwards. The flag keeps a block that already holds codes from being
        // unpacked as PK data.
        if (compressed && !(ch.flags & CF_REPACKED)) repack_char(ch);
        RasterHeader hd = read_raster_header(ch.packed);
        w = hd.width;
        h = hd.height;
        x = hd.x_offset;
        y = hd.y_offset;
        if (compressed) {
            length = static_cast<long>(get_be32(ch.packed + hd.header_length));
            data = ch.packed + hd.header_length + 4;
        } else if (w > 0 && h > 0) {
            // Rows are padded to 16 bits: a width of 17 takes 4 bytes per row, of which 3 are
            // sent.
            long size = 2 * ((static_cast<long>(w) + 15) / 16) * h;
            data = zeroed_scratch(size + p);
            unpack_pk(ch.packed + hd.header_length, raster_block_length(ch.packed) - hd.header_length, data, w,
                      h, hd.flag);
            length = size;
        }
    }
    if (w == 0 || h == 0 || length == 0) {
        w = h = 1;
        length = 2;
        data = empty;
        std::memset(empty, 0, sizeof empty);
        if (compressed) empty[0] = 252;
    }
    if (p == 5) {
        // Offsets are stored with 128 added, so that -3 becomes 125 and fits an unsigned byte.
        data[length] = static_cast<uint8_t>(w);
        data[length + 1] = static_cast<uint8_t>(h);
        data[length + 2] = static_cast<uint8_t>(x + 128);
        data[length + 3] = static_cast<uint8_t>(y + 128);
        data[length + 4] = static_cast<uint8_t>(ch.pixel_width);
    } else {
        emit_raw_char('[');
    }

    if (compressed && p == 0 && length > max_string) {
        // A printer string holds at most 65535 bytes: the codes of a big
        // noisy character go out as several strings, split between codes.
        // (Only large characters can get here: with w and h below 256 the
        // codes stay far below the limit, so no parameter bytes follow.)
        emit_raw_char('<');
        long start = 0;
        for (long i = 0; i < length;) {
            long n = code_length(data[i]);
            // Keeps the last code from reaching beyond the data.
            if (n > length - i) n = length - i;
            // The current string is closed before the code that would overflow it, and that code
            // starts the next one.
            if (i + n - start > max_string) {
                emit_hex(data + start, i - start);
                emit_raw_char('>');
                emit_raw_char('<');
                start = i;
            }
            i += n;
        }
        emit_hex(data + start, length - start);
        emit_raw_char('>');
    } else if (compressed) {
        emit_raw_char('<');
        emit_hex(data, length + p);
        emit_raw_char('>');
    } else {
        const long r = (static_cast<long>(w) + 7) / 8;
        const long stride = 2 * ((static_cast<long>(w) + 15) / 16);
        // An uncompressed raster too long for one string is split between rows, never inside one.
        if (r * h > max_string) {
            emit_raw_char('<');
            long in_string = 0;
            for (long row = 0; row < h; ++row) {
                if (in_string + r > max_string) {
                    emit_raw_char('>');
                    emit_raw_char('<');
                    in_string = 0;
                }
                emit_hex(data + row * stride, r);
                in_string += r;
            }
            emit_hex(data + length, p);
            emit_raw_char('>');
        } else {
            emit_raw_char('<');
            // Without padding the rows lie end to end, directly followed by the parameter bytes,
            // so one call writes everything. Otherwise each row is written without its padding
            // byte.
            if (r == stride) {
                emit_hex(data, length + p);
            } else {
                for (long row = 0; row < h; ++row) emit_hex(data + row * stride, r);
                emit_hex(data + length, p);
            }
            emit_raw_char('>');
        }
    }

    if (p == 0) {
        emit_number(w);
        emit_number(h);
        emit_number(x + 128);
        emit_number(y + 128);
        emit_number(ch.pixel_width);
    }
    // Codes 65, 66 and 70 in turn give "65 D", "I" and "70 D".
    if (code == last_code + 1) {
        emit_token("I");
    } else {
        emit_number(code);
        emit_token("D");
    }
    last_code = code;
}

// Writes the widths from code 255 down to 0 and collapses each run of unused codes into its length
// and "[". With only 65 and 66 used this gives 189 [, the width of 66, the width of 65, and 65 [.
void download_resident_font(SectionFont& entry, int n, const ResidentDownload& view) {
    FontDescriptor* font = entry.font;
    bool any = false;
    for (uint16_t word : entry.chars_used) any = any || word != 0;
    if (!any) return;
    emit_font_name(n);
    int gap = 0;
    int count = 0;
    for (int code = 255; code >= 0; --code) {
        CharDescriptor& ch = font->chars[code];
        if (!code_used(entry, code)) {
            ++gap;
            ch.flags &= static_cast<uint8_t>(~CF_AVAILABLE);
            continue;
        }
        if (gap > 0) {
            emit_number(gap);
            emit_raw_char('[');
            gap = 0;
        }
        emit_number(ch.pixel_width);
        ch.flags |= CF_AVAILABLE;
        ++count;
    }
    if (gap > 0) {
        emit_number(gap);
        emit_raw_char('[');
    }
    emit_raw_char('{');
    if (view.instructions != nullptr) emit_token(view.instructions);
    emit_raw_char('}');
    emit_number(count);
    // The font size in pixels: a scaled size of 655360 (10pt) at magnification 1000 and 600 dpi
    // gives about 83.02.
    emit_real(font->scaled_size / 655360.0 * dvi_state.magnification / 7227.0 * settings.hres);
    // The name comes from the font map: as a name token it must not end early
    // or open a comment, string or procedure.
    char name[260] = "/";
    // The slash already fills the first place. Characters that cannot stand in a name token are
    // dropped, and a null name leaves the slash alone.
    size_t k = 1;
    for (const char* s = view.ps_name ? view.ps_name : ""; *s && k < sizeof name - 1; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c > 32 && c < 127 && !std::strchr("()<>[]{}/%", c)) name[k++] = static_cast<char>(c);
    }
    name[k] = 0;
    emit_token(name);
    emit_token("rf");
    // Points into the font's ResidentFont entry, so the mark outlives this view.
    if (view.sent != nullptr) *view.sent = 1;
}

void download_font(SectionFont& entry, int n) {
    FontDescriptor* font = entry.font;
    last_code = -5;
    font->section_number = static_cast<uint16_t>(n);
    if (font->resident != nullptr) {
        download_resident_font(entry, n, resident_download_view(font->resident));
        return;
    }

    int count = 0;
    int highest = -1;
    for (int code = 0; code < 256; ++code) {
        if (code_used(entry, code)) {
            ++count;
            highest = code;
        }
    }
    if (count == 0) {
        // Nothing is sent: characters sent in an earlier section are not
        // defined in this one.
        for (CharDescriptor& ch : font->chars)
            if (ch.packed != nullptr) ch.flags &= static_cast<uint8_t>(~CF_AVAILABLE);
        return;
    }

    char letters[font_name_size];
    font_letters(n, letters);
    // The name comes from the DVI file; a control character must not end
    // the comment line early.
    char name[256];
    size_t k = 0;
    for (const char* s = font->name; *s && k < sizeof name - 1; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        name[k++] = c < 32 || c == 127 ? '?' : static_cast<char>(c);
    }
    name[k] = 0;
    emit_newline();
    std::fprintf(out.stream, "%%QUORVBitmapFont: %s %s %g %d\n", letters, name,
                 font->scaled_size / 65536.0 * dvi_state.magnification / 1000.0, count);
    emit_font_name(n);
    emit_number(count);
    emit_number(highest + 1);
    if (font->dpi != font->loaded_dpi && font->loaded_dpi != 0) {
        emit_number(font->dpi);
        emit_number(font->loaded_dpi);
        if (!font->widths_rescaled) {
            // Characters are sent at the file's resolution and scaled by the
            // printer, but they must advance by the wanted resolution's widths.
            for (CharDescriptor& ch : font->chars) {
                int64_t pw = ch.pixel_width;
                ch.pixel_width =
                    static_cast<int16_t>((2 * pw * font->dpi + font->loaded_dpi) / (2 * int64_t{font->loaded_dpi}));
            }
            font->widths_rescaled = 1;
        }
        emit_token("dfs");
    } else {
        emit_token("df");
    }
    if (font->glyph_names != nullptr) {
        char vector[130] = "/";
        std::strncat(vector, font->glyph_names, sizeof vector - 2);
        emit_token(vector);
        emit_token("dfenc");
    }
    for (int code = 0; code < 256; ++code) {
        CharDescriptor& ch = font->chars[code];
        if (code_used(entry, code)) {
            download_char(ch, code);
            ch.flags |= CF_AVAILABLE;
        } else {
            ch.flags &= static_cast<uint8_t>(~CF_AVAILABLE);
        }
    }
    emit_token("E");
    emit_newline();
    std::fputs("%EndQUORVBitmapFont\n", out.stream);
}

// ---- Compression ----

void repack_char(CharDescriptor& ch) {
    if (ch.packed == nullptr) fatal("! no raster?");
    RasterHeader hd = read_raster_header(ch.packed);
    const long hl = hd.header_length;
    const long w = hd.width, h = hd.height;
    const int p = (ch.flags & CF_LARGE) ? 0 : 5;

    clear_compressor();
    put_bytes(ch.packed, hl);
    for (int i = 0; i < 4; ++i) put(0);

    long size = 2 * ((w + 15) / 16) * h;
    if (size < 2) size = 2;
    uint8_t* bitmap = zeroed_scratch(size + p);
    long consumed = unpack_pk(ch.packed + hl, raster_block_length(ch.packed) - hl, bitmap, hd.width, hd.height,
                              hd.flag);
    long old_length = hl + consumed;
    repack(bitmap, (w + 7) / 8, h);
    for (int i = 0; i < p; ++i) put(0);
    long new_length = compressor.length;
    if (debugging(D_COMPRESS)) {
        debug_print("PK %ld bytes, unpacked %ld, compressed %ld\n", consumed, ((w + 7) / 8) * h,
                     new_length - hl - 4);
    }
    uint8_t* block = ch.packed;
    if (new_length > old_length) {
        free_raster_block(block);
        block = raster_block(new_length);
    }
    std::memcpy(block, compressor.data, static_cast<size_t>(new_length));
    put_be32(block + hl, static_cast<uint32_t>(new_length - hl - 4 - p));
    ch.packed = block;
    ch.flags |= CF_REPACKED;
}

// Encodes each row as changes from the row above, with a blank row assumed above the first. Within
// a row, i is the byte being examined and o the first byte not yet covered by a code; the gap
// between them is unchanged and is sent as a skip. For example, the row 00 80 00 under a blank row
// has one byte that is a right shift after a skip of 1: code 109, made 127 because it ends the
// row.
void repack(const uint8_t* bitmap, long r, long h) {
    const long stride = 2 * ((r + 1) / 2);
    if (r + 1 > row_tags_size) {
        std::free(row_tags);
        row_tags_size = r + 45;
        row_tags = static_cast<uint8_t*>(checked_alloc(row_tags_size));
    }
    std::memset(row_tags, 0, static_cast<size_t>(row_tags_size));
    uint8_t* tags = row_tags;
    long repeats = 0;

    for (long row = 0; row < h; ++row) {
        const uint8_t* cur = bitmap + row * stride;
        const uint8_t* above = row > 0 ? cur - stride : nullptr;
        bool differs = false;
        for (long i = 0; i < r; ++i) {
            tags[i] = tag_of(cur[i], above ? above[i] : 0);
            if (tags[i] & T_DIFFERS) differs = true;
        }
        tags[r] = T_END;
        if (!differs) {
            ++repeats;
            continue;
        }
        // The unchanged rows come before this one, so their codes must be written first.
        flush_repeats(repeats);

        long i = 0, o = 0;
        long remembered = -1;  // output position of a code that can also end the row
        while (i < r) {
            if (!(tags[i] & T_DIFFERS)) {
                ++i;
                continue;
            }
            // After a gap a solid byte alone does not avoid a literal: its code has no room for a
            // skip, whereas the shift codes do.
            bool literal = o == i ? !(tags[i] & (T_LEFT | T_RIGHT | T_ONES | T_ZEROS))
                                  : !(tags[i] & (T_LEFT | T_RIGHT));
            long j = i;
            uint8_t fill = 0;
            for (;;) {
                uint8_t t = tags[j];
                if (!(t & (T_LEFT | T_RIGHT | T_ONES | T_ZEROS))) literal = true;
                if (!(t & T_DIFFERS)) break;
                // A solid run needs two adjacent bytes and starts at a changed one, though the
                // bytes after it may be unchanged. Looking at j + 1 stays inside the tags because
                // the end marker follows the last byte.
                if ((t & T_ZEROS) && (tags[j + 1] & T_ZEROS)) { fill = T_ZEROS; break; }
                if ((t & T_ONES) && (tags[j + 1] & T_ONES)) { fill = T_ONES; break; }
                ++j;
            }
            long s = j - i;
            long f = 0;
            if (fill) {
                while (tags[j + f] & fill) ++f;
            }
            // Code 161 skips 18 bytes, the longest single skip; the loop leaves a gap of at most
            // 18.
            while (i - o > 18) {
                put(161);
                o += 18;
            }
            if (s > 0 && literal) {
                // Codes for three or more literal bytes have no room for a skip, so the gap gets
                // its own code. After a gap of 4, three bytes go out as 147, 38 and the data.
                if (s >= 3) {
                    if (i > o) {
                        put(static_cast<int>(143 + i - o));
                        o = i;
                    }
                    while (s > 18) {
                        put(53);
                        put_bytes(cur + i, 18);
                        i += 18;
                        o += 18;
                        s -= 18;
                    }
                    remembered = compressor.length;
                    put(static_cast<int>(35 + s));
                    put_bytes(cur + i, s);
                    i += s;
                    o = i;
                } else {
                    // The combined codes hold skips of 0 to 17 only. A skip of 18 would make code
                    // 18, which is the row-ending form of skip 0.
                    if (i - o == 18) {
                        put(161);
                        o = i;
                    }
                    remembered = compressor.length;
                    put(static_cast<int>(s == 1 ? i - o : 216 + i - o));
                    put_bytes(cur + i, s);
                    i += s;
                    o = i;
                }
            } else if (s > 0) {
                for (long k = 0; k < s; ++k) {
                    uint8_t t = tags[i];
                    if (t & (T_LEFT | T_RIGHT)) {
                        if (i - o == 18) {
                            put(161);
                            o = i;
                        }
                        remembered = compressor.length;
                        put(static_cast<int>(((t & T_LEFT) ? 72 : 108) + i - o));
                    } else if (t & T_ZEROS) {
                        put(198);
                        remembered = -1;
                    } else if (t & T_ONES) {
                        put(180);
                        remembered = -1;
                    } else {
                        fatal("! bug");
                    }
                    ++i;
                    o = i;
                }
            }
            if (f > 0) {
                if (i > o) {
                    put(static_cast<int>(143 + i - o));
                    o = i;
                }
                // Runs of 1 to 18 bytes are 198 to 215 for zeros and 180 to 197 for ones; 20 zero
                // bytes give 215 and 199.
                const int base = fill == T_ZEROS ? 197 : 179;
                long left = f;
                while (left > 18) {
                    put(base + 18);
                    left -= 18;
                }
                put(static_cast<int>(base + left));
                i += f;
                o = i;
                remembered = -1;
            }
        }
        // Adding 18 turns the last code into its row-ending form and saves a byte. Solid runs have
        // no such form and need a separate 252. Unchanged bytes at the end of the row get no skip
        // code either way.
        if (remembered >= 0) {
            compressor.data[remembered] = static_cast<uint8_t>(compressor.data[remembered] + 18);
        } else {
            put(252);
        }
        if (i != r || tags[i] != T_END) fatal("! internal inconsistency in repack");
    }
    // Unchanged rows at the bottom have no later row to flush them.
    flush_repeats(repeats);
}

ResidentDownload resident_download_view(ResidentFont* entry) {
    if (entry == nullptr) return ResidentDownload{};
    return ResidentDownload{entry->ps_name, entry->instructions, &entry->sent};
}

// Both buffers keep their memory; only the state left by earlier output is forgotten.
void reset_download_state() {
    last_code = -5;
    compressor.length = 0;
}

}  // namespace quorv
