// Page scanning and section planning: every printed page is read once
// without output, its fonts loaded and its characters charged against the
// printer memory, and consecutive pages are grouped into sections that fit.
#pragma once

#include "fonts/font_charges.hpp"
#include "fonts/font_records.hpp"

namespace quorv {

// Called by the prescan at the first printed page (its bop and count0 read,
// the other 40 bytes still to come); builds the section list.
void plan_sections(long first_position);
// Scans a printed page positioned after its 44 bop bytes: 1 when it fits
// into the section, 0 when the section must close before it, 2 when it does
// not fit although it is the section's first page.
int measure_page();
// Reads over a page that is not printed, keeping font definitions and the
// document-wide effects of specials.
void pass_over_page();
// The page-list pre-pass (-a): marks the characters a page uses.
void mark_page_chars();

// Whether the scan looks at the bytes of a word together, with the
// processor's byte shuffles (set when it has them); else one by one.
extern bool scan_in_vectors;

// Nesting limit of virtual characters, in every pass.
constexpr int virtual_nesting_limit = 9;

// Finds the font selected by number n: font_table at page level for numbers
// up to 255, else the first reference with that number in the DVI file's
// list as it stands now (in a packet: in `refs`); or null.
FontDescriptor* lookup_font(int32_t n, bool in_packet, FontReference* refs);

}  // namespace quorv
