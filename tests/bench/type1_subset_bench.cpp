// Partial download of a large Type 1 font for a handful of glyphs: a
// synthetic font of about 400 KB (1200 glyph programs, 600 subroutines),
// in PFB and in PFA form, reduced to eight letters and written to
// /dev/null. Each iteration is one section: the base vector is loaded too.
//
// When lmodern is installed, BM_Type1SubsetLatinModern does the same for
// lmr10.pfb.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "config/search_paths.hpp"
#include "driver/run.hpp"
#include "support/capture.hpp"
#include "support/type1_builder.hpp"
#include "type1/t1part.hpp"

namespace {

using namespace quorv;
using namespace quorv::test;

// A glyph program of real-looking size: a contour of `segments` curves with
// hint replacement and subroutine calls.
CharString outline(std::mt19937& random, int segments, int subrs) {
    // `subrs` is the number of subroutines after the first four. With 596, calls go to numbers 4
    // to 599, so the caller must pass its total less four.
    CharString c;
    c.n(static_cast<int32_t>(random() % 60)).n(400 + static_cast<int32_t>(random() % 400)).op(13);
    c.n(static_cast<int32_t>(4 + random() % subrs)).n(1).n(3).esc(16).esc(17).op(10);
    c.n(static_cast<int32_t>(random() % 300)).n(static_cast<int32_t>(random() % 300)).op(21);
    for (int i = 0; i < segments; ++i) {
        for (int k = 0; k < 6; ++k) c.n(static_cast<int32_t>(random() % 400) - 200);
        c.op(8);  // rrcurveto
        // Both 28 and 30 segments give three direct calls, after curves 8, 16 and 24, besides the
        // one for hint replacement.
        if (i % 8 == 7) c.n(static_cast<int32_t>(4 + random() % subrs)).op(10);
    }
    c.op(9).op(14);
    return c;
}

// The constructor writes the same font in both forms into `dir`, so the PFB and PFA runs differ
// only in the file format. `sink` is shared by all the benchmarks here.
struct Fixture {
    TempDir dir;
    size_t pfb_size = 0, pfa_size = 0;
    std::FILE* sink = nullptr;

    Fixture() {
        std::mt19937 random(7);
        Type1FontSpec spec;
        spec.font_name = "QBenchLarge";
        constexpr int subr_count = 600;
        for (int i = 0; i < subr_count; ++i) {
            // Glyphs never call these four directly, which is why the callable count handed to
            // outline() is subr_count - 4.
            if (i < 4) {
                spec.subrs.push_back(CharString::subr_return());
                continue;
            }
            CharString s;
            for (int k = 0; k < 4; ++k) s.n(static_cast<int32_t>(random() % 100)).n(static_cast<int32_t>(random() % 100)).op(5);
            s.op(11);
            spec.subrs.push_back(s);
        }
        // Each letter's glyph is named by the letter itself, so the codes marked in subset_loop
        // have glyphs of those names to select.
        for (int c = 'A'; c <= 'Z'; ++c) spec.glyphs.push_back({std::string(1, static_cast<char>(c)), outline(random, 30, subr_count - 4)});
        for (int c = 'a'; c <= 'z'; ++c) spec.glyphs.push_back({std::string(1, static_cast<char>(c)), outline(random, 30, subr_count - 4)});
        // The loop stops on the total, not on i: after 52 letters it adds 1148 fillers, uni10000
        // to uni11147, which the sample word never uses.
        for (int i = 0; spec.glyphs.size() < 1200; ++i)
            spec.glyphs.push_back({"uni" + std::to_string(10000 + i), outline(random, 28, subr_count - 4)});
        std::string pfb = build_pfb(spec);
        std::string pfa = build_pfa(spec);
        pfb_size = pfb.size();
        pfa_size = pfa.size();
        write_file(dir.file("large.pfb"), pfb);
        write_file(dir.file("large.pfa"), pfa);
        sink = std::fopen("/dev/null", "w");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Must be paired with the closing of `diag` at the end of subset_loop. The reset comes first, so
// that the stream and search path set here are the ones in force.
void prepare(const std::string& dir) {
    reset_run_state();
    diag = std::fopen("/dev/null", "w");
    // The font's directory is listed ahead of the prologues, and both entries end in a slash.
    paths.header.dirs = {pool_string((dir + "/").c_str()), QUORV_SOURCE_DIR "/prologues/"};
}

// Times the marking of used codes together with the download, since a section starts with no codes
// marked. The reset in prepare() runs once, outside the timing.
void subset_loop(benchmark::State& state, const std::string& dir, const char* file, std::FILE* sink) {
    prepare(dir);
    const char word[] = "Hamburgefonts";
    for (auto _ : state) {
        for (uint8_t& c : used_codes) c = 0;
        // The cast keeps the index from going negative where char is signed. The word has thirteen
        // different letters, so thirteen codes are marked.
        for (const char* p = word; *p; ++p) used_codes[static_cast<uint8_t>(*p)] = 1;
        // Every download lies between a begin and an end, so each iteration does the work of a
        // whole section again.
        t1part_begin_section();
        int result = download_font_subset(sink, file, nullptr);
        t1part_end_section();
        // Only 1 counts as success; any other result marks the benchmark as failed.
        if (result != 1) state.SkipWithError("download failed");
        benchmark::DoNotOptimize(result);
    }
    std::fclose(diag);
    // The stream opened in prepare() is closed by now, so later messages need a valid one.
    diag = stderr;
}

void BM_Type1SubsetPfb(benchmark::State& state) {
    Fixture& f = fixture();
    subset_loop(state, f.dir.path(), "large.pfb", f.sink);
    // The size of the whole font file, not of the subset written.
    state.counters["font_KB"] = static_cast<double>(f.pfb_size) / 1024;
}
BENCHMARK(BM_Type1SubsetPfb)->Unit(benchmark::kMillisecond);

void BM_Type1SubsetPfa(benchmark::State& state) {
    Fixture& f = fixture();
    subset_loop(state, f.dir.path(), "large.pfa", f.sink);
    state.counters["font_KB"] = static_cast<double>(f.pfa_size) / 1024;
}
BENCHMARK(BM_Type1SubsetPfa)->Unit(benchmark::kMillisecond);

void BM_Type1SubsetLatinModern(benchmark::State& state) {
    const std::string dir = "/usr/share/texmf/fonts/type1/public/lm";
    // An empty result is taken to mean that the font is absent, and the check comes before any
    // setup.
    if (read_file(dir + "/lmr10.pfb").empty()) {
        state.SkipWithError("lmodern is not installed");
        return;
    }
    // Only the sink is needed from the fixture, but asking for it also builds the synthetic font
    // if no other benchmark has done so.
    subset_loop(state, dir, "lmr10.pfb", fixture().sink);
}
BENCHMARK(BM_Type1SubsetLatinModern)->Unit(benchmark::kMillisecond);

}  // namespace
