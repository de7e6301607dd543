// The printer memory that fonts and characters take: the estimates charged
// against the section being planned (by the page scan and by the fonts of
// included figures).
#pragma once
#include <cstdint>
#include <vector>

#include "fonts/font_records.hpp"

namespace quorv {

// The memory estimates; 1 when the section can still take the page.
int charge_font(FontDescriptor& font);
int charge_char(FontDescriptor& font, CharDescriptor& ch);

// The characters charged on the page being measured, with their fonts:
// only these can carry the page's mark.
struct PageMark {
    FontDescriptor* font;
    CharDescriptor* ch;
};
extern std::vector<PageMark> page_marks;

// Keeps charged_rows with the flags: code `code` is charged.
inline void note_charged(FontDescriptor& font, int code) {
    if (code < 128) font.charged_rows[code & 15] |= static_cast<uint8_t>(1u << (code >> 4));
}

}  // namespace quorv
