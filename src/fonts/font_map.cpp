// Placeholder until the font map lands.
#include "fonts/font_map.hpp"

namespace quorv {
void complete_font_map() {}
void read_font_map(const char*) {}
}  // namespace quorv
