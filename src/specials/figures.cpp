// Placeholder until figure inclusion lands.
#include "specials/figures.hpp"

namespace quorv {
void include_figure(char*) {}
const char* first_psfile_name(char*) { return nullptr; }
}  // namespace quorv
