// Every cap that the program puts on what an input file may declare, in one
// place: sizes past these are refused before anything is allocated for them.
// Each subsystem keeps its limits in a section of its own.
#pragma once
#include <cstdint>

namespace quorv::limits {

// --- Bitmap fonts ---

// --- Type 1 fonts ---

// --- Virtual fonts ---

// --- Specials and pictures ---

// The longest \special text read; a longer one is taken for a broken file.
constexpr int32_t special_text_bytes = 16 * 1024 * 1024;
// The longest figure file name of a figure special (its buffer holds one more).
constexpr int figure_name_bytes = 511;

}  // namespace quorv::limits
