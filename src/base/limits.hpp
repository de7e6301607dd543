// Every cap that the program puts on what an input file may declare, in one
// place: sizes past these are refused before anything is allocated for them.
// Each subsystem keeps its limits in a section of its own.
#pragma once
#include <cstdint>

namespace quorv::limits {

// --- Bitmap fonts ---

// --- Type 1 fonts ---

// --- Virtual fonts ---

// A packet is stored behind its 2-byte length, so that length and packet fit
// in 65535 bytes.
constexpr int32_t max_vf_packet_length = 65533;
// Each font a VF file defines may cost a font record of several kilobytes:
// a damaged file must not turn a few bytes per definition into that.
constexpr int max_vf_local_fonts = 4096;

// --- Specials and pictures ---

}  // namespace quorv::limits
