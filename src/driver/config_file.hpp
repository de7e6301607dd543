// Configuration files: config.ps, quorv.ini and printer files.
#pragma once
#include <cstdio>

#include "config/line_reader.hpp"
#include "output/paper.hpp"

namespace quorv {

// Reads one configuration file: the printer file when a printer is named,
// else `name`, else "quorv.ini"; searched along the configuration path. A
// printer file's paper sizes are collected apart (see begin_printer_file).
void read_config(const char* name);

// Reads the lines of an open configuration file to its end.
void read_config_lines(std::FILE* file);

// Reads the file named by PRINTER (its value and ".cfg") as a printer file.
void read_printer_config(const char* file_name);

// The paper-size definitions (paper_sizes, beside the paper code). Each file
// adds its definitions at the front; finish_paper_size_order() turns the list
// into matching order once, after the option passes.
// While a printer file is read, the definitions so far are set aside so that
// a list-clearing "@" line clears only the printer file's own; afterwards its
// definitions go behind the earlier ones.
void begin_printer_file();
void end_printer_file();
void finish_paper_size_order();

// Splits the word of an "L" line in place: elements ending in a separator are
// directories (kept in `word`, without that separator, ';'-joined); the other
// non-empty elements are library names, written ';'-joined into `names`
// (room for strlen(word) + 1 bytes). Returns `word`.
char* split_library_word(char* word, char* names);

// Forgets paper definitions and reader state (tests).
void reset_config_state();

}  // namespace quorv
