// Placeholder until header files land.
#include "resources/headers.hpp"

namespace quorv {
bool add_header(const char*) { return true; }
void write_included_fonts() {}
}
