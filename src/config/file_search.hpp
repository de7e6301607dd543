// Opening input files: along a search path, through PK patterns, or by full
// name, with tracing; compressed figures and headers through a pipe.
#pragma once
#include <cstdio>

#include "config/search_paths.hpp"

namespace quorv {

std::FILE* search(const SearchPath& path, const char* name, const char* mode);
std::FILE* pksearch(const char* patterns, const char* file_name, const char* mode, const char* font_name,
                    int dpi);
std::FILE* open_traced(const char* name, const char* mode);
int close_file(std::FILE* stream);
// The full name of the last file found by search (or pksearch).
const char* last_found_name();

}  // namespace quorv
