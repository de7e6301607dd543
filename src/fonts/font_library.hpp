// Font libraries: many PK fonts at several resolutions in one file, with a
// directory of the fonts it holds.
//
// File layout (big-endian):
//   "FLIB" version[2]=2,0 ignored[2] size_count[2] font_count[2] note_len[2] note[note_len]
//   size_count times: ignored[2] fonts_at_size[2] resolution[4] (16.16 dpi)
//     fonts_at_size times: ignored[4] offset[4] name_len[1] name[name_len]
//   at each offset: an ordinary PK file, starting with its preamble.
#pragma once
#include <cstdint>
#include <cstdio>

#include "fonts/pk_font.hpp"

namespace quorv {

struct LibraryFont {
    int32_t offset;
    const char* name;
};

struct LibrarySize {
    int32_t resolution;  // 16.16 fixed point dots per inch
    uint16_t font_count;
    LibraryFont* fonts;  // into the library's one array of entries
};

struct FontLibrary {
    const char* name;    // the file name as searched
    uint16_t size_count;
    LibrarySize* sizes;
    FontLibrary* next;   // in the order of the library names
};

// The libraries read by open_font_libraries, in the order of their names.
extern FontLibrary* font_libraries;

constexpr int library_cache_slots = 4;
struct LibraryCacheSlot {
    FontLibrary* library;  // null when the slot is empty
    std::FILE* file;
};
// Open library files, most recently used first.
extern LibraryCacheSlot library_cache[library_cache_slots];

// What the PK loader needs to know about a font read out of a library: set by
// a successful open_library_font. `active` says that the file belongs to a
// library and must stay open after the font's post command (the loader clears
// it there); `file_name` is the "%s %s %ddpi" name its messages print;
// `data_end` is the size of the library file, beyond which no read may go.
struct LibraryMember {
    bool active;
    char file_name[pk_file_name_size];
    long data_end;
};
extern LibraryMember library_member;

// Reads the directories of all configured libraries (once per run).
void open_font_libraries();
// The open library file positioned at the PK data of `name` at `dpi`
// (whole dots per inch), or null when no library holds it.
std::FILE* open_library_font(const char* name, int dpi);
// The whole dots per inch of a 16.16 resolution, rounded half up.
int library_dpi(int32_t resolution);

// Closes the cached files and forgets every library (tests, fuzzing).
void reset_font_libraries();

}  // namespace quorv
