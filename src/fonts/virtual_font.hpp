// Virtual fonts.
#pragma once

#include "fonts/font_records.hpp"

namespace quorv {

// Loads a font as a virtual font (kind 2); false when it has no VF file.
bool load_virtual_font(FontDescriptor* font);

}  // namespace quorv
