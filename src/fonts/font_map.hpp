// Resident fonts and the font map.
#pragma once

#include "fonts/font_records.hpp"

namespace quorv {

// Makes a font resident when the font map names it (sets its `resident`,
// loads its metrics); returns the map entry, or null when it is not resident.
ResidentFont* find_resident_font(FontDescriptor* font);

}  // namespace quorv
