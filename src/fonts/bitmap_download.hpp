// Bitmap character download and compression.
#pragma once

#include "fonts/font_records.hpp"

namespace quorv {

struct SectionFont;

void download_font(SectionFont& entry, int n);
void repack_char(CharDescriptor& ch);

}  // namespace quorv
