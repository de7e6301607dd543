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

// --- Color and fonts of included figures ---

// The color stack as text, with room for its terminating zero.
constexpr int color_stack_size = 3000;
// Page color records are kept in this many buckets, by the page's position.
constexpr int page_color_buckets = 89;
// A page background of at most 120 characters, in a room of 123 bytes.
constexpr int background_max_length = 120;
constexpr int background_room = 123;
// "TeXcolor" and the model's name, with its zero.
constexpr int color_model_name_size = 100;
// A figure's header and trailer comments are read in lines of at most 499
// characters; the trailer is looked for in the last 4096 bytes.
constexpr int figure_comment_line = 500;
constexpr long figure_trailer_window = 4096;
// Different bitmap fonts (name and directory) that included figures may use.
constexpr int included_font_slots = 100;

}  // namespace quorv::limits
