// Virtual fonts.
#pragma once
#include <cstdio>

#include "fonts/font_records.hpp"

namespace quorv {

// Loads a font as a virtual font (kind 2); false when it has no VF file.
// The file is "NAME.vf" along the VF path; a damaged one ends the run with
// "! Bad VF file NAME.vf: ...".
bool load_virtual_font(FontDescriptor* font);

// Reads an open VF file into the font (the body of load_virtual_font, also
// the fuzzing entry); `file_name` names it in messages.
void read_virtual_font(FontDescriptor* font, std::FILE* file, const char* file_name);

}  // namespace quorv
