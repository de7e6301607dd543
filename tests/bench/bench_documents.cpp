/*
 * Builds the fonts, the optional figure and the DVI file of a synthetic document, with the
 * environment under which they are found. The font writers run first and fill a table of character
 * widths in DVI units; the page loop then adds those widths up to decide where a line ends. Font
 * tables, widths and DVI font numbers are tied together by one index, 0 to 3. The random
 * generators have fixed seeds, so a plan repeats its choices, and an added draw changes those
 * after it.
 */
#include "bench/bench_documents.hpp"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/dvi_builder.hpp"
#include "support/pk_builder.hpp"
#include "support/tfm_builder.hpp"
#include "support/type1_builder.hpp"

namespace quorv::bench {

namespace {

using namespace quorv::test;

struct FontPlan {
    const char* name;
    int points;   // design size, used at that size
};
const FontPlan bitmap_fonts[] = {{"qbrm10", 10}, {"qbit10", 10}, {"qbbx10", 10}, {"qbrm7", 7}};
const FontPlan type1_fonts[] = {{"qbtr10", 10}, {"qbti10", 10}, {"qbtb10", 10}, {"qbtr7", 7}};
// Parallel to type1_fonts: the entry of the same index is the PostScript name put on its map line.
const char* const type1_names[] = {"QBenchRoman", "QBenchItalic", "QBenchBold", "QBenchSmall"};
constexpr int first_code = 33, last_code = 126;

void write_bytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A glyph of real-looking shape: a ring with a stem or a bar, its size and
// strokes varying with the code, so that runs and repeated rows occur as in
// a text font.
PkGlyph make_glyph(int code, double scale, std::mt19937& random) {
    int width = static_cast<int>((22 + random() % 15) * scale);   // 22..36 at 10pt
    int height = static_cast<int>((30 + random() % 14) * scale);  // 30..43
    int stroke = static_cast<int>((3 + code % 4) * scale + 0.5);
    std::vector<std::string> rows(static_cast<size_t>(height), std::string(static_cast<size_t>(width), '.'));
    double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    double rx = width / 2.0 - 1, ry = height / 2.0 - 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double dx = (x - cx) / rx, dy = (y - cy) / ry;
            double r = std::sqrt(dx * dx + dy * dy);
            // r is 1 on the outer ellipse. Dividing by the shorter radius makes the ring `stroke`
            // pixels thick there and thicker the other way: radii 14 and 19 with stroke 4 give 4
            // and about 5.4 pixels.
            bool ring = r <= 1.0 && r >= 1.0 - stroke / std::min(rx, ry);
            // Codes divisible by 3 get a stem, those with remainder 1 a bar, the rest the bare
            // ring.
            bool stem = (code % 3 == 0) && x >= width - stroke - 1 && x < width - 1;
            bool bar = (code % 3 == 1) && y >= height / 2 - 1 && y < height / 2 - 1 + stroke / 2 + 1;
            if (ring || stem || bar) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
        }
    }
    PkGlyph glyph(code, rows);
    glyph.x_offset = 1;
    glyph.y_offset = height - 8;  // a little descent
    glyph.escapement = width + 2;
    return glyph;
}

// The TFM width (fix-word of the design size) of a glyph `escapement`
// pixels wide.
int32_t tfm_width_of(int escapement, int points) {
    // There are 72.27 TeX points to the inch: 10 points at 600 dpi are about 83.02 pixels, so an
    // escapement of 32 becomes about 0.385.
    double design_pixels = points * bench_dpi / 72.27;
    return static_cast<int32_t>(std::lround(escapement / design_pixels * fix_one));
}

// DVI units (scaled points) of a fix-word width at `points`.
int32_t dvi_width(int32_t fix_width, int points) {
    // The product needs 64 bits: 524288 (half the design size) times 655360 (10 points) exceeds 32
    // bits before the shift brings it to 327680, or 5 points.
    return static_cast<int32_t>((static_cast<int64_t>(fix_width) * (points << 16)) >> 20);
}

using Widths = std::vector<int32_t>;   // DVI units per character code

TfmSpec text_metrics(uint32_t checksum, int points) {
    TfmSpec tfm;
    tfm.checksum = checksum;
    tfm.design_size = points * fix_one;
    tfm.params = {0, fix_one / 3, fix_one / 6, fix_one / 9, fix_one / 2, fix_one, 0};
    return tfm;
}

// Draws each glyph first and derives its widths from the drawing: pixels to TFM width, then TFM
// width to DVI units, so the three agree but for rounding.
void write_bitmap_fonts(const std::string& dir, Widths (&widths)[4]) {
    for (int k = 0; k < 4; ++k) {
        std::mt19937 random(100 + k);
        const FontPlan& plan = bitmap_fonts[k];
        // The same checksum goes into the TFM file, the PK file and the DVI font definition; a
        // driver that compares them would otherwise report a mismatch.
        TfmSpec tfm = text_metrics(0x51000000u + static_cast<uint32_t>(k), plan.points);
        PkFile pk;
        pk.checksum = tfm.checksum;
        pk.design_size = plan.points << 20;
        pk.hppp = pk.vppp = static_cast<int32_t>(std::lround(bench_dpi / 72.27 * 65536));
        widths[k].assign(128, 0);
        for (int code = first_code; code <= last_code; ++code) {
            PkGlyph glyph = make_glyph(code, plan.points / 10.0, random);
            glyph.tfm_width = tfm_width_of(glyph.escapement, plan.points);
            tfm.chars.push_back({code, glyph.tfm_width, fix_one / 2, fix_one / 10});
            widths[k][static_cast<size_t>(code)] = dvi_width(glyph.tfm_width, plan.points);
            pk.glyphs.push_back(glyph);
        }
        write_bytes(dir + "/tfm/" + plan.name + ".tfm", build_tfm(tfm));
        // The name must fit the TEXPKS pattern set for the run, as qbrm10.600pk does.
        write_bytes(dir + "/pk/" + plan.name + "." + std::to_string(bench_dpi) + "pk", build_pk(pk));
    }
}

// A glyph program of real-looking size: hints, a contour of curves and
// subroutine calls.
CharString outline(std::mt19937& random, int width, int segments) {
    // Type 1 charstring commands are given by number: 13 is hsbw, 21 rmoveto, 10 callsubr, 9
    // closepath, 14 endchar.
    CharString c;
    c.n(static_cast<int32_t>(random() % 60)).n(width).op(13);
    c.n(static_cast<int32_t>(random() % 300)).n(static_cast<int32_t>(random() % 300)).op(21);
    for (int i = 0; i < segments; ++i) {
        for (int k = 0; k < 6; ++k) c.n(static_cast<int32_t>(random() % 400) - 200);
        c.op(8);  // rrcurveto
        // Every fifth curve is followed by a call of subroutine 4 to 23, so the font must have at
        // least 24; 19 curves make three calls.
        if (i % 5 == 4) c.n(static_cast<int32_t>(4 + random() % 20)).op(10);
    }
    c.op(9).op(14);
    return c;
}

void write_type1_fonts(const std::string& dir, Widths (&widths)[4]) {
    std::string map;
    for (int k = 0; k < 4; ++k) {
        std::mt19937 random(200 + k);
        const FontPlan& plan = type1_fonts[k];
        TfmSpec tfm = text_metrics(0, plan.points);
        Type1FontSpec spec;
        spec.font_name = type1_names[k];
        spec.subrs.clear();
        for (int s = 0; s < 24; ++s) spec.subrs.push_back(CharString::subr_return());
        widths[k].assign(128, 0);
        for (int code = first_code; code <= last_code; ++code) {
            int width = 300 + static_cast<int>(random() % 450);   // per thousand of the size
            std::string name = std::to_string(code).insert(0, 1, 'g');
            spec.glyphs.push_back({name, outline(random, width, 8 + static_cast<int>(random() % 12))});
            spec.encoding.push_back({code, name});
            // The DVI width comes from this rounded value rather than from `width`, so it matches
            // the TFM file: with fix_one at 1048576, a width of 500 gives 1048 * 500 = 524000.
            int32_t fix = fix_one / 1000 * width;
            tfm.chars.push_back({code, fix, fix_one * 7 / 10, fix_one / 10});
            widths[k][static_cast<size_t>(code)] = dvi_width(fix, plan.points);
        }
        std::string file = std::string(plan.name) + ".pfb";
        write_bytes(dir + "/type1/" + file, build_pfb(spec));
        write_bytes(dir + "/tfm/" + plan.name + ".tfm", build_tfm(tfm));
        map += std::string(plan.name) + " " + type1_names[k] + " <" + file + "\n";
    }
    write_bytes(dir + "/config/psfonts.map", map);
}

// A figure of the size of a small drawing: a box, a grid of strokes and a
// label.
std::string figure_text() {
    std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 72\n%%EndComments\n";
    eps += "newpath 0 0 moveto 144 0 rlineto 0 72 rlineto -144 0 rlineto closepath stroke\n";
    // The strokes stand at 6 to 138 and are at most 18 + 49 = 67 high, inside the 144 by 72 box.
    for (int i = 1; i < 24; ++i)
        eps += std::to_string(i * 6) + " 0 moveto 0 " + std::to_string(18 + (i * 7) % 50) + " rlineto stroke\n";
    return eps + "%%EOF\n";
}

}  // namespace

BenchDocument write_bench_document(const DocumentPlan& plan, const std::string& dir) {
    BenchDocument doc;
    doc.dir = dir;
    doc.dvi = dir + "/long.dvi";
    doc.pages = plan.pages;
    Widths widths[4];
    const bool type1 = plan.fonts == DocumentFonts::type1;
    const FontPlan* font_plan = type1 ? type1_fonts : bitmap_fonts;
    if (type1) write_type1_fonts(dir, widths);
    else write_bitmap_fonts(dir, widths);
    // The bitmap writer makes no config directory, though TEXCONFIG names it for both kinds of
    // font.
    std::filesystem::create_directories(dir + "/config");
    if (plan.specials) write_bytes(dir + "/fig.eps", figure_text());

    // Font numbers as TeX gives them (not 0..3); word spaces by w and x,
    // lines by down and y, z; a rule under the running head, a few rules in
    // the text.
    const int32_t point = 65536;
    const int32_t numbers[] = {7, 12, 20, 33};
    std::mt19937 random(7);
    DviBuilder dvi;
    dvi.preamble(" synthetic long document");
    for (int k = 0; k < 4; ++k)
        dvi.font_def(numbers[k], font_plan[k].name, font_plan[k].points << 16, font_plan[k].points << 16,
                     type1 ? 0 : 0x51000000u + static_cast<uint32_t>(k));
    auto special = [&](const std::string& text) {
        dvi.special(text);
        ++doc.specials;
    };
    for (int page = 1; page <= plan.pages; ++page) {
        dvi.page(page);
        dvi.push().down(30 * point).right(20 * point).font(numbers[2]).chars("Running head of the page");
        doc.characters += 24;
        dvi.pop().push().down(33 * point).put_rule(point / 2 + 1, 400 * point).pop();
        dvi.down(50 * point);
        for (int line = 0; line < 48; ++line) {
            if (line == 0) dvi.y(12 * point);
            else if (line % 10 == 5) dvi.z(14 * point);
            else if (line % 2) dvi.y0();
            else dvi.z0();
            dvi.push();
            const bool colored = plan.specials && line % 6 == 2;
            if (colored) special(line % 12 == 2 ? "color push rgb 0.8 0.1 0.1" : "color push Blue");
            int32_t h = 0;
            int current = line % 7 == 3 ? 1 : 0;
            // Push and pop do not save the font, so it is chosen again for each line.
            dvi.font(numbers[current]);
            // w is lost at the pop, so the first space of each line must set it before w0 can
            // repeat it.
            bool first_space = true;
            while (h < 420 * point) {
                int length = 2 + static_cast<int>(random() % 8);
                std::string word;
                for (int i = 0; i < length; ++i) {
                    int code = 'a' + static_cast<int>(random() % 26);
                    if (i == 0 && random() % 9 == 0) code = 'A' + static_cast<int>(random() % 26);
                    word += static_cast<char>(code);
                    h += widths[current][static_cast<size_t>(code)];
                }
                dvi.chars(word);
                doc.characters += length;
                if (random() % 11 == 0) {  // a kern inside a word
                    dvi.right(-point / 3);
                    h -= point / 3;
                }
                int32_t space = 3 * point + static_cast<int32_t>(random() % 3) * point / 4;
                if (first_space) {
                    dvi.w(space);
                    first_space = false;
                } else if (random() % 4 == 0) {
                    dvi.x(space + point / 2);
                } else {
                    dvi.w0();
                }
                // h counts the drawn space in all three cases, while w0 repeats the line's first
                // one and x adds half a point; h steers the line length and is not the exact
                // position.
                h += space;
                if (random() % 17 == 0) {   // a change of font for a word or two
                    int next = static_cast<int>(random() % 4);
                    if (next != current) {
                        // Also selects the widths added to h, so it must change together with the
                        // DVI font.
                        current = next;
                        dvi.font(numbers[current]);
                    }
                }
            }
            if (colored) special("color pop");
            dvi.pop();
            if (line % 16 == 15) dvi.push().set_rule(point * 2 / 5, 100 * point).pop();
            if (plan.specials && line == 20) {
                dvi.push().right(300 * point);
                // rwi is in tenths of a PostScript point, so the 144 point box is shown 100 points
                // wide.
                special("psfile=fig.eps llx=0 lly=0 urx=144 ury=72 rwi=1000");
                dvi.pop();
            }
        }
        dvi.push().down(40 * point).right(200 * point).font(numbers[0]);
        std::string number = std::to_string(page);
        dvi.chars(number).pop();
        doc.characters += static_cast<long>(number.size());
        dvi.eop();
    }
    dvi.postamble();
    write_bytes(doc.dvi, std::string(dvi.bytes().begin(), dvi.bytes().end()));

    // TEXPKS expands to the font name, the resolution and pk. The .pfb files are found through the
    // header path, which is why it ends with the type1 directory.
    doc.environment = {
        {"HOME", dir},
        {"TEXCONFIG", dir + "/config"},
        {"TEXFONTS", dir + "/tfm"},
        {"TEXPKS", dir + "/pk/%f.%d%p"},
        {"VFFONTS", dir},
        {"TEXINPUTS", dir},
        {"TEXPICTS", dir},
        {"QUORVHEADERS", std::string(QUORV_SOURCE_DIR) + "/prologues;" + dir + "/type1"},
    };
    return doc;
}

}  // namespace quorv::bench
