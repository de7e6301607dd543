// Placeholder until the font map lands: no font is resident.
#include "fonts/font_map.hpp"

namespace quorv {
void complete_font_map() {}
void read_font_map(const char*) {}
ResidentFont* find_resident_font(FontDescriptor*) { return nullptr; }
ResidentFont* find_resident_by_ps_name(const char*) { return nullptr; }
void clear_resident_sent() {}
void download_resident_fonts(Section*) {}
}  // namespace quorv
