// The font map: resident PostScript fonts named in psfonts.map and friends.
#pragma once

namespace quorv {

// Reads a font map file at once (a configuration "p +" line).
void read_font_map(const char* name);

}  // namespace quorv
