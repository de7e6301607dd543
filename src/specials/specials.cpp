// Placeholder until specials land: their bytes are consumed, nothing is written.
#include "specials/specials.hpp"

#include "dvi/dvi_input.hpp"

namespace quorv {
void prescan_special(int32_t length, bool) { skip_bytes(length); }
void dospecial(int32_t length) { skip_bytes(length); }
void emit_collected_literals() {}
void reset_color_state() {}
void begin_page_color(bool) {}
void reset_zq_points() {}
void hyperlink_event(LinkEvent) {}
}  // namespace quorv
