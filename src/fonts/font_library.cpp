// Placeholder until font libraries land.
#include "fonts/font_library.hpp"

namespace quorv {
void open_font_libraries() {}
std::FILE* open_library_font(const char*, int) { return nullptr; }
}  // namespace quorv
