// Layer fonts (src/LAYERS): the font records and every font file read or
// downloaded, with the memory they take; it may use type1, output, dvi,
// config, base and platform.
//
// The shared font records: one FontDescriptor per font at one size, with its
// 256 characters inline, and the binding of a DVI or VF font number to it.
#pragma once
#include <cstdint>

namespace quorv {

struct ResidentFont;  // a font map entry

enum CharFlags : uint8_t {
    CF_AVAILABLE = 1,   // exists / used / downloaded in this section
    CF_SECTION = 2,     // belongs to a section already closed
    CF_PAGE = 4,        // charged in the section being planned
    CF_REPACKED = 16,   // raster replaced by its compressed form
    CF_LARGE = 32,      // sent with explicit numeric parameters
};

struct CharDescriptor {
    int32_t tfm_width = 0;          // DVI units at the font's scaled size
    uint8_t* packed = nullptr;      // PK raster block, compressed block or VF packet
    int16_t pixel_width = 0;        // escapement in pixels
    uint8_t flags = 0;
    // How far pixel_width lies from the exact width, in 64ths of a pixel
    // and rounded up (255: too far, or too wide, to be drawn in bulk). The
    // renderer works it out; see FontDescriptor::width_errors_for.
    uint8_t width_error = 255;
};

enum FontKind : uint16_t { FK_NONE = 0, FK_BITMAP = 1, FK_VIRTUAL = 2, FK_DEFERRED = 3 };

struct FontReference;

struct FontDescriptor {
    uint32_t checksum = 0;
    int32_t scaled_size = 0;
    int32_t design_size = 0;
    int32_t thin_space = 0;
    uint16_t dpi = 0;
    uint16_t loaded_dpi = 0;
    uint16_t widths_rescaled = 0;
    uint16_t section_number = 0;
    uint16_t kind = FK_NONE;
    uint16_t char_limit = 256;
    const char* name = "";
    const char* area = "";
    ResidentFont* resident = nullptr;
    FontReference* local_fonts = nullptr;
    FontDescriptor* next = nullptr;
    FontDescriptor* figure_link = nullptr;
    const char* scale_name = nullptr;
    uint8_t ps_flags = 0;
    // The encoding vector whose names a bitmap font's glyphs take, or null
    // (numeric names).
    const char* glyph_names = nullptr;
    // The pixel factor the characters' width_error was worked out for; 0
    // once the widths have changed since.
    double width_errors_for = 0;
    // Which of codes 0..127 the section has charged (CF_SECTION or CF_PAGE),
    // as the scan keeps it: bit c of charged_rows[r] for code 16 * c + r.
    // Worked out again from the flags when charged_known is false.
    uint8_t charged_rows[16] = {};
    bool charged_known = false;
    CharDescriptor chars[256];
};

// Whatever sets the widths or the flags of a font's characters wholesale
// (loading the font) says so here.
inline void chars_changed(FontDescriptor& f) {
    f.width_errors_for = 0;
    f.charged_known = false;
}

struct FontReference {
    int32_t number = 0;
    FontDescriptor* font = nullptr;
    FontReference* next = nullptr;
};

struct FontState {
    FontDescriptor* font_list = nullptr;        // newest first
    FontReference* dvi_font_refs = nullptr;     // newest first
    FontDescriptor* font_table[256] = {};       // DVI font numbers 0..255
    int font_count = 0;                         // descriptors made in the run
};
extern FontState fonts;

}  // namespace quorv
