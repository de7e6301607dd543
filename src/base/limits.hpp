// Every cap that the program puts on what an input file may declare, in one
// place: sizes past these are refused before anything is allocated for them.
// Each subsystem keeps its limits in a section of its own.
#pragma once
#include <cstdint>

namespace quorv::limits {

// --- Bitmap fonts ---

// The most pixels one PK character may have (width times height). The
// largest characters of real fonts at the highest resolutions stay far below;
// a raster is unpacked whole when it is downloaded or compressed.
constexpr int64_t max_glyph_pixels = 16 * 1024 * 1024;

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

// --- Specials and pictures ---

// The longest \special text read; a longer one is taken for a broken file.
constexpr int32_t special_text_bytes = 16 * 1024 * 1024;
// The longest figure file name of a figure special (its buffer holds one more).
constexpr int figure_name_bytes = 511;

}  // namespace quorv::limits
