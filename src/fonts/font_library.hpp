// Font libraries: many PK fonts in one file with a directory.
#pragma once
#include <cstdio>

namespace quorv {

void open_font_libraries();
// Positions a library file at the PK data of `name` at `dpi`; null if none holds it.
std::FILE* open_library_font(const char* name, int dpi);

}  // namespace quorv
