// TFM metrics.
#pragma once
#include <cstdint>

#include "fonts/font_records.hpp"

namespace quorv {

// A TFM fix-word times a scaled size, in 32-bit integers.
int32_t scale_fix_word(int32_t fix_word, int32_t scaled_size);
// Loads the widths of a font from its TFM file (cmr10.tfm as a last resort).
void load_tfm(FontDescriptor* font);

}  // namespace quorv
