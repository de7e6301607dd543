// Placeholder until partial Type 1 download lands.
#include "type1/t1part.hpp"

namespace quorv {
uint8_t used_codes[256];
void t1part_begin_section() {}
void t1part_end_section() {}
int download_font_subset(std::FILE*, const char*, const char*) { return -1; }
}  // namespace quorv
