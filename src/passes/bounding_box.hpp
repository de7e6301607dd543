// The EPSF bounding box: the page interpreted once more in DVI units, every
// character measured by its TFM box (slanted for slanted fonts), every rule
// and included figure added, one point of margin on every side.
#pragma once

namespace quorv {

struct Section;

// The box "llx lly urx ury" in PostScript points of the page whose first
// command stands at `page_position`; the DVI position is kept.
const char* epsf_bounding_box(long page_position);
// The box of the first printed page of a section: the frame's EPSF hook.
const char* section_epsf_box(const Section* section);

// Forgets the character boxes of the fonts (a fresh run).
void reset_bounding_box();

}  // namespace quorv
