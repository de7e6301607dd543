// Every cap that the program puts on what an input file may declare, in one
// place: sizes past these are refused before anything is allocated for them.
// Each subsystem keeps its limits in a section of its own.
#pragma once
#include <cstdint>

namespace quorv::limits {

// --- Bitmap fonts ---

// --- Type 1 fonts ---

// The decrypted private part of one font (a PFB's binary segments together,
// or a PFA's hexadecimal lines): far above any real font.
constexpr int64_t type1_private_bytes = 64L * 1024 * 1024;
// Numbers read from a font's private part (counts, lengths, subroutine
// numbers) saturate here, so that no arithmetic on them can overflow.
constexpr int32_t type1_number = 100000000;
// Operand stack of the charstring interpreter.
constexpr int charstring_stack = 128;
// Subroutine calls and accent components nested inside one glyph program.
constexpr int charstring_nesting = 64;
// Charstring bytes interpreted for one font, all glyphs and subroutines
// together: a font whose subroutines call each other in a fan ends here.
constexpr int64_t charstring_work = 64L * 1024 * 1024;

// --- Virtual fonts ---

// --- Specials and pictures ---

}  // namespace quorv::limits
