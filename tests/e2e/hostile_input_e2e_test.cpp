// Hostile files and odd runs, as mutation of whole documents finds them: each
// must end soundly, with a clear message and status 1 or with a correct
// document. For every case the run must end by itself with status 0 or 1,
// print no sanitizer report, stay under 64 MB, write no file but the output
// it was given, and leave a document it began ending with the frame's
// closing lines, each on a line of its own.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/bitmap_conversion.hpp"
#include "support/capture.hpp"
#include "support/conversion.hpp"
#include "support/dvi_builder.hpp"
#include "support/ghostscript.hpp"
#include "support/measured_run.hpp"
#include "support/pk_builder.hpp"
#include "support/tfm_builder.hpp"

namespace quorv {
namespace {

using test::BitmapWorkspace;
using test::DviBuilder;

constexpr long memory_limit_kb = 64 * 1024;

using Measured = test::MeasuredRun;

std::set<std::string> files_under(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        names.insert(std::filesystem::relative(e.path(), dir).string());
    return names;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The font "tst" of every case: 'a' and 'b', eight pixels square, at 300 dpi.
test::PkFile square_font(bool with_b = true) {
    std::vector<test::ArtGlyph> glyphs = {{'a', std::vector<std::string>(8, "########"), 0, 7}};
    if (with_b) glyphs.push_back({'b', std::vector<std::string>(8, "########"), 0, 7});
    return test::art_font(glyphs);
}

// One page of "ab" in font 0, "tst".
DviBuilder one_page() {
    DviBuilder dvi;
    dvi.preamble().font_def(0, "tst").page(1).down(test::sp_per_inch).font(0).chars("ab").eop().postamble();
    return dvi;
}

void write_bytes(BitmapWorkspace& ws, const std::string& name, const std::vector<uint8_t>& bytes) {
    ws.write(name, std::string(bytes.begin(), bytes.end()));
}

// Points the back pointer of the page whose bop ends at `page_position` at
// the byte `target`.
void set_back_pointer(std::vector<uint8_t>& bytes, long page_position, long target) {
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(page_position + 40 + i)] = static_cast<uint8_t>(target >> (24 - 8 * i));
}

struct Args {
    std::vector<std::string> args;
};

struct HostileCase {
    const char* what;
    std::function<Args(BitmapWorkspace&)> setup;
    int status;
    const char* message;            // a text standard error must hold ("" for none)
    const char* output;             // the file the run may write ("" for none; "-" standard output)
    bool renders;                   // the document must render without a PostScript error
    std::function<void(BitmapWorkspace&, const Measured&)> check = nullptr;
};

std::vector<HostileCase> hostile_cases() {
    return {
        {"a PK character of 65535 x 65535 pixels",
         [](BitmapWorkspace& ws) {
             // pre, then one extended-short packet of dimensions only, then post.
             std::string pk = {char(247), char(89), char(0)};
             pk += std::string("\x00\xa0\x00\x00", 4) + std::string(12, '\0');
             pk += std::string("\x04\x00\x0d", 3) + "a" + std::string("\x08\x00\x00\x00\x0b", 5);
             pk += std::string("\xff\xff\xff\xff\x00\x00\x00\x00", 8) + char(245);
             ws.add_raw_pk("tst", pk, 300);
             ws.write_dvi("doc.dvi", one_page());
             return Args{{"-o", "out.ps", "doc"}};
         },
         1, "! Bad PK file tst.300pk: character too large", "out.ps", false},

        {"1400 fonts in one section",
         [](BitmapWorkspace& ws) {
             ws.write("fonts/tst.pk", test::build_pk(square_font()));
             ws.pk_path = ws.file("fonts/%f.pk");
             ws.config("m 100000000\n");
             DviBuilder dvi;
             dvi.preamble();
             for (int k = 0; k < 1400; ++k) dvi.font_def(k, "tst", 655360 + 16 * k);
             dvi.page(1).down(test::sp_per_inch);
             for (int k = 0; k < 1400; ++k) dvi.font(k).chars("a");
             dvi.eop().postamble();
             ws.write_dvi("doc.dvi", dvi);
             return Args{{"-o", "out.ps", "doc"}};
         },
         0, "", "out.ps", true,
         [](BitmapWorkspace& ws, const Measured&) {
             std::string doc = test::read_file(ws.file("out.ps"));
             EXPECT_EQ(test::count_of(doc, "%QUORVBitmapFont: "), 1400u);
             EXPECT_NE(doc.find("\n/Z9 "), std::string::npos);
             EXPECT_NE(doc.find("\n/F1303 "), std::string::npos);
             EXPECT_NE(doc.find("\n/F1400 "), std::string::npos);
         }},

        {"a back pointer to a bop inside a special, with -r",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             std::string payload(46, '\0');
             payload[0] = '\x8b';   // bop, 44 parameter bytes, eop
             payload[45] = '\x8c';
             DviBuilder dvi;
             dvi.preamble().font_def(0, "tst").page(1).special(payload).font(0).chars("a").eop();
             dvi.page(2).font(0).chars("b").eop().postamble();
             std::vector<uint8_t> bytes = dvi.bytes();
             long fake = dvi.page_positions()[0] + 44 + 2;   // behind bop, xxx1 and its length
             EXPECT_EQ(bytes[static_cast<size_t>(fake)], 139);
             set_back_pointer(bytes, dvi.page_positions()[1], fake);
             write_bytes(ws, "doc.dvi", bytes);
             return Args{{"-r", "-o", "out.ps", "doc"}};
         },
         1, "! Bad DVI file: bad back pointer", "out.ps", false},

        {"a character the PK file lacks, with -a",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(false), 300);
             DviBuilder dvi;
             dvi.preamble().font_def(0, "tst").page(1).down(test::sp_per_inch).font(0).chars("b").eop().postamble();
             ws.write_dvi("doc.dvi", dvi);
             return Args{{"-a", "-o", "out.ps", "doc"}};
         },
         0, "", "out.ps", true},

        {"a back pointer that skips a page, with -a -r -S 2",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             ws.add_pk("tsu", square_font(), 300);
             DviBuilder dvi;
             dvi.preamble().font_def(0, "tst").font_def(1, "tsu");
             const int fonts_of_pages[] = {0, 1, 0, 0};
             for (int i = 0; i < 4; ++i)
                 dvi.page(i + 1).down(test::sp_per_inch).font(fonts_of_pages[i]).chars("a").eop();
             dvi.postamble();
             std::vector<uint8_t> bytes = dvi.bytes();
             set_back_pointer(bytes, dvi.page_positions()[3], dvi.page_positions()[1] - 1);
             write_bytes(ws, "doc.dvi", bytes);
             return Args{{"-a", "-r", "-S", "2", "-o", "out.ps", "doc"}};
         },
         0, "", "out.ps", true},

        {"a font that snaps to 0 dpi, with a last-resort size",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             ws.config("R 300\n");
             DviBuilder dvi;
             dvi.preamble().font_def(0, "tst", 1048).page(1).down(test::sp_per_inch).font(0).chars("ab");
             dvi.eop().postamble();
             ws.write_dvi("doc.dvi", dvi);
             return Args{{"-o", "out.ps", "doc"}};
         },
         0, "Font tst at 0 dpi not found, characters will be left blank.", "out.ps", true,
         [](BitmapWorkspace& ws, const Measured&) {
             // Nothing of the font is sent, so no font is scaled by 0.
             EXPECT_EQ(test::read_file(ws.file("out.ps")).find("%QUORVBitmapFont:"), std::string::npos);
         }},

        {"a magnification of nan in a configuration line",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             ws.config("x nan\n");
             ws.write_dvi("doc.dvi", one_page());
             return Args{{"-o", "out.ps", "doc"}};
         },
         1, "Error in config file:\nx nan\n", "out.ps", false},

        {"collated copies without end",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             ws.write_dvi("doc.dvi", one_page());
             return Args{{"-C", "1073741824", "-o", "out.ps", "doc"}};
         },
         1, "! Bad number of collated copies option (-C).", "out.ps", false},

        {"no uncollated copy",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             ws.write_dvi("doc.dvi", one_page());
             return Args{{"-c", "0", "-o", "out.ps", "doc"}};
         },
         1, "! Bad number of copies option (-c).", "out.ps", false},

        {"printer memory at the lowest number",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             ws.config("m -2147483648\n");
             ws.write_dvi("doc.dvi", one_page());
             return Args{{"-o", "out.ps", "doc"}};
         },
         1, "! Too little VM in printer", "out.ps", false},

        {"printer memory at the highest number",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             ws.config("m 2147483647\n");
             ws.write_dvi("doc.dvi", one_page());
             return Args{{"-o", "out.ps", "doc"}};
         },
         0, "", "out.ps", true},

        {"a named pipe as the DVI file",
         [](BitmapWorkspace& ws) {
             EXPECT_EQ(mkfifo(ws.file("pipe.dvi").c_str(), 0600), 0);
             return Args{{"-o", "out.ps", "pipe"}};
         },
         1, "! DVI file must not be a pipe.", "out.ps", false},

        {"the DVI file as the output",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             ws.write_dvi("doc.dvi", one_page());
             return Args{{"-o", "doc.dvi", "doc"}};
         },
         1, "! output file would overwrite the DVI file", "", false,
         [](BitmapWorkspace& ws, const Measured&) {
             const DviBuilder dvi = one_page();
             const auto& b = dvi.bytes();
             EXPECT_EQ(test::read_file(ws.file("doc.dvi")), std::string(b.begin(), b.end()));
         }},

        {"a DVI file whose derived output name is its own",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             ws.write_dvi("paper.ps", one_page());
             return Args{{"paper.ps"}};
         },
         1, "! output file would overwrite the DVI file", "", false,
         [](BitmapWorkspace& ws, const Measured&) {
             const DviBuilder dvi = one_page();
             EXPECT_EQ(test::read_file(ws.file("paper.ps")).size(), dvi.bytes().size());
         }},

        {"an output name that is a directory",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             ws.write_dvi("doc.dvi", one_page());
             std::filesystem::create_directory(ws.file("conversion.ps"));
             return Args{{"-o", "conversion.ps", "doc"}};
         },
         1, "! couldn't open PostScript file", "", false},

        {"an output pipe into a command that does not exist",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             ws.write_dvi("doc.dvi", one_page());
             return Args{{"-o", "!no-such-command-for-quorv", "doc"}};
         },
         1, "Output pipe command failed", "", false},

        {"a compressed header that is not compressed",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             ws.write_dvi("doc.dvi", one_page());
             ws.write("headers/bad.pro.gz", "/not-compressed 1 def\n");
             return Args{{"-h", "bad.pro.gz", "-o", "out.ps", "doc"}};
         },
         1, "! Couldn't decompress file bad.pro.gz", "out.ps", false},

        {"a fatal error inside a page, with -s",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             DviBuilder dvi;
             dvi.preamble().font_def(0, "tst").page(1).down(test::sp_per_inch).font(0).chars("ab");
             dvi.byte(142);  // pop without push
             dvi.eop().postamble();
             ws.write_dvi("doc.dvi", dvi);
             return Args{{"-s", "-o", "out.ps", "doc"}};
         },
         1, "! More pops than pushes", "out.ps", true,
         [](BitmapWorkspace& ws, const Measured&) {
             EXPECT_TRUE(ends_with(test::read_file(ws.file("out.ps")), "\nSafetyEnclosure restore\n%%EOF\n"));
         }},

        {"a fatal error inside a copied file",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             ws.write_dvi("doc.dvi", one_page());
             ws.write("headers/cut.pro", "%!\n%%BeginBinary: 30\nab");
             return Args{{"-h", "cut.pro", "-o", "out.ps", "doc"}};
         },
         1, "! premature end of file in binary section", "out.ps", false},

        {"an undefined font number, in filter mode",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             DviBuilder dvi;
             dvi.preamble().font_def(0, "tst").page(1).font(5).chars("a").eop().postamble();
             ws.write_dvi("doc.dvi", dvi);
             return Args{{"-f", "doc"}};
         },
         1, "quorv: Font number 5 not found\n", "-", false,
         [](BitmapWorkspace&, const Measured& m) { EXPECT_EQ(m.out, ""); }},

        {"control characters in the DVI comment and a font name",
         [](BitmapWorkspace& ws) {
             DviBuilder dvi;
             dvi.preamble("\x1b]0;retitled\x07").font_def(0, "t\x1b[31mred").page(1).font(0).chars("a");
             dvi.eop().postamble();
             ws.write_dvi("doc.dvi", dvi);
             return Args{{"-o", "out.ps", "doc"}};
         },
         1, "Can't open font metric file t?[31mred.tfm", "out.ps", false,
         [](BitmapWorkspace&, const Measured& m) {
             EXPECT_EQ(m.err.find('\x1b'), std::string::npos) << m.err;
             EXPECT_EQ(m.err.find('\x07'), std::string::npos) << m.err;
             EXPECT_NE(m.err.find("'?]0;retitled?' -> out.ps"), std::string::npos) << m.err;
         }},

        {"hyperlink mode with an empty hps.pro",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             ws.write_dvi("doc.dvi", one_page());
             ws.write("hps.pro", "");
             ws.write("headers/hps.pro", "");
             return Args{{"-z", "-o", "out.ps", "doc"}};
         },
         0, "", "out.ps", false},

        {"more fonts than a run can keep",
         [](BitmapWorkspace& ws) {
             DviBuilder dvi;
             dvi.preamble();
             for (int k = 0; k < 20000; ++k) dvi.font_def(k, "f" + std::to_string(k));
             dvi.page(1).eop().postamble();
             ws.write_dvi("doc.dvi", dvi);
             EXPECT_LT(dvi.size(), 1 << 20);
             return Args{{"-o", "out.ps", "doc"}};
         },
         1, "! Too many fonts", "out.ps", false},
    };
}

TEST(HostileInputE2E, EveryRunEndsSoundlyWithinItsBounds) {
    const bool gs = test::ghostscript_available();
    for (const HostileCase& c : hostile_cases()) {
        SCOPED_TRACE(c.what);
        BitmapWorkspace ws;
        std::filesystem::create_directories(ws.file("headers"));
        Args run = c.setup(ws);
        const char* asan = std::getenv("ASAN_OPTIONS");
        const char* exec_path = std::getenv("PATH");
        std::vector<std::string> env = {
            std::string("PATH=") + (exec_path ? exec_path : "/usr/bin:/bin"),
            std::string("ASAN_OPTIONS=") + (asan ? asan : "detect_leaks=0"),
            "HOME=" + ws.path(),
            "TEXCONFIG=" + ws.file("config"),
            "TEXFONTS=" + ws.file("tfm"),
            "TEXPKS=" + ws.pk_path,
            "QUORVHEADERS=" + std::string(QUORV_SOURCE_DIR) + "/prologues;" + ws.file("headers"),
            // A missing font is "made" by a command that does nothing.
            "GLYFEN=true",
        };
        test::write_file(ws.file(".stdin"), "");
        std::set<std::string> before = files_under(ws.path());
        Measured m = test::run_measured(ws.path(), env, run.args, ws.file(".stdin"));

        EXPECT_FALSE(m.timed_out);
        EXPECT_EQ(m.status, c.status) << m.err;
        EXPECT_TRUE(m.status == 0 || m.status == 1);
        if (c.message[0] != 0) {
            EXPECT_NE(m.err.find(c.message), std::string::npos) << m.err;
        }
        for (const char* report : {"Sanitizer", "runtime error:"})
            EXPECT_EQ(m.err.find(report), std::string::npos) << m.err;
        EXPECT_LT(m.max_rss_kb, memory_limit_kb);

        std::set<std::string> after = files_under(ws.path());
        for (const std::string& name : after)
            if (!before.count(name)) {
                EXPECT_EQ(name, c.output) << "a file nobody asked for";
            }
        if (std::string(c.output) != "-") {
            EXPECT_EQ(m.out, "");
        }

        std::string doc = std::string(c.output) == "-" ? m.out
                          : c.output[0] != 0        ? test::read_file(ws.file(c.output))
                                                    : "";
        if (!doc.empty()) {
            bool save = false;
            for (const auto& a : run.args) save = save || a == "-s";
            std::string closing = "\nuserdict /end-hook known{end-hook}if\n";
            if (save) closing += "SafetyEnclosure restore\n";
            closing += "%%EOF\n";
            EXPECT_TRUE(ends_with(doc, closing)) << doc.substr(doc.size() > 300 ? doc.size() - 300 : 0);
            EXPECT_EQ(doc.rfind("%!PS", 0), 0u);
        }
        if (c.renders) {
            ASSERT_FALSE(doc.empty());
            if (gs) {
                test::GhostscriptResult g = test::gs_bbox(ws.file(c.output));
                EXPECT_TRUE(g.ok()) << g.output;
            }
        }
        if (c.check) c.check(ws, m);
    }
}

}  // namespace
}  // namespace quorv
