// A workspace for converting documents with bitmap fonts through the quorv
// binary: fonts, libraries, configuration and the DVI file all live in one
// temporary directory, and the run sees only that directory (HOME and
// TEXCONFIG point into it, so no user configuration leaks in).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/conversion.hpp"
#include "support/pk_builder.hpp"

namespace quorv::test {


using BitmapRun = BinaryRun;

class BitmapWorkspace {
public:
    BitmapWorkspace();

    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }

    // Writes name.tfm into the TFM directory with the TFM widths of the
    // PK file's glyphs.
    void add_tfm(const std::string& name, const PkFile& pk, const std::string& coding_scheme = "");
    // Writes pk/dpi<dpi>/name.pk (and the TFM, unless one exists already).
    void add_pk(const std::string& name, const PkFile& pk, int dpi);
    void add_raw_pk(const std::string& name, const std::string& bytes, int dpi);
    void write(const std::string& name, const std::string& bytes) const;
    void write_dvi(const std::string& name, const DviBuilder& dvi) const;
    // Text of config.ps in the configuration directory.
    void config(const std::string& text) const;

    // Extra environment for the run (GLYFEN, ...).
    std::map<std::string, std::string> environment;
    // TEXPKS; default "<dir>/pk/dpi%d/%f.%p".
    std::string pk_path;

    // Runs the binary in the workspace with `args`, feeding `input` to its
    // standard input.
    BitmapRun run(const std::vector<std::string>& args, const std::string& input = "") const;

private:
    TempDir dir_;
};

// DVI units chosen so that one unit is a thousandth of a pixel at 300 dpi
// (num 127, den 150): positions in a test read as whole pixels.
constexpr int32_t pixel_num = 127, pixel_den = 150;
constexpr int32_t units_per_pixel_300 = 1000;
// 10pt in those units, the design and scaled size of every test font.
constexpr int32_t ten_point_units = 41511;

// The TFM fix-word of a width of `pixels` at `dpi` for a 10pt font in those
// units.
int32_t fix_width(int pixels, int dpi);

// A glyph drawn at 300 dpi: ASCII-art rows ('#' black), the PK offsets of
// its reference point and its escapement in pixels.
struct ArtGlyph {
    int code;
    std::vector<std::string> rows;
    int hoff = 0, voff = 0;
    int escapement = -1;  // -1: the width of the rows plus 3
};
// The PK file of `glyphs` at 300 x `scale` dpi: every pixel becomes a
// scale x scale block, the offsets and escapements grow with it, and the
// TFM widths match the escapements.
PkFile art_font(const std::vector<ArtGlyph>& glyphs, int scale = 1);
int escapement_of(const ArtGlyph& glyph);

// A character of a page at a device position (pixels at 300 dpi from the
// DVI origin, y down).
struct PlacedGlyph {
    const ArtGlyph* glyph;
    int hh, vv;
};
// The grey pixels (0 black, 255 white) a page of `placed` glyphs must have
// when rendered at 300 x `scale` dpi on a page of width x height pixels: the
// DVI origin is one inch from the left and top edges of the letter-size
// page, which stands on the bottom edge of the paper; pixel (i, j) of a glyph
// set at (hh, vv) lies at column origin + hh - hoff + i, row origin + vv -
// voff - 1 + j.
std::string expected_page(const std::vector<PlacedGlyph>& placed, int scale, int width, int height);
// Pixels that differ in blackness (below 128) between two renderings.
long differing_pixels(const std::string& a, const std::string& b);
long black_pixels(const std::string& pixels);


}  // namespace quorv::test
