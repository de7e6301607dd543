// Paper sizes and dimensions: lengths with TeX units, and the choice of the
// paper-size definition that the document is printed on.
#pragma once
#include <cstdint>

namespace quorv {

// One paper definition. Both sizes 0 means it fits any size.
struct PaperSize {
    const char* name = "";
    int32_t width = 0, height = 0;   // scaled points
    const char* code = "";           // PostScript lines, each preceded by '\n'; '!' lines go to the header
    PaperSize* next = nullptr;
};

// The definitions from the configuration files, in the order fixed by the
// run driver.
extern PaperSize* paper_sizes;
// The chosen definition; null until choose_paper() ran.
extern PaperSize* chosen_paper;

// Scaled points per unit, for the units that lengths may carry.
constexpr int32_t sp_per_inch = 4736286;
// Letter paper, the size used when nothing else applies.
constexpr int32_t letter_width = 40258437, letter_height = 52099154;
// Crop marks enlarge the paper by about half an inch in each dimension.
constexpr int32_t crop_enlargement = 2376335;

// A number with a unit (cm pt pc mm sp bp dd cc in), in scaled points;
// advances *text past it.
int32_t parse_dimension(const char** text);
// Two lengths separated by blanks and commas.
void parse_dimension_pair(const char* text, int32_t* first, int32_t* second);

// Chooses chosen_paper once per run and completes settings.paper_width and
// settings.paper_height (and landscape); adds "crop.pro" for crop marks.
void choose_paper();

// The chosen paper size in scaled points, as the pages' @start takes it.
int32_t paper_width_sp();
int32_t paper_height_sp();

// Scaled points to PostScript points, rounded up (for bounding boxes).
int32_t sp_to_ps_points(int32_t x);

// Forgets the choice and the definitions (used by tests).
void reset_paper();

}  // namespace quorv
