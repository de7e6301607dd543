// Placeholder until virtual fonts land: no font is virtual.
#include "fonts/virtual_font.hpp"

namespace quorv {
bool load_virtual_font(FontDescriptor*) { return false; }
}  // namespace quorv
