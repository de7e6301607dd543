// \special texts in the three passes.
#pragma once
#include <cstdint>

namespace quorv {

// Page scanning: pre-processing of a special of `length` bytes (consumes them);
// `scanning` is true on a page that will be printed.
void prescan_special(int32_t length, bool scanning);
// Rendering: acts on a special at the current position (consumes its bytes).
void dospecial(int32_t length);
// Writes the literal PostScript that the prescan collected for the prolog;
// called right after each begin_document.
void emit_collected_literals();
// The counted error report of all specials: prints through report_error
// while the budget lasts (a '!' message still ends the run), then one notice,
// then nothing.
void special_error(const char* message);

}  // namespace quorv
