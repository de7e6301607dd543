// Bitmap character download and compression: the PostScript definitions of
// a section's bitmap and resident fonts, and the row-difference encoding of
// characters for the compressed prologue.
#pragma once
#include <cstdint>

#include "fonts/font_records.hpp"

namespace quorv {

struct SectionFont;
struct Section;

// Writes the definition of a section font under number n (from 1).
void download_font(SectionFont& entry, int n);
// Writes one bitmap character (download_font only; visible for tests).
void download_char(CharDescriptor& ch, int code);
// Replaces a character's PK raster by its compressed block (flag bit 16).
void repack_char(CharDescriptor& ch);
// Appends the encoded rows of an unpacked bitmap (rows 2*ceil(r/2) bytes
// apart, r bytes coded) to the compressor's output buffer.
void repack(const uint8_t* bitmap, long bytes_per_row, long height);

// `emit_token` of "/" and the font's two letters.
void emit_font_name(int n);

// The compressor's output buffer, which only grows.
struct CompressorBuffer {
    uint8_t* data = nullptr;
    long length = 0;
    long capacity = 0;
};
extern CompressorBuffer compressor;
void clear_compressor();

// What the resident branch of download_font needs of a font map entry.
struct ResidentDownload {
    const char* ps_name = nullptr;
    const char* instructions = nullptr;
    uint8_t* sent = nullptr;  // the entry's per-section mark
};
ResidentDownload resident_download_view(ResidentFont* entry);
// The resident branch itself: widths with gaps, instructions, size, rf.
void download_resident_font(SectionFont& entry, int n, const ResidentDownload& view);

// Resets the last code written and the buffers' contents (tests).
void reset_download_state();

}  // namespace quorv
