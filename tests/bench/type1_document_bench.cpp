// A 300-page document converted twice: once with its four fonts as PK
// bitmaps at 600 dpi, once with the same TeX fonts printed as Type 1 fonts
// named by a font map (partial download, the default). The two runs share
// the DVI file and the TFM files; only the font map decides. Counters:
// pages/s of in-process runs, and the fonts each document carries. The
// Type 1 run should reach at least half the pages/s of the bitmap run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "driver/run.hpp"
#include "dvi/sections.hpp"
#include "support/capture.hpp"
#include "support/dvi_builder.hpp"
#include "support/pk_builder.hpp"
#include "support/tfm_builder.hpp"
#include "support/type1_builder.hpp"

namespace {

using namespace quorv;
using namespace quorv::test;

constexpr int pages = 300;
constexpr int dpi = 600;
// Entry k here and entry k of font_points describe the same font, so the two arrays must keep the
// same length and order.
const char* const font_names[] = {"qdrm10", "qdit10", "qdbx10", "qdrm7"};
const int font_points[] = {10, 10, 10, 7};

// A glyph of a text font: a box with a bar, its size from the code.
PkGlyph bitmap_glyph(int code, double scale) {
    // For code 97 at scale 1 the box is 22 + 7 = 29 wide and 30 + 13 = 43 high. At scale 0.7,
    // truncation gives 20 by 30.
    int width = static_cast<int>((22 + code % 15) * scale);
    int height = static_cast<int>((30 + code % 14) * scale);
    std::vector<std::string> rows(static_cast<size_t>(height), std::string(static_cast<size_t>(width), '.'));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (x < 4 || x >= width - 4 || y < 4 || y >= height - 4 || y == height / 2)
                rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
    PkGlyph g(code, rows);
    g.y_offset = height - 8;
    // The advance is two pixels more than the box, and the TFM width is derived from it later.
    g.escapement = width + 2;
    return g;
}

// The same glyph as a Type 1 program: a contour of curves with calls of
// subroutines and hint replacement, as real text fonts have.
CharString outline_glyph(std::mt19937& random, int width) {
    // Operator 13 sets the side bearing and the width, here in thousandths of the design size.
    CharString c;
    c.n(20).n(width).op(13);
    // Hint replacement: the subroutine number goes through other-subroutine 3, is popped back and
    // then called. Numbers run from 4 to 43, so the font must have 44 subroutines.
    c.n(static_cast<int32_t>(4 + random() % 40)).n(1).n(3).esc(16).esc(17).op(10);
    c.n(50).n(0).op(21);
    for (int i = 0; i < 24; ++i) {
        // Each curve takes six relative coordinates from -100 to 99. Of the 24 curves, those at i
        // = 7, 15 and 23 are followed by a direct subroutine call.
        for (int k = 0; k < 6; ++k) c.n(static_cast<int32_t>(random() % 200) - 100);
        c.op(8);
        if (i % 8 == 7) c.n(static_cast<int32_t>(4 + random() % 40)).op(10);
    }
    c.op(9).op(14);
    return c;
}

// The three strings are paths inside `dir`, so they are of use only as long as that directory
// exists.
struct Fixture {
    TempDir dir;
    std::string dvi, pk_config, type1_config;
};

// Both benchmarks share this one set of files. It is built on the first call, before a timed loop
// starts, so making the fonts does not count in pages/s.
const Fixture& fixture() {
    static Fixture f = [] {
        Fixture made;
        const std::string d = made.dir.path() + "/";
        // The two directories differ only in the font map: pkconf stays empty, and t1conf gets
        // psfonts.map below. Adding anything else to one of them would blur the comparison.
        std::filesystem::create_directories(d + "pkconf");
        std::filesystem::create_directories(d + "t1conf");
        made.pk_config = d + "pkconf";
        made.type1_config = d + "t1conf";
        std::string map;
        std::vector<int32_t> widths[4];
        for (int k = 0; k < 4; ++k) {
            std::mt19937 random(30 + k);
            TfmSpec tfm;
            tfm.checksum = 0;
            tfm.design_size = font_points[k] * fix_one;
            PkFile pk;
            pk.checksum = 0;
            pk.design_size = font_points[k] << 20;
            // Pixels per point, scaled by 65536: 600 / 72.27 is about 8.3022, which gives 544093.
            pk.hppp = pk.vppp = static_cast<int32_t>(std::lround(dpi / 72.27 * 65536));
            Type1FontSpec t1;
            t1.font_name = std::string("QDoc") + font_names[k];
            // The first four subroutines only return, since Type 1 fonts give those numbers fixed
            // roles. The other forty draw four short lines each and are the ones glyphs call
            // directly.
            for (int i = 0; i < 44; ++i) {
                CharString s;
                if (i >= 4)
                    for (int m = 0; m < 4; ++m) s.n(static_cast<int32_t>(random() % 100)).n(5).op(5);
                s.op(11);
                t1.subrs.push_back(s);
            }
            widths[k].assign(128, 0);
            for (int code = 33; code < 127; ++code) {
                PkGlyph g = bitmap_glyph(code, font_points[k] / 10.0);
                // The design size in pixels turns the bitmap's advance into a TFM width. For code
                // 97 at 10 points, 31 / 83.02 is about 0.3734, stored as 391533.
                double design_pixels = font_points[k] * dpi / 72.27;
                g.tfm_width = static_cast<int32_t>(std::lround(g.escapement / design_pixels * fix_one));
                tfm.chars.push_back({code, g.tfm_width, fix_one / 2, fix_one / 10});
                // The width in scaled points, which the page loop needs to fill its lines. The
                // product 391533 * 655360 does not fit in 32 bits, hence the wider type; shifted,
                // it gives 244708, about 3.73 points.
                widths[k][static_cast<size_t>(code)] =
                    static_cast<int32_t>((static_cast<int64_t>(g.tfm_width) * (font_points[k] << 16)) >> 20);
                pk.glyphs.push_back(g);
                std::string name = "g" + std::to_string(code);
                t1.encoding.push_back({code, name});
                // The same width in thousandths, 373 for code 97, so both forms of the font
                // advance alike. The product stays within 32 bits only for widths up to about
                // twice the design size.
                t1.glyphs.push_back({name, outline_glyph(random, g.tfm_width * 1000 / fix_one)});
            }
            // A font of real size has many glyphs the document never uses.
            for (int i = 0; i < 600; ++i) t1.glyphs.push_back({"u" + std::to_string(i), outline_glyph(random, 500)});
            tfm.params = {0, fix_one / 3, fix_one / 6, fix_one / 9, fix_one / 2, fix_one, 0};
            write_file(d + font_names[k] + ".tfm", build_tfm(tfm));
            // A name such as qdrm10.600pk has to fit the TEXPKS pattern set in convert.
            write_file(d + font_names[k] + "." + std::to_string(dpi) + "pk", build_pk(pk));
            write_file(d + font_names[k] + ".pfb", build_pfb(t1));
            map += std::string(font_names[k]) + " " + t1.font_name + " <" + font_names[k] + ".pfb\n";
        }
        write_file(made.type1_config + "/psfonts.map", map);

        // Pages of 48 lines of words, a font change now and then.
        const int32_t point = 65536;
        std::mt19937 random(11);
        DviBuilder dvi;
        dvi.preamble(" Type 1 and PK document");
        // DVI font numbers are 10 to 13, so every font change adds 10 to the index. The two equal
        // sizes mean that the fonts are used unmagnified.
        for (int k = 0; k < 4; ++k) dvi.font_def(k + 10, font_names[k], font_points[k] << 16, font_points[k] << 16);
        for (int page = 1; page <= pages; ++page) {
            dvi.page(page).down(50 * point);
            for (int line = 0; line < 48; ++line) {
                // The move down comes before the push, so the pop returns to the left margin but
                // stays on this line. The last line lies 50 + 48 * 12 = 626 points down.
                dvi.down(12 * point).push();
                int current = line % 7 == 3 ? 1 : 0;
                dvi.font(current + 10);
                // `h` follows the moves written to the DVI file. It is tested only between words,
                // so a line may run past 420 points by part of a word and its space.
                for (int32_t h = 0; h < 420 * point;) {
                    std::string word;
                    for (int i = 2 + static_cast<int>(random() % 8); i > 0; --i) {
                        int code = 'a' + static_cast<int>(random() % 26);
                        word += static_cast<char>(code);
                        h += widths[current][static_cast<size_t>(code)];
                    }
                    dvi.chars(word).right(3 * point);
                    h += 3 * point;
                    if (random() % 17 == 0) {
                        // The draw may pick the font already in use. `current` must change
                        // together with the DVI font, or the widths added to `h` would belong to
                        // another font.
                        current = static_cast<int>(random() % 4);
                        dvi.font(current + 10);
                    }
                }
                dvi.pop();
            }
            dvi.eop();
        }
        dvi.postamble();
        made.dvi = d + "doc.dvi";
        write_file(made.dvi, std::string(dvi.bytes().begin(), dvi.bytes().end()));
        return made;
    }();
    return f;
}

// Counts matches that do not overlap, because the search goes on after the end of each one.
size_t count_in(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Runs the converter in this process, so its settings go into this process's own environment.
// `config` is the only one that differs between the two benchmarks, and each call sets them all
// again.
void convert(benchmark::State& state, const std::string& config) {
    const Fixture& f = fixture();
    const std::string d = f.dir.path();
    setenv("TEXFONTS", d.c_str(), 1);
    setenv("TEXPKS", (d + "/%f.%d%p").c_str(), 1);
    setenv("TEXCONFIG", config.c_str(), 1);
    setenv("QUORVHEADERS", (QUORV_SOURCE_DIR "/prologues;" + d).c_str(), 1);
    unsetenv("PRINTER");
    static std::FILE* sink = std::fopen("/dev/null", "w");
    const std::string output = d + "/doc.ps";
    std::vector<std::string> args = {"quorv", "-q", "-D", std::to_string(dpi), "-o", output, f.dvi};
    long done = 0;
    for (auto _ : state) {
        // The converter gets writable pointers into a fresh copy, so a change it makes to its
        // arguments cannot reach the next iteration. The copy is complete before its addresses are
        // taken.
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Converter state is global and outlives a run, so every iteration has to start from a
        // reset.
        reset_run_state();
        diag = sink;
        int status = 0;
        // A run ends either by returning or by throwing RunEnded. Both count as success when the
        // status is 0.
        try {
            run_converter(static_cast<int>(copy.size()), argv.data());
        } catch (const RunEnded& ended) {
            status = ended.status;
        }
        if (status != 0) {
            state.SkipWithError("the conversion failed");
            return;
        }
        done += section_state.total_pages;
    }
    diag = stderr;
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
    // The fonts each document carries: bitmap fonts, or Type 1 programs.
    const std::string document = read_file(output);
    state.counters["pk_fonts"] = static_cast<double>(count_in(document, "%QUORVBitmapFont: "));
    state.counters["type1_fonts"] = static_cast<double>(count_in(document, "%%BeginFont: "));
}

void BM_DocumentInPkFonts(benchmark::State& state) { convert(state, fixture().pk_config); }
void BM_DocumentInType1Fonts(benchmark::State& state) { convert(state, fixture().type1_config); }
BENCHMARK(BM_DocumentInPkFonts)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DocumentInType1Fonts)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
