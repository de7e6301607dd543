// Placeholder until figure inclusion lands.
#include "specials/figures.hpp"

#include "dvi/dvi_input.hpp"

namespace quorv {
void include_figure(char*) {}
const char* first_psfile_name(char*) { return nullptr; }
bool bbdospecial(int32_t length, double*) {
    skip_bytes(length);
    return false;
}
}  // namespace quorv
