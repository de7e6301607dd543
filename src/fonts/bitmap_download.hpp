// Bitmap character download and compression.
#pragma once

#include "fonts/font_records.hpp"

namespace quorv {

struct SectionFont;
struct Section;

void download_font(SectionFont& entry, int n);
void repack_char(CharDescriptor& ch);

// Resident PostScript fonts: the per-section download marks, and the font
// programs a section needs, sent before its bitmap fonts.
void clear_resident_sent();
void download_resident_fonts(Section* section);

}  // namespace quorv
