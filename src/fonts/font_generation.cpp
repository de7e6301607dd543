// Placeholder until font generation lands.
#include "fonts/font_generation.hpp"

namespace quorv {
void make_font(const char*, int, int) {}
int magstep_dpi(int, int base) { return base; }
bool job_file_open() { return false; }
void close_job_file() {}
}  // namespace quorv
