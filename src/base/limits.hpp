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

}  // namespace quorv::limits
