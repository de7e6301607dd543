// Placeholder until fonts of included figures land.
#include "resources/figure_fonts.hpp"

namespace quorv {
void scan_figure_fonts(const char*) {}
void write_included_fonts() {}
}  // namespace quorv
