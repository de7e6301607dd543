// Fonts that included figures name in their DSC comments.
#pragma once

namespace quorv {

// Notes the fonts of one figure (a file along the figure path, or the output
// of a command when the name begins with a backquote).
void scan_figure_fonts(const char* name);
// Sends the figure fonts a section needs, after its own fonts.
void write_included_fonts();
// Forgets the fonts of included figures (a fresh run).
void reset_figure_fonts();

}  // namespace quorv
