// Layer driver, the top of src/LAYERS: the run, the command line and the
// configuration files that set every layer's values; it may use every layer.
//
// The run driver: start-up, configuration, prescan and the section loop.
#pragma once
#include <cstdint>
#include <cstdio>

#include "base/limits.hpp"

namespace quorv {

// The state of the run itself, beside the settings: the argument vector, the
// input file's names and the per-section output files.
struct DriverState {
    int argument_count = 0;
    const char* const* argument_words = nullptr;   // document framing writes them out
    const char* dvi_name = "";      // as given, ".dvi" appended unless only the bare name opened
    int section_file_counter = 0;   // number of the last per-section file made
    char* section_suffix = nullptr; // where that number is written into output_name
    char* section_name_end = nullptr;  // first byte behind the room reserved for it
    // Where the interactive questions are asked; tests swap them. Never
    // standard output, which may carry the document.
    std::FILE* console_in = stdin;
    std::FILE* console_out = stderr;
};
extern DriverState driver;

// Values of the hexadecimal digits 0-9, A-F, a-f; 0 for every other byte.
extern uint8_t hex_values[256];

// The name messages begin with: the last component of the name the program
// was called by.
const char* program_base_name(const char* called_as);

// Runs the whole conversion; ends by returning (status 0) or by RunEnded.
void run_converter(int argc, char** argv);

// Makes settings.output_name name the file of the next section (-i).
void next_section_file_name();

// The output name made from a DVI name: its last component with ".ps" in
// place of its extension (stored in the string pool).
const char* derived_output_name(const char* dvi_name);

// The largest drift in pixels allowed at a resolution when -e gave none.
int default_drift(int dpi);

// Copies after the prescan: a lone section is repeated by section output
// (section_copies), several sections by the section loop (collated_copies).
void apply_copies();

// Progress output of the section loop on the message stream, kept within 75
// columns: "(-> name) " per section file, ". " per section otherwise.
void show_section_file();
void show_section();

// Whether the EPSF file asked for with -E can be made (after the prescan).
bool epsf_possible();

// Puts settings, driver state and messages back to the start of a run.
void reset_driver_for_tests();

// Puts every subsystem's state back to what a fresh process starts with, so
// that run_converter can run again in the same process (benchmarks, tests).
// Memory of earlier runs is not given back; open files of theirs are closed.
void reset_run_state();

}  // namespace quorv
