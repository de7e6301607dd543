// Placeholder until tpic graphics land: the commands draw nothing.
#include "specials/tpic.hpp"

namespace quorv {
void tpic_pen_size(char*) {}
void tpic_add_point(char*) {}
void flushpath(bool) {}
void tpic_dashed(char*, bool) {}
void tpic_spline(char*) {}
void tpic_arc(char*, bool) {}
void tpic_shade(char*) {}
void tpic_whiten() {}
void tpic_blacken() {}
void tpic_texture(char*) {}
}  // namespace quorv
