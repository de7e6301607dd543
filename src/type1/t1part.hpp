// Layer type1 (src/LAYERS): partial download of Type 1 fonts; it may use
// output, dvi, config, base and platform.
//
// Partial download of Type 1 fonts: only the glyphs and subroutines that the
// document uses are sent.
#pragma once
#include <cstdint>
#include <cstdio>

namespace quorv {

// 1 where the document uses the code in the font being downloaded; the caller
// fills it before each download_font_subset.
extern uint8_t used_codes[256];

// Per-section state: called before the first font download of a section and
// after its last.
void t1part_begin_section();
void t1part_end_section();

// Writes the reduced font (hexadecimal eexec form) to `out`. `vector_file` is
// the reencoding vector from the font map, or null. Returns 1 on success, -1
// on failure.
int download_font_subset(std::FILE* out, const char* font_file, const char* vector_file);

// Forgets everything kept between downloads (a fresh run in the same process).
void reset_t1part();

}  // namespace quorv
