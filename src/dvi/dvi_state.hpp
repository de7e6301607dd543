// Quantities of the DVI file and of the page being read, set by the preamble
// reader and the page passes.
#pragma once
#include <cstdint>

namespace quorv {

struct DviState {
    int32_t num = 25400000, den = 473628672;
    double magnification = 1000;    // TeX units: 1000 is 1.0
    double pixel_factor = 0;        // horizontal pixels per DVI unit
    double v_pixel_factor = 0;      // vertical pixels per DVI unit
    double fix_factor = 0;          // DVI units per 2^-20 point
    int32_t size_tolerance = 0;
    char dvi_comment[256] = {};
    int32_t count0 = 0;             // first TeX counter of the page being read
    int physical_page = 0;          // bop commands read in the current pass
    bool in_page_list_prescan = false;
};
extern DviState dvi_state;

}  // namespace quorv
