// Font definitions: reading them from the DVI file, sharing fonts, the
// standard resolutions and the decision of a font's kind.
#pragma once
#include <cstdint>

#include "fonts/font_records.hpp"

namespace quorv {

// fnt_def k[count] c[4] s[4] d[4] a[1] l[1] n[a+l], read after its opcode.
// The first definition of a number stays in force.
void read_font_def(int count);
// Reads commands between pages until one that is not nop, a special or a
// font definition; returns its opcode.
int skip_nonpage_commands();
// The font a definition with these values shares, or null.
FontDescriptor* find_font(const char* name, const char* area, int32_t scaled_size, const char* scale_name);
// A new font; the caller puts it at the front of the font list.
FontDescriptor* new_font(uint32_t checksum, int32_t scaled_size, int32_t design_size, const char* name,
                         const char* area);

// Makes room at the end of the string pool for the area and name of a font
// definition (lengths without their zeros), so that both lie in one block.
void reserve_definition_names(int area_length, int name_length);
// The font a definition names, whose area and name were just read into the
// pool: a font already known keeps its record (and the names go back to the
// pool), another gets a new record.
FontDescriptor* font_of_definition(uint32_t checksum, int32_t scaled_size, int32_t design_size, char* name,
                                   char* area);
// A font named by an included figure, already put at the front of the font list.
FontDescriptor* add_figure_font(const char* name, const char* area, int32_t scaled_size, int32_t design_size,
                                const char* scale_name);
// Snaps a computed resolution to the nearby standard (magstep) resolution.
uint16_t standard_dpi(uint16_t dpi);
// Forgets the table of standard resolutions so that the next call of
// standard_dpi fills it from the current resolution (used by tests).
void reset_standard_dpis();

// Page scanning, on the first character of a font of kind 0 or 3: resident,
// else virtual, else bitmap (which falls back to TFM metrics).
void settle_font_kind(FontDescriptor* font);
// The -a page-list pre-pass, on a font of kind 0: resident, else virtual,
// else deferred (kind 3) without reading any file, all character flags clear.
void settle_font_kind_for_page_list(FontDescriptor* font);

}  // namespace quorv
