#include "fonts/font_charges.hpp"

#include <cstdint>

#include "base/settings.hpp"
#include "dvi/sections.hpp"
#include "fonts/bitmap_download.hpp"
#include "fonts/font_definitions.hpp"
#include "fonts/missing_fonts.hpp"

namespace quorv {

std::vector<PageMark> page_marks;

namespace {

void spend(int64_t cost) {
    int64_t left = static_cast<int64_t>(section_state.fontmem) - cost;
    section_state.fontmem = left < INT32_MIN ? INT32_MIN : static_cast<int32_t>(left);
}

bool out_of_room() {
    return section_state.fontmem <= section_state.chars_on_page && section_state.pages_in_section > 0;
}

uint32_t big_endian(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// A raster block starts with the PK flag byte and the dimension fields of one
// of three forms: 1-, 2- or 4-byte width and height, then the two offsets.
int dimension_bytes(const uint8_t* block) {
    int form = block[0] & 7;
    return form < 4 ? 1 : form < 7 ? 2 : 4;
}

int64_t bitmap_bytes(const uint8_t* block) {
    int n = dimension_bytes(block);
    int64_t width = static_cast<int32_t>(big_endian(block + 1, n));
    int64_t height = static_cast<int32_t>(big_endian(block + 1 + n, n));
    if (width <= 0 || height <= 0) return 0;
    return height * ((width + 7) / 8);
}

// The length of the encoded rows, stored behind the dimension fields.
int64_t compressed_bytes(const uint8_t* block) {
    return big_endian(block + 1 + 4 * dimension_bytes(block), 4);
}

}  // namespace

int charge_font(FontDescriptor& font) {
    if (font.kind == FK_NONE || font.kind == FK_DEFERRED) settle_font_kind(&font);
    if (font.section_number == 0) {
        int64_t cost = 0;
        if (font.kind == FK_NONE || font.kind == FK_BITMAP) {
            if (font.resident != nullptr) {
                cost = 1100;
            } else {
                cost = 298 + font.char_limit;
                // A font loaded at another resolution is scaled in the printer.
                if (font.dpi != font.loaded_dpi) cost += 48;
            }
        }
        font.section_number = 1;
        spend(cost);
        if (out_of_room()) return 0;
    }
    return 1;
}

int charge_char(FontDescriptor& font, CharDescriptor& ch) {
    if (ch.flags & (CF_SECTION | CF_PAGE)) return 1;
    int64_t cost = 0;
    if (font.resident != nullptr) {
        cost = 20;
        ch.flags |= CF_PAGE;
        note_charged(font, static_cast<int>(&ch - font.chars));
        page_marks.push_back({&font, &ch});
    } else if (ch.packed != nullptr) {
        cost = (ch.flags & CF_LARGE) ? 58 : 15;
        if (settings.compress && !(ch.flags & CF_REPACKED)) repack_char(ch);
        cost += (settings.compress && (ch.flags & CF_REPACKED)) ? compressed_bytes(ch.packed) : bitmap_bytes(ch.packed);
        ch.flags |= CF_PAGE;
        note_charged(font, static_cast<int>(&ch - font.chars));
        page_marks.push_back({&font, &ch});
    } else {
        // Nothing to send: the character prints blank.
        note_blank_character(&font, static_cast<int>(&ch - font.chars));
    }
    spend(cost);
    return out_of_room() ? 0 : 1;
}

}  // namespace quorv
