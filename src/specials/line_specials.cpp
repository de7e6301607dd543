// Placeholder until line and point specials land.
#include "specials/line_specials.hpp"

namespace quorv {
void zq_special(char*) {}
void reset_zq_points() {}
}  // namespace quorv
