// Placeholder until bitmap download lands.
#include "fonts/bitmap_download.hpp"

#include "dvi/sections.hpp"

namespace quorv {
void download_font(SectionFont& entry, int n) { entry.font->section_number = static_cast<uint16_t>(n); }
void repack_char(CharDescriptor&) {}
void clear_resident_sent() {}
void download_resident_fonts(Section*) {}
}  // namespace quorv
