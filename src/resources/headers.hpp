// Header files: the ordered list of prologue and header files to send.
#pragma once

namespace quorv {

// Adds a header file once; returns false when it was already listed.
bool add_header(const char* name);

// The definitions of the fonts that a section's included figures use,
// written after the section's own fonts.
void write_included_fonts();

}  // namespace quorv
