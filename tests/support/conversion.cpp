#include "support/conversion.hpp"

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/ghostscript.hpp"

namespace quorv::test {

// Counts matches that do not overlap: "aa" occurs once in "aaa". The part must not be empty, or
// the search would never advance.
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

TfmSpec letters_font(int32_t width) {
    TfmSpec spec;
    for (int c = 'a'; c <= 'z'; ++c) spec.chars.push_back({c, width, 7 * fix_one / 10});
    // In TFM order: slant, space, stretch, shrink, x-height, quad and extra space. fix_one stands
    // for the whole design size, so the quad is 10 points and the x-height 5.
    spec.params = {0, fix_one / 3, fix_one / 6, fix_one / 9, fix_one / 2, fix_one, fix_one / 9};
    return spec;
}

DviBuilder marked_pages(const std::vector<int32_t>& counters) {
    DviBuilder dvi;
    dvi.preamble().font_def(0, "tst");
    for (size_t i = 0; i < counters.size(); ++i) {
        // The product is formed in 32 bits before it is halved, which limits a document to 453
        // pages. Spacing and rule size must stay in step with the constants in rendered_marks.
        dvi.page(counters[i]).push().down(sp_per_inch).right(static_cast<int32_t>(i + 1) * sp_per_inch / 2);
        dvi.put_rule(sp_per_inch / 4, sp_per_inch / 4).font(0).chars("page").pop().eop();
    }
    dvi.postamble();
    return dvi;
}

std::vector<int> rendered_marks(const std::string& ps_file, std::string* gs_output, bool* ok) {
    GhostscriptResult r = gs_bbox(ps_file);
    if (gs_output) *gs_output = r.output;
    if (ok) *ok = r.ok();
    std::vector<int> marks;
    for (const Box& b : r.pages) {
        // Mark i starts 72 + 36 i points from the left edge.
        double i = (b.llx - 72) / 36;
        // A left edge at 144 points gives i = 2, and one at 145 gives 2.03, still mark 2; the
        // tolerance of 0.05 is 1.8 points. The width window surrounds the 18 points of a
        // quarter-inch rule, and a box failing any test yields 0, so the result keeps one entry
        // per page.
        int n = static_cast<int>(i + 0.5);
        bool square = b.urx - b.llx > 17 && b.urx - b.llx < 19.5;
        marks.push_back(!b.empty && square && i > 0.9 && std::abs(i - n) < 0.05 ? n : 0);
    }
    return marks;
}

Conversion::Conversion() = default;

void Conversion::write_dvi(const DviBuilder& dvi, const std::string& name) { write_dvi_bytes(dvi.bytes(), name); }

void Conversion::write_dvi_bytes(const std::vector<uint8_t>& bytes, const std::string& name) {
    write_file(file(name), std::string(bytes.begin(), bytes.end()));
}

void Conversion::write_tfm(const std::string& font_name, const TfmSpec& spec) {
    write_file(file(font_name + ".tfm"), build_tfm(spec));
}

void Conversion::write(const std::string& name, const std::string& bytes) { write_file(file(name), bytes); }

BinaryRun run_quorv_binary(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& env,
                           const std::vector<std::string>& args, const std::string& stdin_path) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const char* exec_path = std::getenv("PATH");
    std::string command = "cd " + shell_quoted(dir) + " && env -i";
    command += " PATH=" + shell_quoted(exec_path ? exec_path : "/usr/bin:/bin");
    // Memory is never freed by design: a sanitized binary must not count it as leaked.
    command += " ASAN_OPTIONS=" + shell_quoted(asan ? asan : "detect_leaks=1");
    for (const auto& [name, value] : env) command += " " + name + "=" + shell_quoted(value);
    command += " " + shell_quoted(QUORV_BINARY);
    for (const auto& a : args) command += " " + shell_quoted(a);
    const std::string out_file = dir + "/.stdout", err_file = dir + "/.stderr";
    command += " < " + (stdin_path.empty() ? std::string("/dev/null") : shell_quoted(stdin_path));
    command += " > " + shell_quoted(out_file) + " 2> " + shell_quoted(err_file);
    int raw = std::system(command.c_str());
    BinaryRun r;
    r.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(out_file);
    r.err = read_file(err_file);
    return r;
}

ConversionResult Conversion::run(const std::vector<std::string>& args, const std::string& stdin_file) const {
    // Every path the binary searches points into the directory or the
    // source tree's prologues, so that no user or system configuration,
    // font or printer file takes part.
    const std::string& d = dir_.path();
    std::vector<std::pair<std::string, std::string>> env = {
        {"TEXFONTS", d},  {"VFFONTS", d},     {"TEXPICTS", d},     {"TEXINPUTS", d},
        {"TEXPKS", d},    {"PKFONTS", d},     {"TEXPACKED", d},
        {"TEXCONFIG", d}, {"HOME", d},        {"QUORVHEADERS", QUORV_SOURCE_DIR "/prologues"},
    };
    // Added after the fixed entries, so a variable given to set_env wins over them.
    env.insert(env.end(), env_.begin(), env_.end());
    // A doc.ps left by an earlier run would otherwise pass for the result of this one.
    std::remove(file("doc.ps").c_str());
    // An empty name must stay empty to select /dev/null, because file("") would name the directory
    // itself.
    BinaryRun run = run_quorv_binary(d, env, args, stdin_file.empty() ? "" : file(stdin_file));
    ConversionResult r;
    r.status = run.status;
    r.err = run.err;
    r.out = run.out;
    std::string doc = read_file(file("doc.ps"));
    // An empty doc.ps counts as none, and standard output is used instead.
    r.ps = doc.empty() ? r.out : doc;
    return r;
}

}  // namespace quorv::test
