// Layer passes (src/LAYERS): the passes over the pages, which drive fonts and
// specials, from the prescan to section output; it may use specials and
// every layer below.
//
// The prescan: preamble, page selection, and the hand-over to section planning.
#pragma once

namespace quorv {

// Reads and checks the preamble; sets the conversion factors and the comment.
void check_preamble();
// Reads the DVI file forward from its start, finds the first printed page
// and plans the sections.
void run_prescan();
// The pre-pass of -a: marks the characters the printed pages use; leaves the
// DVI file at its start.
void page_list_prescan();

}  // namespace quorv
