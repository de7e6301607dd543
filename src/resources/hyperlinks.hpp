// Layer resources (src/LAYERS): what documents and figures bring along, the
// fonts of included figures and hyperlinks; it may use fonts and every layer
// below.
//
// Hyperlink mode: the document is written into head.tmp and body.tmp and
// merged into the output after the last page.
#pragma once
#include <cstdint>

#include "output/hyperlink_files.hpp"

namespace quorv {

// Adds the target dictionary and merges the two files into the output.
void merge_hyperlink_files();

// An html: special: the text between its angle brackets, the first six
// characters in lower case.
void html_special(char* text);
// The prescan follows the anchors of every page, scanned or skipped, so
// that each printed page begins with the anchor open where it stands in the
// document: an html: special's tag, and the start of a page.
void prescan_html_special(const char* text);
void prescan_page_begins();
// What waits for the next special in hyperlink mode (a link continued on a new
// page, a box restarted after a vertical move); called first by dospecial.
void hyperlink_before_special();

// What the link tracking reads from the page renderer, which keeps it up to
// date in -z mode.
struct RenderLinkState {
    int push_level = 0;                 // DVI push nesting on the page
    int32_t pop_hh = 0, pop_vv = 0;     // the position just before the last pop
};
extern RenderLinkState render_links;

// What the page renderer tells the link tracking.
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

// The renderer's link hooks: a link continued on a new page, a box restarted
// after a line end, a box broken at a line end.
void continue_link_on_new_page();
void restart_link_box();
void break_link_box();

// Back to a fresh run's state (tests).
void reset_hyperlinks();

}  // namespace quorv
