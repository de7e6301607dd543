// Figure inclusion: the keyword list of figure specials.
#pragma once
#include <cstdint>

namespace quorv {

// The handler of a figure keyword list (every special that no prefix claims).
void include_figure(char* text);
// The prescan's question: when the first keyword of `text` is psfile, its
// value (pointing into `text`, which it may split); otherwise null.
const char* first_psfile_name(char* text);
// The bounding-box pass: reads a special of `length` bytes from the DVI input;
// true with the figure's box (llx lly urx ury, PostScript points) when it is a
// psfile figure.
bool bbdospecial(int32_t length, double box[4]);

// The keywords of figure specials, in table order.
enum FigureKeywordIndex {
    K_PSFILE, K_IFFFILE, K_TEKFILE, K_HSIZE, K_VSIZE, K_HOFFSET, K_VOFFSET, K_HSCALE, K_VSCALE,
    K_ANGLE, K_LLX, K_LLY, K_URX, K_URY, K_RWI, K_RHI, K_CLIP, figure_keyword_count
};

// One keyword of a figure special as next_keyword found it.
struct FigureKeyword {
    int index = -1;               // position in the keyword table, -1 for another word
    const char* keyword = "";     // as written
    const char* value = "";       // as written; empty when there is none
    float number = 0;             // the value of a number keyword
    bool out_of_range = false;    // a number no figure can mean: the keyword is left out
};

// Reads the keyword at `text` and its value, writing zero bytes into the text
// to end them; returns where parsing goes on, or null when no keyword is
// left. A number value that does not read as a number is reported and taken
// as 0; with `numbers` false, values are not read as numbers at all.
char* next_keyword(char* text, FigureKeyword* keyword, bool numbers = true);
// A number keyword's value: an integer when it lies within 0.001 of one,
// else six decimals.
void write_figure_number(float value);
// Runs an external figure converter on `name` (found along the picture
// path) so that its PostScript lands in the output.
void run_converter(const char* converter, const char* name);

}  // namespace quorv
