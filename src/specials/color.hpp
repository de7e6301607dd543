// Color and page background: the color stack and the per-page records that
// let every page start with the same color whatever the order of printing.
#pragma once

namespace quorv {

// Empties the color stack and the per-page color records; once, before the prescan.
void reset_color_state();
// Puts back (or, in the prescan, records) the color state at the start of a
// page; `output` is true when the page is being written.
void begin_page_color(bool output);

// The three color specials; `output` is false in the prescan, true in rendering.
void color_push(char* specification, bool output);
void color_pop(bool output);
void color_set(char* specification, bool output);
// The background special (prescan only).
void set_background(char* specification);

// Writes one color: a quoted literal verbatim, a single word (a named color)
// as it stands, or a model and its parameters as the parameters followed by
// TeXcolor<model>.
void write_color(const char* specification);

// The stack as text, every entry preceded by a line end, the bottom entry
// first (for tests and traces).
const char* color_stack_text();
// The background of the current page ("" for none), or null before the
// first page.
const char* current_page_background();

}  // namespace quorv
