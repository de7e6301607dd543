// Layer specials (src/LAYERS): the \special texts a page carries, handled in
// every pass; it may use resources and every layer below.
//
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
void write_header_literals();
// Writes PostScript text verbatim on lines of its own, breaking long lines
// at blanks outside strings.
void write_literal(const char* text);
// The counted error report of all specials: prints through report_error
// while the budget lasts (a '!' message still ends the run), then one notice,
// then nothing.
void special_error(const char* message);

// Reads a special of `length` bytes from the DVI input into the transient
// special buffer and trims blanks and control characters from both ends;
// null when nothing remains. The text stays valid until the next call.
// A length past the cap ends the run with `too_long`.
char* read_special_text(int32_t length, const char* too_long);

// Forgets the budgets and the collected prolog literals (used by tests).
void reset_specials();

}  // namespace quorv
