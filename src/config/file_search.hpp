// Opening input files: along a search path, through PK patterns, or by full
// name, with tracing; compressed figures and headers through a pipe.
#pragma once
#include <cstddef>
#include <cstdio>

#include "config/search_paths.hpp"

namespace quorv {

// What the last search opened: a file, or a decompression pipe.
constexpr int opened_pipe = 801;
constexpr int opened_file = 802;

// Finds `name` along `path` (the current directory first) and opens it; a
// compressed figure, picture or header is read through a decompressor.
std::FILE* search(const SearchPath& path, const char* name, const char* mode);
// Fills the PK patterns of `patterns` (';'-separated) with `font_name` and
// `dpi` and opens the first candidate that exists.
std::FILE* pksearch(const char* patterns, const char* file_name, const char* mode, const char* font_name,
                    int dpi);
// Opens a file by its full name, traced with debug bit 64, retrying a long
// last component in its 8.3 form.
std::FILE* open_traced(const char* name, const char* mode);
// Closes what search opened last (pipe or file); -1 when it opened nothing.
int close_file(std::FILE* stream);
// The directory walk of search: true with the full name in `result` when a
// readable file was found. Flag 1: try the current directory first.
bool find_in_path(char* result, std::size_t size, const SearchPath& path, const char* name, int flags);
// The full name of the last file found by search (or pksearch).
const char* last_found_name();
// The kind of the last open (opened_file, opened_pipe), 0 before any.
int last_open_kind();
// The file the generator said it made for `font_name` at `dpi`: the PK
// search opens it first for the rest of the run.
void remember_generated_font(const char* font_name, int dpi, const char* file);

// In secure mode a file that the document names (a header, a figure, a
// picture, a plot file) is read only by a relative name without ".." and
// never through a decompressor, so that a document sent to a print service
// cannot copy the server's files into the page. True, after a warning
// unless `quiet`, when `name` is refused; always false outside secure mode.
bool refused_in_secure_mode(const char* name, bool quiet = false);

// Forgets the home directory kept for "~" in PK patterns (tests).
void reset_file_search();

}  // namespace quorv
