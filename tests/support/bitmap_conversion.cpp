#include "support/bitmap_conversion.hpp"

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>

#include "support/dvi_builder.hpp"
#include "support/tfm_builder.hpp"

namespace quorv::test {

// Pixels and resolution growing together cancel out: 30 pixels at 300 dpi and 60 at 600 dpi both
// give 30000 units, and 30000 / 41511 * 2^20 rounds to 757806.
int32_t fix_width(int pixels, int dpi) {
    // units = pixels * 1000 * 300 / dpi; fix-word = units / 10pt * 2^20.
    double units = pixels * 1000.0 * 300.0 / dpi;
    return static_cast<int32_t>(std::lround(units / ten_point_units * (1 << 20)));
}

// Any negative escapement selects the default, which measures the first row only: a row of 5
// characters gives 8. Zero is a real value and is kept. at(0) throws if the default is needed for
// a glyph without rows.
int escapement_of(const ArtGlyph& glyph) {
    return glyph.escapement >= 0 ? glyph.escapement : static_cast<int>(glyph.rows.at(0).size()) + 3;
}

PkFile art_font(const std::vector<ArtGlyph>& glyphs, int scale) {
    PkFile file;
    for (const ArtGlyph& g : glyphs) {
        std::vector<std::string> rows;
        for (const std::string& row : g.rows) {
            std::string wide;
            for (char c : row) wide.append(static_cast<size_t>(scale), c);
            for (int k = 0; k < scale; ++k) rows.push_back(wide);
        }
        PkGlyph pk(g.code, rows);
        // The horizontal offset scales as a plain product, the vertical one does not: voff 4 at
        // scale 2 becomes 5 * 2 - 1 = 9. That puts the glyph's top row at 2 * vv - 9 - 1 = (vv -
        // 5) * 2, the row expected_page computes.
        pk.x_offset = g.hoff * scale;
        // voff names the row just above the reference point: scaled, its
        // block ends there too.
        pk.y_offset = (g.voff + 1) * scale - 1;
        pk.escapement = escapement_of(g) * scale;
        // Escapement and resolution carry the same factor, so the TFM width is equal at every
        // scale and one TFM can serve the font's PK files at several resolutions.
        pk.tfm_width = fix_width(pk.escapement, 300 * scale);
        file.glyphs.push_back(pk);
    }
    return file;
}

std::string expected_page(const std::vector<PlacedGlyph>& placed, int scale, int width, int height) {
    std::string pixels(static_cast<size_t>(width) * static_cast<size_t>(height), static_cast<char>(255));
    // The page is 11 inches tall as TeX sees it; Ghostscript's paper may be
    // taller, and the prologue hangs the page from its bottom edge.
    const long origin = 300L * scale;
    // At scale 1 a page of 3300 rows has its origin at row 300, and one of 3508 rows at row 508.
    const long origin_row = height - 10L * origin;
    for (const PlacedGlyph& p : placed) {
        const ArtGlyph& g = *p.glyph;
        for (size_t j = 0; j < g.rows.size(); ++j) {
            for (size_t i = 0; i < g.rows[j].size(); ++i) {
                if (g.rows[j][i] != '#') continue;
                for (int dy = 0; dy < scale; ++dy) {
                    for (int dx = 0; dx < scale; ++dx) {
                        long col = origin + (p.hh - g.hoff + static_cast<long>(i)) * scale + dx;
                        long row = origin_row + (p.vv - g.voff - 1 + static_cast<long>(j)) * scale + dy;
                        // Ink off the paper is dropped. Without the column test it would land in a
                        // neighbouring row of the flat buffer.
                        if (col < 0 || row < 0 || col >= width || row >= height) continue;
                        pixels[static_cast<size_t>(row * width + col)] = 0;
                    }
                }
            }
        }
    }
    return pixels;
}

// Sizes that differ give -1, so a check for zero differences fails on them too. The bytes pass
// through uint8_t because a signed char would read white, 255, as -1 and take it for black.
long differing_pixels(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return -1;
    long n = 0;
    for (size_t k = 0; k < a.size(); ++k)
        n += (static_cast<uint8_t>(a[k]) < 128) != (static_cast<uint8_t>(b[k]) < 128);
    return n;
}

long black_pixels(const std::string& pixels) {
    long n = 0;
    for (char c : pixels) n += static_cast<uint8_t>(c) < 128;
    return n;
}

BitmapWorkspace::BitmapWorkspace() {
    std::filesystem::create_directories(dir_.file("tfm"));
    std::filesystem::create_directories(dir_.file("config"));
    std::filesystem::create_directories(dir_.file("pk"));
    write_file(dir_.file("config/config.ps"), "");
    // Has to agree with the layout add_raw_pk writes, such as pk/dpi300/name.pk; a test that
    // changes pk_path must place its files to suit.
    pk_path = dir_.file("pk/dpi%d/%f.%p");
}

void BitmapWorkspace::write(const std::string& name, const std::string& bytes) const {
    std::filesystem::path p(dir_.file(name));
    std::filesystem::create_directories(p.parent_path());
    write_file(p.string(), bytes);
}

void BitmapWorkspace::add_tfm(const std::string& name, const PkFile& pk, const std::string& coding_scheme) {
    TfmSpec spec;
    spec.coding_scheme = coding_scheme;
    for (const PkGlyph& g : pk.glyphs) spec.chars.push_back({g.code, g.tfm_width});
    write("tfm/" + name + ".tfm", build_tfm(spec));
}

void BitmapWorkspace::add_pk(const std::string& name, const PkFile& pk, int dpi) {
    // The first PK file fixes the widths, and adding another resolution leaves the TFM alone. A
    // test that wants widths disagreeing with the PK file calls add_tfm itself.
    if (!std::filesystem::exists(dir_.file("tfm/" + name + ".tfm"))) add_tfm(name, pk);
    add_raw_pk(name, build_pk(pk), dpi);
}

void BitmapWorkspace::add_raw_pk(const std::string& name, const std::string& bytes, int dpi) {
    write("pk/dpi" + std::to_string(dpi) + "/" + name + ".pk", bytes);
}

void BitmapWorkspace::write_dvi(const std::string& name, const DviBuilder& dvi) const {
    const auto& b = dvi.bytes();
    write(name, std::string(b.begin(), b.end()));
}

void BitmapWorkspace::config(const std::string& text) const { write_file(dir_.file("config/config.ps"), text); }

BitmapRun BitmapWorkspace::run(const std::vector<std::string>& args, const std::string& input) const {
    write_file(dir_.file(".stdin"), input);
    std::vector<std::pair<std::string, std::string>> env = {
        {"HOME", path()},
        {"TEXCONFIG", dir_.file("config")},
        {"TEXFONTS", dir_.file("tfm")},
        {"TEXPKS", pk_path},
        {"QUORVHEADERS", std::string(QUORV_SOURCE_DIR) + "/prologues"},
    };
    // These come last because env applies its assignments in order, so an entry here overrides a
    // default of the same name.
    env.insert(env.end(), environment.begin(), environment.end());
    return run_quorv_binary(path(), env, args, dir_.file(".stdin"));
}

}  // namespace quorv::test
