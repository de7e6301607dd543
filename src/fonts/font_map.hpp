// The font map: TeX fonts printed with resident PostScript fonts named in
// psfonts.map and friends.
#pragma once

#include <cstdio>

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

// The map is a hash table of this many buckets.
constexpr int font_map_buckets = 73;
// The bucket of a name: 12, then (byte + 2 h) mod 73 for each byte.
int font_map_bucket(const char* name);
// The first entry of a bucket (tests walk the chains).
ResidentFont* font_map_chain(int bucket);

// The first entry with this PostScript name (buckets in order), or null.
ResidentFont* find_resident_by_ps_name(const char* ps_name);
// The first entry of the name's bucket with this TeX name, or null.
ResidentFont* find_resident(const char* tex_name);

// Orders the entries collected from configuration files, reads the font map
// file and orders again; once, after the configuration is complete.
void complete_font_map();
// Reverses every bucket chain.
void order_font_map();
// Reads a font map file along the configuration path (the configured map
// name when `name` is null); a missing file is ignored.
void read_font_map(const char* name);
// Reads the lines of an open map file to its end and closes it (also the
// fuzzing entry).
void read_font_map_file(std::FILE* file);
// The value of a configuration "p +" line after the '+': the map's name and,
// optionally, a path (subtree markers allowed; an empty element stands for
// the configuration path) along which it is looked for instead.
void read_additional_font_map(const char* value);

// The resident decision: makes a font resident when the font map names it
// (sets its `resident`, loads its metrics); returns the number of characters
// its metrics hold, 0 when it is not resident.
int check_resident(FontDescriptor* font);
// The same decision, returning the map entry, or null when not resident.
ResidentFont* find_resident_font(FontDescriptor* font);

struct Section;
struct SectionFont;
// The per-section download marks of resident fonts, and the font programs a
// section needs, sent before its bitmap fonts.
void clear_resident_sent();
void download_resident_fonts(Section* section);
// Sends the font program of one section font, once per PostScript name and
// section (download_resident_fonts only; visible for tests).
void downpsfont(SectionFont* entry, SectionFont* first_entry);

// Forgets every entry (tests).
void reset_font_map();

}  // namespace quorv
