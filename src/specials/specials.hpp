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
// Empties the color stack and the per-page color records; once, before the prescan.
void reset_color_state();

// Color: puts back (or, in the prescan, records) the color state at the start
// of a page; `output` is true when the page is being written.
void begin_page_color(bool output);

// Line and point specials: points are valid only on the page that defines them.
void reset_zq_points();

// Hyperlink mode (-z): what the page renderer tells the link tracking.
enum class LinkEvent {
    section_start,  // a section begins: the page counter restarts
    page_start,     // a page is begun
    before_mark,    // a character is about to be set: complete pending events
    push,           // after a push (the push level has been raised)
    pop,            // after a pop (the level lowered, the position before it kept)
    vertical_move,  // the line may have changed
    page_end,       // the page's eop
};
void hyperlink_event(LinkEvent event);

}  // namespace quorv
