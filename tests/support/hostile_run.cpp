#include "support/hostile_run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "support/capture.hpp"
#include "support/conversion.hpp"
#include "support/ghostscript.hpp"

namespace quorv::test {

namespace {

constexpr long memory_limit_kb = 64 * 1024;

std::set<std::string> files_under(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        names.insert(std::filesystem::relative(e.path(), dir).string());
    return names;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool has_word(const std::vector<std::string>& args, const char* word) {
    for (const std::string& a : args)
        if (a == word) return true;
    return false;
}

// A document the run began: it starts as PostScript and ends with the
// frame's closing lines, and Ghostscript finishes it when it must render.
void expect_finished_document(const std::string& doc, const std::string& file, const HostileArgs& run,
                              bool renders) {
    SCOPED_TRACE(file);
    if (!doc.empty()) {
        std::string closing = "\nuserdict /end-hook known{end-hook}if\n";
        if (has_word(run.args, "-s")) closing += "SafetyEnclosure restore\n";
        if (!has_word(run.args, "-N")) closing += "%%EOF\n";
        EXPECT_TRUE(ends_with(doc, closing)) << doc.substr(doc.size() > 300 ? doc.size() - 300 : 0);
        EXPECT_EQ(doc.rfind("%!PS", 0), 0u);
    }
    if (renders) {
        ASSERT_FALSE(doc.empty());
        if (ghostscript_available() && file != "-") {
            GhostscriptResult g = gs_bbox(file);
            EXPECT_TRUE(g.ok()) << g.output;
        }
    }
}

}  // namespace

PkFile square_font(bool with_b) {
    std::vector<ArtGlyph> glyphs = {{'a', std::vector<std::string>(8, "########"), 0, 7}};
    if (with_b) glyphs.push_back({'b', std::vector<std::string>(8, "########"), 0, 7});
    return art_font(glyphs);
}

void page_of_specials(BitmapWorkspace& ws, const std::vector<std::string>& texts) {
    ws.add_pk("tst", square_font(false), 300);
    DviBuilder dvi;
    dvi.preamble().font_def(0, "tst").page(1).down(sp_per_inch).right(sp_per_inch);
    for (const std::string& t : texts) dvi.special(t);
    dvi.font(0).chars("a").eop().postamble();
    ws.write_dvi("doc.dvi", dvi);
}

std::vector<std::string> hostile_environment(const BitmapWorkspace& ws) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const char* exec_path = std::getenv("PATH");
    return {
        std::string("PATH=") + (exec_path ? exec_path : "/usr/bin:/bin"),
        std::string("ASAN_OPTIONS=") + (asan ? asan : "detect_leaks=1"),
        "HOME=" + ws.path(),
        "TEXCONFIG=" + ws.file("config"),
        "TEXFONTS=" + ws.file("tfm"),
        "TEXPKS=" + ws.pk_path,
        "VFFONTS=" + ws.file("vf"),
        "TEXINPUTS=" + ws.file("figures"),
        "QUORVHEADERS=" + std::string(QUORV_SOURCE_DIR) + "/prologues;" + ws.file("headers"),
        // A missing font is "made" by a command that does nothing.
        "GLYFEN=true",
    };
}

void expect_sound_run(const HostileCase& c) {
    SCOPED_TRACE(c.what);
    BitmapWorkspace ws;
    std::filesystem::create_directories(ws.file("headers"));
    HostileArgs run = c.setup(ws);
    std::vector<std::string> env = hostile_environment(ws);
    for (const auto& [name, value] : ws.environment) env.push_back(name + "=" + value);
    // A case may give the run an answer on standard input.
    if (!std::filesystem::exists(ws.file(".stdin"))) write_file(ws.file(".stdin"), "");
    std::set<std::string> before = files_under(ws.path());
    MeasuredRun m = run_measured(ws.path(), env, run.args, ws.file(".stdin"));

    EXPECT_FALSE(m.timed_out);
    EXPECT_EQ(m.status, c.status) << m.err;
    EXPECT_TRUE(m.status == 0 || m.status == 1);
    if (c.message[0] != 0) {
        EXPECT_NE(m.err.find(c.message), std::string::npos) << m.err;
    }
    for (const char* report : {"Sanitizer", "runtime error:"})
        EXPECT_EQ(m.err.find(report), std::string::npos) << m.err;
    EXPECT_LT(m.max_rss_kb, memory_limit_kb);

    std::set<std::string> allowed(c.also_written.begin(), c.also_written.end());
    allowed.insert(c.output);
    for (const std::string& name : files_under(ws.path()))
        if (!before.count(name)) {
            EXPECT_TRUE(allowed.count(name)) << name << ": a file nobody asked for";
        }
    if (std::string(c.output) != "-") {
        EXPECT_EQ(m.out, "");
    }

    std::string doc = std::string(c.output) == "-" ? m.out
                      : c.output[0] != 0        ? read_file(ws.file(c.output))
                                                : "";
    if (c.output[0] != 0)
        expect_finished_document(doc, std::string(c.output) == "-" ? "-" : ws.file(c.output), run, c.renders);
    for (const std::string& name : c.also_written)
        expect_finished_document(read_file(ws.file(name)), ws.file(name), run, c.renders);
    if (c.check) c.check(ws, m);
}

}  // namespace quorv::test
