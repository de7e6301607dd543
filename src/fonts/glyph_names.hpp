// Glyph names of bitmap fonts: the encoding vector whose names a bitmap
// font's glyphs take, so that text copied from the page, or from a PDF file
// made of the document, reads as text ("fi" for the fi ligature, an en dash
// for code 123 of a Computer Modern text font).
#pragma once
#include <cstdio>
#include <string>

#include "fonts/font_records.hpp"

namespace quorv {

// The PostScript name of the encoding vector that names the glyphs of a
// bitmap font, or null when its encoding is unknown (its glyphs then keep
// numeric names). The vector comes from the encoding file the font map gives
// for the font, else from the file its TFM coding scheme calls for, else, for
// a scheme that is empty or unusual, from the file its name calls for. The
// file becomes a header of the document, so that the vector is defined
// before the font. Null when glyph names are switched off (configuration g0).
const char* bitmap_glyph_names(const FontDescriptor* font);

// The encoding file for a TFM coding scheme (upper case), or null.
const char* encoding_file_for_scheme(const std::string& scheme);
// The encoding file for a font name by its prefix (cmtt10: typewriter), or
// null.
const char* encoding_file_for_font_name(const char* font_name);
// The name of the vector an encoding file defines: its first literal name
// ("/T1Encoding [ ... ] def"), without the slash; empty when the file does
// not begin with one that a PostScript name token can carry.
std::string encoding_vector_name(std::FILE* file);

// Forgets the encoding files read (tests).
void reset_glyph_names();

}  // namespace quorv
