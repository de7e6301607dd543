// Font definitions: reading them from the DVI file, sharing fonts, the
// standard resolutions and the decision of a font's kind.
#pragma once
#include <cstdint>

#include "fonts/font_records.hpp"

namespace quorv {

void read_font_def(int count);
// Reads commands between pages until one that is not nop, a special or a
// font definition; returns its opcode.
int skip_nonpage_commands();
FontDescriptor* find_font(const char* name, const char* area, int32_t scaled_size, const char* scale_name);
FontDescriptor* new_font(uint32_t checksum, int32_t scaled_size, int32_t design_size, const char* name,
                         const char* area);
uint16_t standard_dpi(uint16_t dpi);
// Settles the kind of a font on its first character (resident, virtual or bitmap).
void settle_font_kind(FontDescriptor* font);
// The page-list pre-pass (-a) on a font of kind 0: resident, else virtual,
// else deferred (kind 3, all character flags cleared) without loading bitmaps.
void defer_font_kind(FontDescriptor* font);

}  // namespace quorv
