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

// A bitmap picture file is read whole into memory, up to this size.
constexpr long max_picture_file_bytes = 64L * 1024 * 1024;
// Pixels of a picture along either side.
constexpr long max_picture_side = 65536;
// The one-bit image of a picture, held whole before it is written.
constexpr long max_picture_bitmap_bytes = 32L * 1024 * 1024;

}  // namespace quorv::limits
