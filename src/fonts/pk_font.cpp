// PK fonts: the search for a font's PK data, the loader that keeps every
// character packed in raster memory, and the unpacker used at download time.
#include "fonts/pk_font.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "config/file_search.hpp"
#include "config/search_paths.hpp"
#include "base/limits.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_state.hpp"
#include "fonts/font_file_reader.hpp"
#include "fonts/font_generation.hpp"
#include "fonts/font_library.hpp"
#include "fonts/glyph_names.hpp"
#include "fonts/missing_fonts.hpp"
#include "fonts/tfm.hpp"

namespace quorv {

// Rewritten before each attempt to find a font, so messages and the path search both use the name
// of the latest attempt.
char pk_file_name[pk_file_name_size];
// Tells who closes pk_stream: when true, the library code keeps the file open and neither read_pk
// nor the error path of load_pk may close it.
bool pk_in_library = false;
// Finding, generating and closing go through this table rather than through direct calls, so
// replacing an entry changes where load_pk gets its data.
PkSources pk_sources = {open_library_font, pksearch, make_font, close_file};
RasterPool raster_pool;

namespace {

std::FILE* pk_stream = nullptr;
bool scaling_warned = false;
bool escapement_explained = false;
// Why find_pk found nothing: what its missing-font message says.
std::string missing_reason;

[[noreturn]] void bad_pk(const char* what) {
    report_error(format_error("! Bad PK file %s: %s", pk_file_name, what));
    end_run(1);
}

[[noreturn]] void fatal(const char* message) {
    report_error(message);
    end_run(1);
}

void format_pk_name(const char* name, int dpi) {
    std::snprintf(pk_file_name, sizeof pk_file_name, "%s.%dpk", name, dpi);
}

using PkReader = FontFileReader<bad_pk>;

// Four bytes in front of each block hold its length, with the top bit set when the block has an
// allocation of its own. The pointers handed out lie just past them.
constexpr int block_header = 4;
constexpr uint32_t own_block_bit = 0x80000000u;

// The word goes in with memcpy because pool blocks follow one another without padding, so the
// address need not be aligned for a uint32_t.
uint8_t* stamp(uint8_t* where, long n, bool own) {
    uint32_t word = static_cast<uint32_t>(n) | (own ? own_block_bit : 0);
    std::memcpy(where, &word, block_header);
    return where + block_header;
}

uint8_t* own_block(long n) { return stamp(static_cast<uint8_t*>(checked_alloc(n + block_header)), n, true); }

// Whatever was left of the previous chunk is given up, but that chunk is not freed, so the blocks
// in it stay valid. The block and its header must fit in one chunk, so callers send larger
// requests to own_block first.
uint8_t* new_chunk_block(long n) {
    uint8_t* chunk = static_cast<uint8_t*>(checked_alloc(raster_chunk_size));
    raster_pool.free_part = chunk + n + block_header;
    raster_pool.free_count = raster_chunk_size - n - block_header;
    return stamp(chunk, n, false);
}

// The caller must have checked that n plus the header fits in free_count; nothing is tested here.
uint8_t* pool_block(long n) {
    uint8_t* block = stamp(raster_pool.free_part, n, false);
    raster_pool.free_part += n + block_header;
    raster_pool.free_count -= n + block_header;
    return block;
}

bool try_library(FontDescriptor* font, int dpi) {
    if (std::FILE* f = pk_sources.library(font->name, dpi)) {
        pk_stream = f;
        pk_in_library = true;
        return true;
    }
    return false;
}

bool try_search(const char* path, FontDescriptor* font, int dpi) {
    if (std::FILE* f = pk_sources.search(path, pk_file_name, "rb", font->name, dpi)) {
        pk_stream = f;
        pk_in_library = false;
        return true;
    }
    return false;
}

// The offsets 0, +1, -1, +2, -2, ... up to the tolerance t.
template <typename Attempt>
bool around(int d, int t, Attempt attempt) {
    // The exact size comes first, then the nearest sizes, with the higher one of each pair ahead.
    // For d = 600 and t = 2 the attempts are 600, 601, 599, 602, 598, ending at the first success.
    if (attempt(d)) return true;
    for (int k = 1; k <= t; ++k) {
        if (attempt(d + k) || attempt(d - k)) return true;
    }
    return false;
}

// Halves move away from zero, so 2.5 gives 3 and -2.5 gives -3. The result is clamped to 16 bits
// because it ends up in pixel_width.
int32_t round_away(double x) {
    double r = x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
    if (r > 32767) r = 32767;
    if (r < -32768) r = -32768;
    return static_cast<int32_t>(r);
}

// The pixels a raster block declares: width times height as the file gives
// them, or as the unpacker reads them (their low 16 bits), whichever is more.
int64_t declared_pixels(const uint8_t* block) {
    RasterHeader h = read_raster_header(block);
    int64_t seen = static_cast<int64_t>(h.width) * h.height;
    // Only form 7 has fields wider than 16 bits. A width of 65537 there reads as 1 in the header,
    // which is why the full fields are looked at as well.
    if ((block[0] & 7) != 7) return seen;
    auto field = [block](int k) {
        const uint8_t* p = block + 1 + 4 * k;
        return static_cast<int64_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                                    static_cast<uint32_t>(p[2]) << 8 | p[3]);
    };
    int64_t full = field(0) * field(1);
    return full > seen ? full : seen;
}

// Reads the preamble, then packets and commands until the postamble, and releases the stream at
// the end. Metrics go straight into the font's characters, while rasters are copied still packed
// into raster memory. Mismatches of design size or checksum are only reported; a malformed file
// ends the run through bad_pk.
void read_pk(FontDescriptor* font, PkReader& in) {
    if (in.byte() != 247) bad_pk("expected pre");
    if (in.byte() != 89) bad_pk("wrong id byte");
    in.skip(in.byte());
    int32_t design = in.signed32();
    // The design size is brought to the same units as font->design_size before the two are
    // compared within the tolerance.
    double design_scaled = std::trunc(static_cast<double>(design) * dvi_state.fix_factor);
    if (design_scaled < static_cast<double>(font->design_size) - dvi_state.size_tolerance ||
        design_scaled > static_cast<double>(font->design_size) + dvi_state.size_tolerance) {
        report_error(format_error("Design size mismatch in font %s", pk_file_name));
    }
    uint32_t checksum = in.unsigned_be(4);
    // A zero on either side means that there is no checksum to compare.
    if (checksum != 0 && font->checksum != 0 && checksum != font->checksum) {
        report_error(format_error("Checksum mismatch in font %s", pk_file_name));
    }
    in.skip(8);  // hppp, vppp

    // True only when find_pk fell back on a last resort size, since a match within the tolerance
    // records the requested dpi as loaded_dpi.
    bool scaled = font->dpi != font->loaded_dpi;
    int highest = -1;
    int bad_escapements = 0;
    for (;;) {
        int f = in.byte();
        // Flag bytes of characters stay below 240, which limits their upper four bits to 0 through
        // 14. From 240 on the byte is a command.
        if (f >= 240) {
            switch (f) {
                // The length field has one to three bytes: 240 - 239 = 1 for the first command, 3
                // for the last.
                case 240: case 241: case 242: in.skip(in.unsigned_be(f - 239)); continue;
                case 243: {
                    int32_t length = in.signed32();  // signed: a negative length skips nothing
                    if (length > 0) in.skip(length);
                    continue;
                }
                case 244: in.skip(4); continue;
                // This break leaves only the switch; the one after the switch ends the packet
                // loop. The other valid commands use continue to go on reading.
                case 245: break;
                case 246: continue;
                default: bad_pk("unexpected command");
            }
            break;
        }
        // Character packet. pl counts the bytes after the code field; the
        // block keeps the flag byte and everything from the width field on.
        long long pl;
        uint32_t code;
        int32_t tfm;
        int32_t escapement;
        bool large;
        long long n;
        int header;
        // The low three bits choose the packet form and the field sizes: 0 to 3 is short, 4 to 6
        // extended, 7 long.
        int form = f & 7;
        if (form <= 3) {
            pl = (f & 3) * 256 + in.byte();
            code = in.byte();
            tfm = static_cast<int32_t>(in.unsigned_be(3));
            escapement = in.byte();
            large = settings.no_string_trick || scaled;
            // Of the pl bytes, three for the TFM width and one for the escapement are not kept,
            // while the flag byte is added. With pl = 20 the block has 17 bytes: the flag, four
            // dimension bytes and 12 of raster.
            n = pl - 3;
            header = 5;
        } else if (form <= 6) {
            pl = (f & 3) * 65536LL + in.unsigned_be(2);
            code = in.byte();
            tfm = static_cast<int32_t>(in.unsigned_be(3));
            escapement = static_cast<int32_t>(in.unsigned_be(2));
            large = true;
            // Here the escapement takes two bytes, so five bytes drop out and the flag comes in:
            // pl - 5 + 1.
            n = pl - 4;
            header = 9;
        } else {
            pl = in.signed32();
            int32_t c = in.signed32();
            if (c < 0 || c > 255) bad_pk("character code out of range");
            code = static_cast<uint32_t>(c);
            large = true;
            tfm = in.signed32();
            int64_t dx = in.signed32();
            // The escapement is 16.16 fixed point and is rounded half up: 98304, or 1.5 pixels,
            // becomes 2. The sum is made in 64 bits so that adding the half cannot overflow.
            escapement = static_cast<int32_t>((dx + 32768) >> 16);
            in.skip(4);  // dy
            // Twelve bytes drop out, four each for the TFM width, dx and dy, and the flag byte
            // comes in.
            n = pl - 11;
            header = 17;
        }
        CharDescriptor& ch = font->chars[code];
        if (large) ch.flags |= CF_LARGE;
        ch.tfm_width = scale_fix_word(tfm, font->scaled_size);
        ch.pixel_width = static_cast<int16_t>(escapement);
        // A zero escapement with a real TFM width is replaced by the rounded TFM width. Characters
        // whose width also rounds to zero are left alone and not counted as bad.
        if (ch.pixel_width == 0 && ch.tfm_width != 0) {
            int32_t w = round_away(ch.tfm_width * dvi_state.pixel_factor);
            if (w != 0) {
                ch.pixel_width = static_cast<int16_t>(w);
                ++bad_escapements;
            }
        }
        // The block must at least hold the dimensions it claims to have.
        if (n < header) bad_pk("packet length too small");
        // The flag byte has already been read, so only n - 1 bytes must remain. Testing this
        // before allocating keeps a false length from claiming memory.
        if (n - 1 > in.available()) bad_pk("unexpected eof");
        // Under this setting only characters already marked as used keep a raster. The others have
        // their metrics by now, but packed stays null and they do not raise the highest code.
        if (settings.conserve_memory && !(ch.flags & CF_AVAILABLE)) {
            in.skip(n - 1);
            continue;
        }
        uint8_t* block = raster_block(static_cast<long>(n));
        block[0] = static_cast<uint8_t>(f);
        in.copy(block + 1, static_cast<long>(n - 1));
        // Unpacking allocates the whole raster: its size is checked first.
        if (declared_pixels(block) > limits::max_glyph_pixels) bad_pk("character too large");
        // A second packet for the same code takes the place of the first.
        ch.packed = block;
        if (static_cast<int>(code) > highest) highest = static_cast<int>(code);
    }

    if (pk_in_library) {
        pk_in_library = false;
    } else {
        pk_sources.close(pk_stream);
    }
    // The handler in load_pk closes any stream still recorded here, so clearing it prevents a
    // second close.
    pk_stream = nullptr;
    font->kind = FK_BITMAP;
    // One past the highest code with a raster, and at least 1: codes up to 127 give 128, and a
    // file without any kept raster gives 1.
    font->char_limit = static_cast<uint16_t>(highest + 1 > 0 ? highest + 1 : 1);

    if (bad_escapements > 0) {
        report_error(format_error("Font %s at %d dpi has most likely been made improperly;", font->name, font->dpi));
        if (!escapement_explained) {
            escapement_explained = true;
            report_error(format_error("%d characters have 0 escapements but non-trivial TFM widths.", bad_escapements));
            report_error("I'm stumbling along as best I can, but I recommend regenerating");
            report_error("these fonts; the problem is probably that they are non-CM fonts");
            report_error("(such as circle10 or line10) created with a MF with the CM base");
            report_error("preloaded .");
        }
    }
}

}  // namespace

bool find_pk(FontDescriptor* font) {
    const int d = font->dpi;
    const int t = d / 500 + 1;
    const char* name = font->name;
    const bool own_area = font->area != nullptr && font->area[0] != 0;
    const char* path = own_area ? font->area : (paths.pkpath ? paths.pkpath : "");
    pk_in_library = false;
    pk_stream = nullptr;

    auto from_library = [&](int r) {
        format_pk_name(name, r);
        return try_library(font, r);
    };
    auto from_path = [&](int r) {
        format_pk_name(name, r);
        return try_search(path, font, r);
    };

    if ((!own_area && around(d, t, from_library)) || around(d, t, from_path)) {
        font->loaded_dpi = static_cast<uint16_t>(d);
        return true;
    }
    missing_reason = "no PK file";
    if (own_area) {
        missing_reason += " in ";
        missing_reason += printable(font->area);
    } else {
        format_pk_name(name, d);
        pk_sources.generate(name, d, settings.hres);
        if (*generation_outcome() != 0) {
            missing_reason += ", ";
            missing_reason += generation_outcome();
        }
        if (!settings.no_font_generation && !settings.secure && try_search(path, font, d)) {
            font->loaded_dpi = static_cast<uint16_t>(d);
            return true;
        }
    }

    // A font too small for a single dot (0 dpi) cannot be scaled from
    // another size: the scale would be 0.
    const std::vector<int>& sizes = settings.last_resort_sizes;
    if (!sizes.empty() && d > 0 && d < 30000) {
        size_t j = 0;
        while (j < sizes.size() && sizes[j] < d) ++j;
        auto attempt = [&](int s) {
            format_pk_name(name, s);
            // A font with an area of its own is looked for in that directory only.
            if (!own_area && try_library(font, s)) return true;
            format_pk_name(name, s);
            return try_search(path, font, s);
        };
        int found = 0;
        for (size_t i = j; i-- > 0;) {
            if (attempt(sizes[i])) {
                found = sizes[i];
                break;
            }
        }
        for (size_t i = j; found == 0 && i < sizes.size() && sizes[i] <= 29999; ++i) {
            if (attempt(sizes[i])) found = sizes[i];
        }
        if (found != 0) {
            font->loaded_dpi = static_cast<uint16_t>(found);
            font->widths_rescaled = 0;
            report_error(format_error("Font %s at %d dpi not found; scaling %d instead.", name, d, found));
            if (!scaling_warned) {
                scaling_warned = true;
                report_error("Such scaling will generate extremely poor output.");
            }
            note_scaled_font(font);
            return true;
        }
    }
    return false;
}

const char* pk_missing_reason() { return missing_reason.c_str(); }

namespace {

// A font without PK data prints its characters as blanks of their widths:
// one warning says so, with why nothing was found, and whether even the
// widths are cmr10's.
void load_missing_font(FontDescriptor* font) {
    std::string message = "font " + printable(font->name) + " at " + std::to_string(font->dpi) +
                          " dpi not found (" + missing_reason;
    const TfmMetrics* own = find_tfm(font);
    if (own == nullptr) message += ", no TFM file";
    message += "); its characters are left blank";
    if (own == nullptr) message += ", with the widths of cmr10";
    report_error(message.c_str());
    note_missing_font(font);
    if (own != nullptr) {
        load_tfm_metrics(font, *own, false);
    } else {
        tell_standin(font);
        load_tfm_metrics(font, standin_tfm(), true);
    }
}

}  // namespace

void load_pk(FontDescriptor* font) {
    for (CharDescriptor& ch : font->chars) {
        uint8_t keep = font->kind == FK_DEFERRED ? (ch.flags & CF_AVAILABLE) : 0;
        ch = CharDescriptor{};
        ch.flags = keep;
    }
    chars_changed(*font);
    font->char_limit = 256;
    if (!find_pk(font)) {
        load_missing_font(font);
        font->kind = FK_BITMAP;
        return;
    }
    if (debugging(D_FONTS)) {
        debug_print("Loading pk font %s at %.1fpt\n", pk_file_name,
                     font->scaled_size / (1048576.0 * dvi_state.fix_factor));
    }
    std::FILE* stream = pk_stream;
    try {
        PkReader in(stream);
        read_pk(font, in);
        // A character the pre-pass of -a marked but the file lacks has
        // nothing to be sent: it is left out like any missing character.
        for (CharDescriptor& ch : font->chars)
            if (ch.packed == nullptr) ch.flags &= static_cast<uint8_t>(~CF_AVAILABLE);
        font->glyph_names = bitmap_glyph_names(font);
    } catch (...) {
        // A damaged file ends the run; do not leave its stream open behind us.
        if (pk_stream != nullptr && !pk_in_library) pk_sources.close(pk_stream);
        pk_stream = nullptr;
        pk_in_library = false;
        throw;
    }
}

// ---- Raster memory ----

uint8_t* raster_block(long n) {
    if (n + block_header > raster_pool.free_count || (n > raster_own_block_limit && settings.compress)) {
        if (debugging(D_MEM)) {
            debug_print("Allocating new raster memory (%d req, %d left)\n", static_cast<int>(n),
                         static_cast<int>(raster_pool.free_count));
        }
        if (n > raster_own_block_limit) return own_block(n);
        return new_chunk_block(n);
    }
    return pool_block(n);
}

uint8_t* packet_block(long n) {
    if (n + block_header > raster_pool.free_count) {
        if (debugging(D_MEM)) {
            debug_print("Allocating new raster memory (%d req, %ld left)\n", static_cast<int>(n),
                         raster_pool.free_count);
        }
        if (n > raster_own_block_limit) {
            raster_pool.free_count = 0;
            return own_block(n);
        }
        return new_chunk_block(n);
    }
    return pool_block(n);
}

// Gives the n the block was requested with, without the header. The pointer must be the start of a
// block from raster_block or packet_block, not a place inside it.
long raster_block_length(const uint8_t* block) {
    uint32_t word;
    std::memcpy(&word, block - block_header, block_header);
    return static_cast<long>(word & ~own_block_bit);
}

bool raster_block_is_own(const uint8_t* block) {
    uint32_t word;
    std::memcpy(&word, block - block_header, block_header);
    return (word & own_block_bit) != 0;
}

// For a block inside a chunk this does nothing, as its memory is shared with its neighbours. For
// an own block the allocation starts at the header, so that address goes to free.
void free_raster_block(uint8_t* block) {
    if (raster_block_is_own(block)) std::free(block - block_header);
}

void align_raster_pool() {
    // An odd count gives up one byte, so 101 bytes left become 100. An odd count is at least 1 and
    // so cannot drop below zero.
    if (raster_pool.free_count & 1) {
        ++raster_pool.free_part;
        --raster_pool.free_count;
    }
}

RasterHeader read_raster_header(const uint8_t* b) {
    RasterHeader h;
    h.flag = b[0];
    int form = h.flag & 7;
    if (form <= 3) {
        h.width = b[1];
        h.height = b[2];
        h.x_offset = static_cast<int8_t>(b[3]);
        h.y_offset = static_cast<int8_t>(b[4]);
        h.header_length = 5;
    } else {
        // Two- and four-byte fields are taken as 16-bit values: the low half.
        int size = form == 7 ? 4 : 2;
        // For four-byte fields the extra offset of size - 2 steps over the high half: the height
        // of form 7 is read from b[7] and b[8].
        auto field = [&](int k) {
            const uint8_t* p = b + 1 + k * size + (size - 2);
            return static_cast<uint16_t>((p[0] << 8) | p[1]);
        };
        h.width = field(0);
        h.height = field(1);
        h.x_offset = static_cast<int16_t>(field(2));
        h.y_offset = static_cast<int16_t>(field(3));
        // The flag and four fields: 9 bytes for two-byte fields, 17 for four-byte ones, matching
        // the header sizes read_pk checks against.
        h.header_length = 1 + 4 * size;
    }
    return h;
}

// ---- Unpacking ----

namespace {

[[noreturn]] void unpack_overrun() { fatal("! error while unpacking; more bits than required"); }

// Black pixels [from, from + count) of a row, most significant bit first.
inline void set_bits(uint8_t* row, int32_t from, int32_t count) {
    // Single bits lead up to a byte boundary, whole bytes follow, and single bits finish. From 5
    // with a count of 14 this sets bits 5 to 7, then all of byte 1, then bits 16 to 18.
    int32_t to = from + count;
    while (from < to && (from & 7)) {
        row[from >> 3] |= static_cast<uint8_t>(0x80 >> (from & 7));
        ++from;
    }
    while (from + 8 <= to) {
        row[from >> 3] = 0xFF;
        from += 8;
    }
    while (from < to) {
        row[from >> 3] |= static_cast<uint8_t>(0x80 >> (from & 7));
        ++from;
    }
}

// Reads run lengths from a stream of four-bit values, the high half of each byte first. A repeat
// count met on the way is stored in repeat for unpack_pk, which applies it when the row is full
// and then clears it together with repeat_pending.
struct NybbleReader {
    const uint8_t* data;
    long size;
    long pos = 0;
    bool high = true;
    int dyn_f;
    bool repeat_pending = false;
    int64_t repeat = 0;

    int nybble() {
        if (pos >= size) unpack_overrun();
        int v;
        if (high) {
            v = data[pos] >> 4;
            high = false;
        } else {
            v = data[pos++] & 15;
            high = true;
        }
        return v;
    }

    int64_t packed_number() {
        int i = nybble();
        if (i == 0) {
            int z = 0;
            int64_t j;
            do {
                j = nybble();
                ++z;
            } while (j == 0);
            // Runs longer than any bitmap only need to stay large, not exact.
            while (z-- > 0) {
                int digit = nybble();
                if (j < (int64_t{1} << 40)) j = j * 16 + digit;
            }
            // This range starts where the two-nybble one ends. With dyn_f = 10 two nybbles reach
            // 58, and the nybbles 0, 1, 0 give j = 16 and 16 - 15 + 48 + 10 = 59.
            return j - 15 + (13 - dyn_f) * 16 + dyn_f;
        }
        if (i <= dyn_f) return i;
        // With dyn_f = 10 a first nybble of 11 covers 11 to 26 and one of 13 covers 43 to 58.
        if (i < 14) return (i - dyn_f - 1) * 16 + nybble() + dyn_f + 1;
        if (repeat_pending) fatal("! recursive repeat count in pk file");
        // Set before the count itself is read, so a repeat code inside the count is refused just
        // like a second one in the same row.
        repeat_pending = true;
        // 14 announces a count that follows, while 15 stands for a single repeat. The run length
        // proper comes after it, hence the second call.
        repeat = i == 14 ? packed_number() : 1;
        return packed_number();
    }
};

}  // namespace

// Expands one raster, either a plain bitmap or run lengths, and returns the number of raster bytes
// used. Only black pixels are set, by OR, so the caller must pass out cleared and large enough for
// height rows of row_bytes each.
long unpack_pk(const uint8_t* raster, long raster_bytes, uint8_t* out, int32_t width, int32_t height, int flag) {
    if (width <= 0 || height <= 0) return 0;
    // Rows are padded to 16-bit units: a width of 16 takes 2 bytes, 17 takes 4.
    const long row_bytes = 2 * ((static_cast<long>(width) + 15) / 16);
    const int dyn_f = flag >> 4;

    if (dyn_f == 14) {
        long long bits = static_cast<long long>(width) * height;
        // Rows of the bitmap follow each other without padding, so 10 by 3 pixels are 30 bits, or
        // 4 bytes. The second row then starts at bit 10 and has to be copied bit by bit.
        long long needed = (bits + 7) / 8;
        if (needed > raster_bytes) unpack_overrun();
        long long bit = 0;
        uint8_t* row = out;
        for (int32_t r = 0; r < height; ++r, row += row_bytes) {
            int32_t c = 0;
            // Whole bytes when the stream is byte-aligned, bit by bit otherwise.
            if ((bit & 7) == 0) {
                const uint8_t* src = raster + (bit >> 3);
                int32_t whole = width >> 3;
                std::memcpy(row, src, static_cast<size_t>(whole));
                c = whole * 8;
            }
            for (; c < width; ++c) {
                long long b = bit + c;
                if (raster[b >> 3] & (0x80 >> (b & 7))) row[c >> 3] |= static_cast<uint8_t>(0x80 >> (c & 7));
            }
            bit += width;
        }
        return static_cast<long>(needed);
    }

    NybbleReader in{raster, raster_bytes, 0, true, dyn_f};
    // This bit gives the colour of the first run; after that the colours alternate.
    bool black = (flag & 8) != 0;
    int32_t row = 0;
    int32_t column = 0;
    uint8_t* current = out;
    while (row < height) {
        int64_t count = in.packed_number();
        // A run may cross row ends, so it is drawn in pieces, each at most the rest of the current
        // row.
        while (count > 0) {
            if (row >= height) unpack_overrun();
            int64_t room = width - column;
            int32_t take = static_cast<int32_t>(count < room ? count : room);
            if (black) set_bits(current, column, take);
            column += take;
            count -= take;
            if (column == width) {
                int64_t copies = in.repeat;
                // Checked before copying so that repeated rows cannot run past the end of the
                // output.
                if (row + 1 + copies > height) unpack_overrun();
                for (int64_t k = 1; k <= copies; ++k) {
                    std::memcpy(current + k * row_bytes, current, static_cast<size_t>(row_bytes));
                }
                // The finished row and its copies are passed together: row 4 with a repeat of 2
                // fills rows 5 and 6 and goes on at row 7.
                row += static_cast<int32_t>(1 + copies);
                current += (1 + copies) * row_bytes;
                column = 0;
                in.repeat = 0;
                in.repeat_pending = false;
            }
        }
        black = !black;
    }
    if (row != height || column != 0) unpack_overrun();
    // A byte of which only the high half was read counts as used.
    return in.pos + (in.high ? 0 : 1);
}

void reset_pk_state() {
    scaling_warned = false;
    missing_reason.clear();
    escapement_explained = false;
    raster_pool = RasterPool{};
    pk_in_library = false;
    pk_stream = nullptr;
    pk_file_name[0] = 0;
}

}  // namespace quorv
