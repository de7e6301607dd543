// The font map: TeX fonts printed with resident PostScript fonts named in
// psfonts.map and friends.
#pragma once

#include "fonts/font_records.hpp"

namespace quorv {

// One font map entry.
struct ResidentFont {
    ResidentFont* next = nullptr;         // next entry of the same hash bucket
    const char* tex_name = nullptr;
    const char* ps_name = nullptr;        // the TeX name when the line names none
    const char* used_name = nullptr;      // replaces the font's name when resident
    const char* font_file = nullptr;      // PFA/PFB program to download, or null
    const char* encoding_file = nullptr;  // the ".enc" file, or null
    const char* instructions = nullptr;   // last quoted token, or null
    const char* headers = nullptr;        // other files, blank-separated, or null
    uint8_t sent = 0;                     // definition written in this section
};

// The first entry with this PostScript name (buckets in order), or null.
ResidentFont* find_resident_by_ps_name(const char* ps_name);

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
