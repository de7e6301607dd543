// Paper sizes and dimensions.
#pragma once
#include <cstdint>

namespace quorv {

struct PaperSize {
    const char* name = "";
    int32_t width = 0, height = 0;   // scaled points
    const char* code = "";           // PostScript setup code
    PaperSize* next = nullptr;
};

// A number with a unit (pt, pc, in, bp, cm, mm, dd, cc, sp, true...), in
// scaled points; advances *text past it.
int32_t parse_dimension(const char** text);
// Two dimensions separated by blanks and commas.
void parse_dimension_pair(const char* text, int32_t* first, int32_t* second);

}  // namespace quorv
