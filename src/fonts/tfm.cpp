// Placeholder until TFM loading lands.
#include "fonts/tfm.hpp"

namespace quorv {
int32_t scale_fix_word(int32_t fix_word, int32_t scaled_size) {
    return static_cast<int32_t>((static_cast<int64_t>(fix_word) * scaled_size) >> 20);
}
void load_tfm(FontDescriptor*) {}
}  // namespace quorv
