// Placeholder until the font map lands: no font is resident.
#include "fonts/font_map.hpp"

namespace quorv {
ResidentFont* find_resident_font(FontDescriptor*) { return nullptr; }
}  // namespace quorv
