// TFM metrics: opening a font's metric file (with cmr10 as the last resort),
// loading its widths, and the scaling of fix-words.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "fonts/font_records.hpp"

namespace quorv {

// A TFM file read into memory whole and checked once: its counts fit the
// data and every width, height and depth index of its characters is inside
// its table, so the accessors below are plain array reads.
struct TfmMetrics {
    const char* file_name = "";
    const uint8_t* data = nullptr;  // the 24-byte length words, then the tables
    size_t size = 0;
    int lh = 0, bc = 0, ec = -1;    // ec < bc: no characters
    int nw = 0, nh = 0, nd = 0, ni = 0, nl = 0, nk = 0, ne = 0, np = 0;
    size_t header_at = 0, char_info_at = 0, width_at = 0, height_at = 0, depth_at = 0, param_at = 0;

    uint32_t word(size_t at) const {
        const uint8_t* p = data + at;
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
               static_cast<uint32_t>(p[2]) << 8 | p[3];
    }
    uint32_t checksum() const { return word(header_at); }
    int32_t design_size() const { return static_cast<int32_t>(word(header_at + 4)); }
    bool has_char(int code) const { return code >= bc && code <= ec; }
    // The four bytes of the character information word of a code in bc..ec.
    const uint8_t* char_info(int code) const { return data + char_info_at + 4 * static_cast<size_t>(code - bc); }
    int width_index(int code) const { return char_info(code)[0]; }
    int height_index(int code) const { return char_info(code)[1] >> 4; }
    int depth_index(int code) const { return char_info(code)[1] & 15; }
    int32_t width(int index) const { return static_cast<int32_t>(word(width_at + 4 * static_cast<size_t>(index))); }
    // Index 0 of an empty height or depth table reads as 0; other indices
    // were checked against their tables when the file was read.
    int32_t height(int index) const {
        return index < nh ? static_cast<int32_t>(word(height_at + 4 * static_cast<size_t>(index))) : 0;
    }
    int32_t depth(int index) const {
        return index < nd ? static_cast<int32_t>(word(depth_at + 4 * static_cast<size_t>(index))) : 0;
    }
    // Parameter n (1 is the slant); 0 when the file has fewer parameters.
    int32_t param(int n) const {
        return n >= 1 && n <= np ? static_cast<int32_t>(word(param_at + 4 * static_cast<size_t>(n - 1))) : 0;
    }
};

// A TFM fix-word times a scaled size, in 32-bit integers.
int32_t scale_fix_word(int32_t fix_word, int32_t scaled_size);

// Checks TFM bytes and describes them; a broken file ends the run with
// "! Bad TFM file NAME: ...". The bytes must outlive the result.
TfmMetrics parse_tfm(const uint8_t* data, size_t size, const char* file_name);

// Finds and reads the metrics of a font ("%s.tfm" along the TFM path, else
// cmr10.tfm with a warning, once per font); ends the run when neither
// exists. The result stays valid until the next call.
const TfmMetrics& open_tfm(const FontDescriptor* font);
// Whether the metrics last read are cmr10's standing in for a font's own.
bool tfm_is_standin();
// The two halves of open_tfm, for a caller that tells the user itself: the
// font's own metrics or null (no message), and those of cmr10 (the run ends
// when they are missing too). tell_standin marks the font as told, so that
// open_tfm does not warn about it again.
const TfmMetrics* find_tfm(const FontDescriptor* font);
const TfmMetrics& standin_tfm();
void tell_standin(const FontDescriptor* font);

// The coding scheme in the header of a font's TFM file ("TeX text", ...),
// in upper case; empty when the file is missing or its header has none. It
// is read quietly: the font's own loading reports a missing file.
std::string tfm_coding_scheme(const char* font_name);
// The scheme from TFM bytes in memory, upper-cased (also for tests).
std::string coding_scheme_of(const uint8_t* data, size_t size);

// Loads the widths of a font from its metrics and sets its kind to bitmap;
// returns the number of codes whose character information is not zero.
int load_tfm(FontDescriptor* font);
// The same from metrics read already; a stand-in's checksum and design size
// are not compared with the font's.
int load_tfm_metrics(FontDescriptor* font, const TfmMetrics& tfm, bool standin);
// The same from TFM bytes already in memory (also the fuzzing entry).
int load_tfm_from_memory(FontDescriptor* font, const uint8_t* data, size_t size, const char* file_name);
// Forgets which fonts were told about their stand-in metrics (tests).
void reset_tfm_state();

}  // namespace quorv
