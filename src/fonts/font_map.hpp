// The font map: TeX fonts printed with PostScript fonts.
#pragma once

namespace quorv {

// Orders the entries collected from configuration files, reads the font map
// file and orders again; once, after the configuration is complete.
void complete_font_map();

}  // namespace quorv
