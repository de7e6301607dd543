// The line reader of the line-oriented text files (configuration files, font
// maps).
#pragma once
#include <cstdio>

namespace quorv {

// The line buffer shared by the line-oriented readers (configuration, font
// map): lines of up to 1999 characters; a longer line is read as several.
constexpr int line_buffer_size = 2000;
extern char line_buffer[line_buffer_size];
// Reads the next line into line_buffer without its line end; false at the end.
bool read_line(std::FILE* file);

}  // namespace quorv
