// Missing-font generation.
#pragma once

namespace quorv {

void make_font(const char* name, int dpi, int base_dpi);
int magstep_dpi(int n, int base);
// The job file of -pj, when one was opened during the prescan.
bool job_file_open();
void close_job_file();

}  // namespace quorv
