// Placeholder until the font-map reader lands.
#include "fonts/font_map.hpp"

namespace quorv {
void read_font_map(const char*) {}
}  // namespace quorv
