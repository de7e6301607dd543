// run_converter run again in one process after reset_run_state must write
// what a fresh quorv process writes, plain and compressed, in any order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "driver/run.hpp"
#include "support/capture.hpp"
#include "support/dvi_builder.hpp"
#include "support/ghostscript.hpp"
#include "support/pk_builder.hpp"
#include "support/tfm_builder.hpp"

namespace quorv {
namespace {

using namespace test;

// The document without the line that carries the time of the run.
std::string without_date(const std::string& ps) {
    // Cuts from the comment's keyword up to its newline, which stays behind as an empty line. The
    // line must end in a newline; text without the keyword comes back unchanged.
    size_t at = ps.find("%%CreationDate:");
    if (at == std::string::npos) return ps;
    return ps.substr(0, at) + ps.substr(ps.find('\n', at));
}

std::vector<std::string> glyph(int width, int height, int seed) {
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
        std::string row;
        // The seed varies the pattern between characters and fonts. The top row is solid, so no
        // glyph is blank and its full width carries ink.
        for (int x = 0; x < width; ++x) row += (x * seed + y) % 5 < 2 || y == 0 ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

class RepeatedRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int k = 0; k < 2; ++k) {
            std::string name = k == 0 ? "rra" : "rrb";
            TfmSpec tfm;
            PkFile pk;
            // PK files store pixels per point as a fixed-point number with 16 fraction bits: 300 /
            // 72.27 is about 4.151, times 65536.
            pk.hppp = pk.vppp = static_cast<int32_t>(300 / 72.27 * 65536);
            for (int code = 'a'; code <= 'h'; ++code) {
                // Sizes vary with the code: 'a' is 97, so in the first font it is 10 wide and 13
                // high. The second font is 2 pixels wider throughout.
                PkGlyph g(code, glyph(8 + code % 5 + 2 * k, 12 + code % 3, code + k));
                g.y_offset = 10;
                g.tfm_width = fix_one / 3;
                // A third of 10 points at 300 dpi is 13.84 pixels, rounded to 14, in line with the
                // width given to the TFM file.
                g.escapement = static_cast<int>(10 * 300 / 72.27 / 3 + 0.5);
                pk.glyphs.push_back(g);
                tfm.chars.push_back({code, fix_one / 3, fix_one / 2});
            }
            write_file(dir.file(name + ".tfm"), build_tfm(tfm));
            write_file(dir.file(name + ".300pk"), build_pk(pk));
        }
        DviBuilder dvi;
        // Number 70 is past the 64 fonts that DVI can select with a one-byte command, so both
        // kinds of selection occur.
        dvi.preamble().font_def(3, "rra").font_def(70, "rrb");
        for (int page = 1; page <= 5; ++page) {
            dvi.page(page).down(20 << 16).font(3).chars("abcdef").w(3 << 16).font(70).chars("ghab");
            dvi.w0().set_rule(1 << 16, 30 << 16).font(3).chars("hh").eop();
        }
        dvi.postamble();
        write_file(dir.file("doc.dvi"), std::string(dvi.bytes().begin(), dvi.bytes().end()));
        // The child process inherits these variables, so both ways of running find the same fonts.
        // The pattern resolves to names such as rra.300pk.
        setenv("TEXFONTS", dir.path().c_str(), 1);
        setenv("TEXPKS", (dir.path() + "/%f.%d%p").c_str(), 1);
    }

    std::vector<std::string> args(bool compress, const std::string& output) {
        std::vector<std::string> a = {"quorv", "-q"};
        if (compress) a.push_back("-Z");
        a.insert(a.end(), {"-o", output, dir.file("doc.dvi")});
        return a;
    }

    std::string by_binary(bool compress) {
        std::string output = dir.file(compress ? "binary-z.ps" : "binary.ps");
        std::string command = std::string(QUORV_BINARY);
        // Starts at 1 because the binary's path takes the place of the program name in element 0.
        for (size_t i = 1; i < args(compress, output).size(); ++i) command += " '" + args(compress, output)[i] + "'";
        std::string messages;
        EXPECT_EQ(run_command(command + " 2>&1", &messages), 0) << messages;
        return without_date(read_file(output));
    }

    std::string in_process(bool compress) {
        std::string output = dir.file("in-process.ps");
        std::vector<std::string> words = args(compress, output);
        // The pointers refer to the strings in `words`, which must stay alive and unchanged until
        // the run returns.
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        // The reset comes before each run, the first included, so no run relies on its predecessor
        // to tidy up.
        reset_run_state();
        CapturedDiag messages;
        std::optional<int> status = run_status([&] { run_converter(static_cast<int>(words.size()), argv.data()); });
        EXPECT_FALSE(status.has_value()) << messages.text();
        return without_date(read_file(output));
    }

    TempDir dir;
};

TEST_F(RepeatedRunTest, EveryRunWritesWhatAFreshProcessWrites) {
    const std::string plain = by_binary(false), compressed = by_binary(true);
    // Guards against an empty success: the reference must have its five pages, and -Z must really
    // change the output.
    ASSERT_NE(plain.find("%%Pages: 5"), std::string::npos);
    ASSERT_NE(plain, compressed);
    // The command line written into the document names the program as run.
    auto same = [](std::string a, std::string b) {
        auto strip = [](std::string& s) {
            size_t at = s.find("%QUORVCommandLine:");
            if (at != std::string::npos) s.erase(at, s.find("%QUORVParameters") - at);
        };
        strip(a);
        strip(b);
        return a == b;
    };
    // The order covers plain after plain, compressed after plain, compressed after compressed and
    // plain after compressed, so state leaking in either direction shows up.
    for (bool compress : {false, false, true, true, false, true}) {
        SCOPED_TRACE(compress ? "-Z" : "plain");
        EXPECT_TRUE(same(in_process(compress), compress ? compressed : plain));
    }
}

}  // namespace
}  // namespace quorv
