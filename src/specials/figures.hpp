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

}  // namespace quorv
