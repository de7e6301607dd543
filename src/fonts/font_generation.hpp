// Missing-font generation: run the generation command, add the font to the
// driver shell's job file (-pj), or log the command in "missfont.log" (-M).
#pragma once
#include <string>

namespace quorv {

// Makes (or arranges to make) font `name` at `dpi` for a device of `base_dpi`.
void make_font(const char* name, int dpi, int base_dpi);
// What became of the font the last make_font asked for, when it is still
// missing afterwards: "generator mktexpk not found", "font generation is
// off", "generator mktexpk made none", "listed in the job file NAME".
const char* generation_outcome();
// The resolution of half magstep n at base resolution `base`.
int magstep_dpi(int n, int base);
// The "%12.9f" magnification text of `dpi` at `base_dpi`: 1.2 to a half
// magstep power when one matches, else the plain ratio.
std::string magnification_text(int dpi, int base_dpi);
// The job file of -pj, when one was opened during the prescan.
bool job_file_open();
// Ends the job file's font list with "}\n" and closes it.
void close_job_file();
// The last command built by make_font.
const char* font_command();
// Quotes a value as one word for /bin/sh.
std::string shell_quote(const char* value);

// Forgets the template and closes the job and log files (tests).
void reset_font_generation();

}  // namespace quorv
