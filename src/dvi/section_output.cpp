// Placeholder until section output lands.
#include "dvi/section_output.hpp"

namespace quorv {
void emit_section(Section*, int) {}
}
