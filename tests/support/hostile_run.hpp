// One run of the quorv binary on a hostile document, checked the way every
// such run must end: by itself, with status 0 or 1, no sanitizer report
// (leaks included), at most 64 MB, no file but the output it was given, and a
// document it began ending with the frame's closing lines, which Ghostscript
// finishes without an error when the case says it renders.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "support/bitmap_conversion.hpp"
#include "support/measured_run.hpp"
#include "support/pk_builder.hpp"

namespace quorv::test {

struct HostileArgs {
    std::vector<std::string> args;
};

struct HostileCase {
    const char* what;
    std::function<HostileArgs(BitmapWorkspace&)> setup;
    int status;
    const char* message;            // a text standard error must hold ("" for none)
    const char* output;             // the file the run may write ("" for none; "-" standard output)
    bool renders;                   // the document must render without a PostScript error
    std::function<void(BitmapWorkspace&, const MeasuredRun&)> check = nullptr;
    // Further files the run writes (the section files of -i), each a
    // document that must end and render as the output does.
    std::vector<std::string> also_written = {};
};

// The font "tst" of the hostile documents: 'a' and (unless not `with_b`)
// 'b', eight pixels square, at 300 dpi.
PkFile square_font(bool with_b = true);
// doc.dvi: one page with the specials `texts` an inch right and down from
// the origin, and the character 'a' of "tst" behind them.
void page_of_specials(BitmapWorkspace& ws, const std::vector<std::string>& texts);

// The environment of a hostile run in `ws`: its fonts, figures, headers and
// configuration, ASAN_OPTIONS passed on (leak check on by default), and a
// font generator that does nothing.
std::vector<std::string> hostile_environment(const BitmapWorkspace& ws);

// Runs the case in a fresh workspace and checks it.
void expect_sound_run(const HostileCase& c);

}  // namespace quorv::test
