// Writes PK files from a readable description: characters as ASCII-art rows
// ('#' black, anything else white), packed in the form and with the dyn_f a
// test asks for, so that a test shows the fault it is about.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorv::test {

enum class PkForm { automatic, short_form, extended_short, long_form };

struct PkGlyph {
    PkGlyph() = default;
    PkGlyph(int c, std::vector<std::string> r) : code(c), rows(std::move(r)) {}
    int code = 0;
    std::vector<std::string> rows;   // height rows of width characters
    int x_offset = 0;                // PK hoff: columns from the left edge to the reference point
    int y_offset = 0;                // PK voff: rows from the top edge to the reference point
    int32_t tfm_width = 1 << 19;     // fix-word (here 0.5 of the design size)
    int escapement = -1;             // pixels; -1 means the width of the rows
    std::optional<int32_t> dx_fixed; // long form: 16.16 escapement (default escapement << 16)
    PkForm form = PkForm::automatic;
    int dyn_f = -1;                  // 0..13 run-encoded, 14 raw, -1 the smallest
    bool repeat_counts = true;       // use repeat counts for repeated rows
    std::optional<std::string> raster;  // raster bytes as given, instead of encoding the rows
    std::optional<bool> black_first;    // with `raster`: bit 3 of the flag
    int length_adjust = 0;           // added to the packet length field (damaged files)
    std::optional<int64_t> long_code;  // long form: the code field as written
};

struct PkFile {
    int32_t design_size = 10 << 20;  // fix-word, 10pt
    uint32_t checksum = 0;
    int32_t hppp = 0, vppp = 0;
    std::string comment = "pk_builder";
    std::vector<PkGlyph> glyphs;
    std::string before_glyphs;       // raw commands after the preamble (xxx, yyy, no_op, ...)
    bool post = true;
};

// The bytes of the whole file.
std::string build_pk(const PkFile& file);
// One character packet.
std::string pk_packet(const PkGlyph& glyph);
// The run-encoded raster of the rows at dyn_f (0..13), or raw bits (14);
// *black_first tells whether the first run is black.
std::string pk_raster(const std::vector<std::string>& rows, int dyn_f, bool repeat_counts, bool* black_first);

// An unpacked bitmap (rows of ceil(w/16) 16-bit words, bytes left to right)
// as ASCII-art rows, for comparing with the description.
std::vector<std::string> bitmap_art(const uint8_t* bitmap, int width, int height);
// An ASCII-art glyph as an unpacked bitmap.
std::vector<uint8_t> art_bitmap(const std::vector<std::string>& rows);

}  // namespace quorv::test
