// Page rendering: the DVI interpreter of the output pass. Positions are kept
// in DVI units and, in parallel, in device pixels (hh, vv of the output
// primitives); characters advance by their rounded pixel widths so that the
// spacing in a word stays even, and a drift limit keeps the pixel position
// within a few pixels of the exactly rounded one.
#pragma once
#include <cstdint>

namespace quorv {

// Renders one page; the DVI input stands just after its 44 bop bytes.
void render_page();

// Capacity of the position stack (push and virtual characters).
constexpr int position_stack_size = 99;
// Pixel positions are held within +-2^28 (about 900000 inches at 300
// dpi), so that the differences and sums the output primitives and the
// specials form from them always fit in 32 bits.
constexpr int32_t max_pixel_position = 1 << 28;

}  // namespace quorv
