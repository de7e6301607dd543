// \special texts in the three passes.
#pragma once
#include <cstdint>

namespace quorv {

// Page scanning: pre-processing of a special of `length` bytes (consumes them).
void prescan_special(int32_t length);
// Rendering: acts on a special at the current position (consumes its bytes).
void dospecial(int32_t length);
// Writes the literal PostScript that the prescan collected for the prolog;
// called right after each begin_document.
void emit_collected_literals();
// Empties the color stack and the per-page color records; once, before the prescan.
void reset_color_state();

}  // namespace quorv
