// Feeds bytes to the figure font scanner as an included figure: its DSC font
// comments, "(atend)" trailers, "%%VMusage" and "%*Font:" bitmap-font
// comments with their usage tables, then writes the definitions of the fonts
// it registered. Every input is scanned or ends the run with a message; no
// command is ever run (the figure is a file, never a backquoted name).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/search_paths.hpp"
#include "driver/run.hpp"
#include "dvi/dvi_state.hpp"
#include "dvi/sections.hpp"
#include "fonts/font_records.hpp"
#include "output/output_stream.hpp"
#include "resources/figure_fonts.hpp"

using namespace quorv;

namespace {

// A TFM file without characters: every font of a comment falls back to it.
const uint8_t empty_tfm[48] = {
    0, 12, 0, 2, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // lf lh bc ec nw nh nd ni nl nk ne np
    0, 0, 0, 0, 0, 0xA0, 0, 0,                                                // checksum, design size 10pt
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                           // width, height, depth, italic 0
};

struct Scratch {
    std::string dir;
    std::string figure;
    std::FILE* sink = nullptr;
};

// One directory, the current one (missing fonts are logged there), with
// cmr10.tfm; the figure is rewritten for each input.
const Scratch& scratch() {
    static Scratch s = [] {
        Scratch made;
        char pattern[] = "/tmp/quorv-fuzz-figure-fonts-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        made.dir = std::string(pattern) + "/";
        made.figure = made.dir + "fig.eps";
        std::FILE* tfm = std::fopen((made.dir + "cmr10.tfm").c_str(), "wb");
        if (tfm == nullptr) std::abort();
        std::fwrite(empty_tfm, 1, sizeof empty_tfm, tfm);
        std::fclose(tfm);
        if (chdir(made.dir.c_str()) != 0) std::abort();
        made.sink = std::fopen("/dev/null", "w");
        if (made.sink == nullptr) std::abort();
        return made;
    }();
    static bool cleanup = [] {
        std::atexit([] {
            std::remove(s.figure.c_str());
            std::remove((s.dir + "cmr10.tfm").c_str());
            std::remove((s.dir + "missfont.log").c_str());
            rmdir(s.dir.c_str());
        });
        return true;
    }();
    (void)cleanup;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Scratch& s = scratch();
    std::FILE* figure = std::fopen(s.figure.c_str(), "wb");
    if (figure == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, figure);
    std::fclose(figure);

    // A run keeps its font records and strings to its end; here every input
    // is a run of its own, so the last one's are given back first.
    for (FontDescriptor* f = fonts.font_list; f != nullptr;) {
        FontDescriptor* next = f->next;
        std::free(f);
        f = next;
    }
    fonts.font_list = nullptr;
    std::free(pool_start);
    pool_start = nullptr;
    reset_run_state();
    diag = s.sink;
    settings.quiet = true;
    settings.secure = true;
    settings.no_font_generation = true;
    debug_flags = D_FONTS;
    paths.fig.dirs = {s.dir.c_str()};
    paths.tfm.dirs = {s.dir.c_str()};
    paths.pkpath = "";
    dvi_state.fix_factor = 1.0 / 16;
    dvi_state.size_tolerance = 66;
    dvi_state.pixel_factor = 300 / 72.27 / 65536;
    section_state.fontmem = 150000;
    attach_output(s.sink);
    try {
        scan_figure_fonts("fig.eps");
        for (FontDescriptor* f = fonts.font_list; f != nullptr; f = f->next) {
            f->ps_flags = 1;
            f->section_number = 1;
        }
        write_included_fonts();
    } catch (const RunEnded&) {
    }
    debug_flags = 0;
    paths.fig.dirs.clear();
    paths.tfm.dirs.clear();
    return 0;
}
