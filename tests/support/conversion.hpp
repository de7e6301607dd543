// Whole conversions by the quorv binary: a DVI file and its TFM files are
// written into a fresh directory, the binary runs there with an environment
// of its own (fonts, headers and configuration from that directory and the
// source tree only), and the test reads what came out.
//
//   Conversion c;
//   c.write_tfm("cmr10", test_font());
//   c.write_dvi(dvi);                      // doc.dvi
//   ConversionResult r = c.run({"-q", "doc"});
//   // r.status, r.err, r.ps (doc.ps, or standard output when no file came)
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/capture.hpp"
#include "support/dvi_builder.hpp"
#include "support/tfm_builder.hpp"

namespace quorv::test {

// Runs the quorv binary in `dir` with `args`, with an environment made only
// of PATH, ASAN_OPTIONS and `env`, so that no user or system setting takes
// part; standard input comes from `stdin_path` (/dev/null when empty).
struct BinaryRun {
    int status = -1;   // exit status; -1 when the binary did not exit normally
    std::string out;   // standard output
    std::string err;   // standard error
};
BinaryRun run_quorv_binary(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& env,
                           const std::vector<std::string>& args, const std::string& stdin_path);

struct ConversionResult {
    int status = -1;   // exit status; -1 when the binary did not exit normally
    std::string err;   // standard error
    std::string out;   // standard output
    std::string ps;    // the document: doc.ps when it was written, else standard output
};

class Conversion {
public:
    Conversion();
    const std::string& dir() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }

    void write_dvi(const DviBuilder& dvi, const std::string& name = "doc.dvi");
    void write_dvi_bytes(const std::vector<uint8_t>& bytes, const std::string& name = "doc.dvi");
    void write_tfm(const std::string& font_name, const TfmSpec& spec);  // <name>.tfm
    void write(const std::string& name, const std::string& bytes);
    std::string read(const std::string& name) const { return read_file(file(name)); }

    // Extra environment for later runs (on top of the fixed one).
    void set_env(const std::string& name, const std::string& value) { env_.emplace_back(name, value); }

    // Runs the binary in the directory with `args`. `stdin_file`, when not
    // empty, is a file of the directory given as standard input (seekable);
    // otherwise standard input is /dev/null.
    ConversionResult run(const std::vector<std::string>& args, const std::string& stdin_file = "") const;

private:
    TempDir dir_;
    std::vector<std::pair<std::string, std::string>> env_;
};

// Scaled points (the DVI unit of TeX's num/den) per inch, rounded.
constexpr int32_t sp_per_inch = 4736287;

// The font "tst": letters a to z, `width` wide (a fix-word of its 10 point
// design size), so 3 points and 12.45 pixels at 300 dpi by default.
TfmSpec letters_font(int32_t width = 3 * fix_one / 10);

// A document whose pages carry the given first counters. Physical page i
// (from 1) holds a quarter-inch square rule with its lower left corner
// i half inches right of the origin and one inch below it, then a few
// characters of font 0 ("tst").
DviBuilder marked_pages(const std::vector<int32_t>& counters);
// The physical page numbers whose marks Ghostscript found on each page of
// `ps_file`, in order (0 for a page without one); fills `gs_output` with
// what Ghostscript printed and `ok` with whether it reported no error.
std::vector<int> rendered_marks(const std::string& ps_file, std::string* gs_output, bool* ok);

// Text helpers for assertions on documents.
size_t count_of(const std::string& text, const std::string& part);
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix);

}  // namespace quorv::test
