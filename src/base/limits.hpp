// Every cap that the program puts on what an input file may declare, in one
// place: sizes past these are refused before anything is allocated for them.
// Each subsystem keeps its limits in a section of its own.
#pragma once
#include <cmath>
#include <cstdint>

namespace quorv::limits {

// --- DVI input ---

// A DVI file read from standard input or a pipe is held whole in memory,
// up to this size; TeX's largest documents stay far below.
constexpr long long max_dvi_stream_bytes = 512LL * 1024 * 1024;

// --- Bitmap fonts ---

// The most pixels one PK character may have (width times height). The
// largest characters of real fonts at the highest resolutions stay far below;
// a raster is unpacked whole when it is downloaded or compressed.
constexpr int64_t max_glyph_pixels = 16 * 1024 * 1024;

// --- File search ---

// A file-name database (ls-R) of a whole TeX distribution is some 10 MB
// with 40 000 directories and 400 000 names; one larger than this, or with
// more directories or names, is taken for damaged and its tree is walked
// instead, so that what it costs to index stays within a few times these.
constexpr long long max_ls_r_bytes = 64LL * 1024 * 1024;
constexpr long max_ls_r_directories = 1000000;
constexpr long max_ls_r_names = 8000000;
// No directory name a database lists can be longer than the system's.
constexpr long max_ls_r_line = 4096;

// --- Font metrics and definitions ---

// No count of a TFM file can make its tables larger than this; bytes behind
// it are never looked at.
constexpr long max_tfm_bytes = 24 + 4 * (65535L * 10 + 256);

// The most fonts (one per name and size) a run defines, in the DVI file, in
// virtual fonts and for figures together: each keeps its 256 characters in
// memory for the whole run, and documents use a few hundred at most.
constexpr int max_fonts = 4000;

// --- Type 1 fonts ---

// The decrypted private part of one font (a PFB's binary segments together,
// or a PFA's hexadecimal lines): far above any real font.
constexpr int64_t type1_private_bytes = 64L * 1024 * 1024;
// Numbers read from a font's private part (counts, lengths, subroutine
// numbers) saturate here, so that no arithmetic on them can overflow.
constexpr int32_t type1_number = 100000000;
// Operand stack of the charstring interpreter.
constexpr int charstring_stack = 128;
// Subroutine calls and accent components nested inside one glyph program.
constexpr int charstring_nesting = 64;
// Charstring bytes interpreted for one font, all glyphs and subroutines
// together: a font whose subroutines call each other in a fan ends here.
constexpr int64_t charstring_work = 64L * 1024 * 1024;

// --- Virtual fonts ---

// A packet is stored behind its 2-byte length, so that length and packet fit
// in 65535 bytes.
constexpr int32_t max_vf_packet_length = 65533;
// Each font a VF file defines may cost a font record of several kilobytes:
// a damaged file must not turn a few bytes per definition into that.
constexpr int max_vf_local_fonts = 4096;
// Packet bytes that virtual characters may run in one pass over the
// document: a start, and more for every virtual character the DVI file sets
// itself. Real packets are a few bytes to a few hundred, nested rarely; a
// small file whose packets call each other in a fan would otherwise run for
// ever (and fill the disk with the characters it sets).
constexpr int64_t virtual_work_start = 16L * 1024 * 1024;
constexpr int64_t virtual_work_per_char = 256;

// --- Specials and pictures ---

// The longest \special text read; a longer one is taken for a broken file.
constexpr int32_t special_text_bytes = 16 * 1024 * 1024;
// The longest figure file name of a figure special (its buffer holds one more).
constexpr int figure_name_bytes = 511;

// --- Color and fonts of included figures ---

// The color stack as text, with room for its terminating zero.
constexpr int color_stack_size = 3000;
// Page color records are kept in this many buckets, by the page's position.
constexpr int page_color_buckets = 89;
// A page background of at most 120 characters, in a room of 123 bytes.
constexpr int background_max_length = 120;
constexpr int background_room = 123;
// "TeXcolor" and the model's name, with its zero.
constexpr int color_model_name_size = 100;
// A figure's header and trailer comments are read in lines of at most 499
// characters; the trailer is looked for in the last 4096 bytes.
constexpr int figure_comment_line = 500;
constexpr long figure_trailer_window = 4096;
// Different bitmap fonts (name and directory) that included figures may use.
constexpr int included_font_slots = 100;
// A bitmap picture file is read whole into memory, up to this size.
constexpr long max_picture_file_bytes = 64L * 1024 * 1024;
// Pixels of a picture along either side.
constexpr long max_picture_side = 65536;
// The one-bit image of a picture, held whole before it is written.
constexpr long max_picture_bitmap_bytes = 32L * 1024 * 1024;
// Lengths and positions that a drawing special writes into the page, in
// pixels: past this, far beyond any sheet, a drawing means nothing and
// PostScript's arithmetic on it fails.
constexpr double max_drawing_pixels = 16777216.0;  // 2^24
// A length or position, in pixels, that a drawing can mean: finite and
// within that limit.
inline bool drawable(double v) { return std::isfinite(v) && std::fabs(v) <= max_drawing_pixels; }

// --- Hyperlinks ---

// A link target's name becomes a PostScript name (a named destination),
// and names are limited to 127 characters; a longer one is cut.
constexpr int max_link_name_length = 127;

}  // namespace quorv::limits

namespace quorv {

// a * b, held at the ends of the 32-bit range instead of overflowing.
inline int saturated_product(int a, int b) {
    int64_t product = static_cast<int64_t>(a) * b;
    return product > INT32_MAX ? INT32_MAX : product < INT32_MIN ? INT32_MIN : static_cast<int>(product);
}

}  // namespace quorv
