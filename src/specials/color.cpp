// Placeholder until color and background land.
#include "specials/color.hpp"

namespace quorv {
void reset_color_state() {}
void begin_page_color(bool) {}
void color_push(char*, bool) {}
void color_pop(bool) {}
void color_set(char*, bool) {}
void set_background(char*) {}
}  // namespace quorv
