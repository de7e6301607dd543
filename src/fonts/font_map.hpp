// The font map: TeX fonts printed with resident PostScript fonts named in
// psfonts.map and friends.
#pragma once

#include "fonts/font_records.hpp"

namespace quorv {

// Orders the entries collected from configuration files, reads the font map
// file and orders again; once, after the configuration is complete.
void complete_font_map();
// Reads a font map file at once (a configuration "p +" line).
void read_font_map(const char* name);
// Makes a font resident when the font map names it (sets its `resident`,
// loads its metrics); returns the map entry, or null when it is not resident.
ResidentFont* find_resident_font(FontDescriptor* font);

struct Section;
// The per-section download marks of resident fonts, and the font programs a
// section needs, sent before its bitmap fonts.
void clear_resident_sent();
void download_resident_fonts(Section* section);

}  // namespace quorv
