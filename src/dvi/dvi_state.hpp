// Quantities of the DVI file and of the page being read, set by the preamble
// reader and the page passes.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

namespace quorv {

struct DviState {
    int32_t num = 25400000, den = 473628672;
    double magnification = 1000;    // TeX units: 1000 is 1.0
    double pixel_factor = 0;        // horizontal pixels per DVI unit
    double v_pixel_factor = 0;      // vertical pixels per DVI unit
    double fix_factor = 0;          // DVI units per 2^-20 point
    int32_t size_tolerance = 0;
    char dvi_comment[256] = {};
    const char* dvi_path = "";      // the file's name made absolute, as the setup names it
    int32_t count0 = 0;             // first TeX counter of the page being read
    int physical_page = 0;          // bop commands read in the current pass
    bool in_page_list_prescan = false;
    // Occurrences of the first and last page numbers seen so far, counted from
    // -1 once per run; the prescan and the page-list pre-pass keep a pair each.
    int first_matches = -1, last_matches = -1;
    int list_first_matches = -1, list_last_matches = -1;
    // Positions just after every bop the forward reading found, ascending:
    // the only places a back pointer may lead to.
    std::vector<long> bop_positions;
};

extern DviState dvi_state;

// Notes a bop found by reading forward (position just after its byte).
inline void note_bop(long position) {
    if (dvi_state.bop_positions.empty() || position > dvi_state.bop_positions.back())
        dvi_state.bop_positions.push_back(position);
}

// Conversions of DVI quantities to 32-bit values. A hostile preamble can make
// the factors huge, infinite or NaN; the results are clamped so that the
// conversion itself is always defined.
inline int32_t clamp_to_int32(double t) {
    if (!(t == t)) return 0;
    if (t >= 2147483647.0) return INT32_MAX;
    if (t <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(t);
}
// round(t) = floor(t + 0.5), the rounding of every pixel position. Within
// the 32-bit range the floor is a truncation corrected by one, which gives
// the same for every value there and costs less than the general floor.
inline int32_t round_pixels(double t) {
    const double u = t + 0.5;
    if (u > -2147483648.0 && u < 2147483647.0) {   // never a NaN
        int64_t i = static_cast<int64_t>(u);
        i -= static_cast<double>(i) > u;
        return static_cast<int32_t>(i);
    }
    return clamp_to_int32(std::floor(u));
}
// DVI registers wrap rather than overflow: a file can move anywhere.
inline int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace quorv
