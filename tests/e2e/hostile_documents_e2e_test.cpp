// Hostile documents of a second kind: runs that used to end with status 0
// and a document Ghostscript could not finish, programs started or files
// read or written in secure mode, and leaks. Every case is checked as
// support/hostile_run says (status 0 or 1, no sanitizer report, leaks
// included, no file but the output, a finished document that Ghostscript
// renders without an error).
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/bitmap_conversion.hpp"
#include "support/capture.hpp"
#include "support/conversion.hpp"
#include "support/dvi_builder.hpp"
#include "support/ghostscript.hpp"
#include "support/hostile_run.hpp"
#include "support/measured_run.hpp"
#include "support/picture_builder.hpp"
#include "support/pk_builder.hpp"
#include "support/tfm_builder.hpp"
#include "support/vf_builder.hpp"

namespace quorv {
namespace {

using test::BitmapWorkspace;
using test::DviBuilder;
using test::HostileArgs;
using test::HostileCase;
using test::MeasuredRun;
using test::page_of_specials;
using test::square_font;

// A small figure that draws a square, with its bounding box.
const std::string square_figure =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EndComments\n"
    "0 0 moveto 10 0 rlineto 0 10 rlineto -10 0 rlineto closepath fill\n";

// A two-color BMP picture of 8 x 2 pixels.
std::string small_picture() {
    test::BmpSpec spec;
    spec.width = 8;
    spec.height = 2;
    spec.bits = 1;
    spec.palette = {test::black_rgb, test::white_rgb};
    spec.colors_used = 2;
    spec.pixels = std::string("\x0f\0\0\0\xf0\0\0\0", 8);
    return test::bmp_file(spec);
}

// The document holds no number PostScript cannot read.
void no_infinite_numbers(BitmapWorkspace& ws, const MeasuredRun&) {
    std::string doc = test::read_file(ws.file("out.ps"));
    for (const char* bad : {"inf", "nan", "INF", "NAN", "e+38", "e+308"})
        EXPECT_EQ(doc.find(bad), std::string::npos) << bad;
}

std::vector<HostileCase> secure_mode_cases() {
    return {
        {"-R: a compressed figure, header and picture are not read",
         [](BitmapWorkspace& ws) {
             ws.write("figures/fig.eps.gz", "not read");
             ws.write("figures/pic.bmp.gz", "not read");
             ws.write("headers/extra.pro.gz", "not read");
             page_of_specials(ws, {"header=extra.pro.gz", "psfile=fig.eps.gz", "zq:graph pic.bmp.gz"});
             return HostileArgs{{"-R", "-o", "out.ps", "doc"}};
         },
         0, "fig.eps.gz: compressed file not read in secure mode", "out.ps", true,
         [](BitmapWorkspace&, const MeasuredRun& m) {
             for (const char* name : {"extra.pro.gz", "pic.bmp.gz"})
                 EXPECT_NE(m.err.find(std::string(name) + ": compressed file not read in secure mode"),
                           std::string::npos)
                     << m.err;
         }},

        {"-R: files a document names by an absolute name or through .. are not read",
         [](BitmapWorkspace& ws) {
             // Reached from the workspace as headers/../secret.pro, and by its full name.
             ws.write("secret.pro", "%SECRET of the server\n");
             ws.write("pic.bmp", small_picture());
             page_of_specials(ws, {"header=headers/../secret.pro", "header=" + ws.file("secret.pro"),
                                   "psfile=figures/../secret.pro", "ps: plotfile " + ws.file("secret.pro"),
                                   "zq:graph figures/../pic.bmp", "psfile=/etc/passwd"});
             return HostileArgs{{"-R", "-o", "out.ps", "doc"}};
         },
         0, "not read in secure mode", "out.ps", true,
         [](BitmapWorkspace& ws, const MeasuredRun& m) {
             std::string doc = test::read_file(ws.file("out.ps"));
             EXPECT_EQ(doc.find("SECRET"), std::string::npos);
             EXPECT_EQ(doc.find("root:"), std::string::npos);
             EXPECT_EQ(doc.find("%%BeginDocument: zq:graph"), std::string::npos);
             EXPECT_EQ(test::count_of(m.err, "absolute name or \"..\" not read in secure mode"), 6u) << m.err;
             // Without -R the same names are read: the test would see them.
             test::BitmapRun open = ws.run({"-o", "open.ps", "doc"});
             EXPECT_NE(test::read_file(ws.file("open.ps")).find("SECRET"), std::string::npos) << open.err;
             std::filesystem::remove(ws.file("open.ps"));
         }},

        {"-R -M: a missing font is made by nobody and logged nowhere",
         [](BitmapWorkspace& ws) {
             ws.add_tfm("gone", square_font());
             DviBuilder dvi;
             dvi.preamble().font_def(0, "gone").page(1).down(test::sp_per_inch).font(0).chars("ab").eop().postamble();
             ws.write_dvi("doc.dvi", dvi);
             return HostileArgs{{"-R", "-M", "-o", "out.ps", "doc"}};
         },
         0, "", "out.ps", true},

        {"-R -pj: no job file for a missing font",
         [](BitmapWorkspace& ws) {
             ws.add_tfm("gone", square_font());
             DviBuilder dvi;
             dvi.preamble().font_def(0, "gone").page(1).down(test::sp_per_inch).font(0).chars("ab").eop().postamble();
             ws.write_dvi("doc.dvi", dvi);
             return HostileArgs{{"-R", "-pj", "fonts.job", "-o", "out.ps", "doc"}};
         },
         0, "", "out.ps", true},
    };
}

std::vector<HostileCase> number_cases() {
    auto page = [](std::vector<std::string> specials) {
        return [specials](BitmapWorkspace& ws) {
            ws.write("figures/fig.eps", square_figure);
            ws.write("figures/pic.bmp", small_picture());
            page_of_specials(ws, specials);
            return HostileArgs{{"-o", "out.ps", "doc"}};
        };
    };
    return {
        {"tpic numbers no drawing can mean",
         page({"pa 0 0", "pa 1000 1000", "ar 0 0 1000 1000 0 3.4e38", "ar 0 0 2147483647 2147483647 0 3",
               "ar 2147483647 0 10 10 0 3", "pn -5", "pn 99999999999", "dt 0.0001", "pa 0 0", "pa 1 0", "pn 0",
               "dt 0.0001", "pa 0 0", "pa 2147483647 0", "fp", "pa 0 0", "pa 1000 0", "sp 0.002", "pa 0 0",
               "pa 1000 0", "sp -0.0001", "pa 0 0", "pa 1000 0", "da 3.4e38", "fp", "sh 3e38", "pa 0 0",
               "pa 100 100", "pa 0 0", "fp"}),
         0, "Illegal arc specification", "out.ps", true,
         [](BitmapWorkspace& ws, const MeasuredRun& m) {
             no_infinite_numbers(ws, m);
             for (const char* message : {"Illegal .ps command format", "tpic path: number out of range",
                                         "Illegal format for dotted/dashed spline",
                                         "Illegal format for dotted/dashed line", "Invalid shade level"})
                 EXPECT_NE(m.err.find(message), std::string::npos) << message;
         }},

        {"zq: widths, points and picture sizes no drawing can mean",
         [](BitmapWorkspace& ws) {
             ws.write("figures/pic.bmp", small_picture());
             ws.add_pk("tst", square_font(false), 300);
             DviBuilder dvi;
             dvi.preamble().font_def(0, "tst").page(1).down(test::sp_per_inch).right(test::sp_per_inch);
             dvi.special("zq:linewidth 3.4e38pt").special("zq:point 1").special("zq:moveto");
             // A point far off any sheet: 2^30 DVI units, magnified a thousand
             // times (-x), lie 68 million pixels to the right.
             dvi.right(1 << 30);
             dvi.special("zq:point 2").special("zq:line 1 2").special("zq:lineto");
             dvi.special("zq:line 1 1 3.4e38pt").special("zq:graph pic.bmp 1e30pt 1e30pt");
             dvi.special("zq:graph pic.bmp 1in 3e38in");
             dvi.font(0).chars("a").eop().postamble();
             ws.write_dvi("doc.dvi", dvi);
             return HostileArgs{{"-x", "1000000", "-o", "out.ps", "doc"}};
         },
         0, "Unknown zq: special width", "out.ps", true,
         [](BitmapWorkspace& ws, const MeasuredRun& m) {
             no_infinite_numbers(ws, m);
             EXPECT_EQ(test::count_of(m.err, "zq: point position: number out of range"), 2u) << m.err;
             EXPECT_EQ(test::count_of(m.err, "zq:graph: picture size: number out of range"), 2u) << m.err;
             EXPECT_EQ(test::read_file(ws.file("out.ps")).find(" li st"), std::string::npos);
         }},

        {"colors that are no colors",
         page({"color push rgb 1pt 0 0", "color pop", "color push Red 0.5", "color pop", "color pushpop",
               "color pop", "color push rgb -1e308 0 0", "color pop", "color push rgb 0 0", "color pop",
               "color push quit", "color pop", "color push cmyk 0 0 0 2", "color pop", "color showpage",
               "background rgb 1 1 nan", "color push rgb 1 0 0", "color pop"}),
         0, "color rgb 1pt 0 0: number out of range; ignored", "out.ps", true,
         [](BitmapWorkspace& ws, const MeasuredRun& m) {
             no_infinite_numbers(ws, m);
             std::string doc = test::read_file(ws.file("out.ps"));
             const std::string pages = doc.substr(doc.find("%%Page: 1 1"));
             EXPECT_EQ(test::count_of(pages, "TeXcolor"), 1u) << pages;   // the good one only
             EXPECT_NE(pages.find("1 0 0 TeXcolorrgb"), std::string::npos);
             // The prescan pushes "pushpop" as "op" (the character after push is skipped).
             for (const char* message : {"color Red 0.5: unknown color model", "color op: unknown color name",
                                         "color quit: unknown color name", "color showpage: unknown color name"})
                 EXPECT_NE(m.err.find(message), std::string::npos) << message << "\n" << m.err;
         }},

        {"figure keywords no figure can mean",
         page({"psfile=fig.eps hscale=1e30 vscale=3e38 hoffset=-3e38 angle=1e20 llx=0 lly=0 urx=10 ury=10",
               "psfile=fig.eps rwi=1e30 llx=0 lly=0 urx=10 ury=10", "psfile=fig.eps rwi=100 rhi=100"}),
         0, "Value (1e30) given for keyword hscale: number out of range", "out.ps", true, no_infinite_numbers},
    };
}

// A document of three pages full of hyperlinks: targets, internal and
// external links, an anchor that is a link and a target at once, names of
// 10 000 characters, a link over a page end and a link to no target.
DviBuilder hyperlink_pages() {
    const std::string long_name(10000, 'n');
    DviBuilder dvi;
    dvi.preamble().font_def(0, "tst");
    dvi.page(1).down(test::sp_per_inch).font(0);
    dvi.special("html:<a name=\"one\">").chars("a").special("html:</a>");
    dvi.special("html:<a href=\"#two\">").chars("ab").special("html:</a>");
    dvi.special("html:<a name=\"both\" href=\"#one\">").chars("b").special("html:</a>");
    dvi.special("html:<a name=\"" + long_name + "\">").chars("a").special("html:</a>");
    dvi.special("html:<a href=\"#" + long_name + "\">").chars("a").special("html:</a>");
    dvi.special("html:<a href=\"http://example.org/" + long_name + "\">").chars("a").special("html:</a>");
    dvi.push().special("html:<a href=\"http://example.org/over\">").chars("ab").pop().eop();
    dvi.page(2).down(test::sp_per_inch).font(0).chars("ab").special("html:</a>");
    dvi.special("html:<a name=\"two\">").chars("b").special("html:</a>").eop();
    dvi.page(3).down(test::sp_per_inch).font(0).special("html:<a href=\"#nowhere\">").chars("a");
    dvi.special("html:</a>").eop().postamble();
    return dvi;
}

struct LinkOptions {
    std::vector<std::string> words;
};

HostileCase hyperlink_case(const std::vector<LinkOptions>& chosen) {
    static std::deque<std::string> names;  // the case's title lives as long as the table
    std::vector<std::string> args = {"-z"};
    bool separate = false, sections = false;
    std::string title = "-z";
    for (const LinkOptions& o : chosen) {
        for (const std::string& w : o.words) {
            args.push_back(w);
            title += " " + w;
            if (w == "-i") separate = true;
            if (w == "-S" || w == "-E") sections = true;
        }
    }
    args.insert(args.end(), {"-o", "out.ps", "doc"});
    names.push_back(title);
    std::vector<std::string> files;
    if (separate)
        for (int i = 1; i <= (sections ? 3 : 1); ++i) files.push_back("out.00" + std::to_string(i));
    HostileCase c{names.back().c_str(),
                  [args](BitmapWorkspace& ws) {
                      ws.add_pk("tst", square_font(), 300);
                      ws.write_dvi("doc.dvi", hyperlink_pages());
                      return HostileArgs{args};
                  },
                  0, "", separate ? "" : "out.ps", true, nullptr, files};
    return c;
}

// Hyperlink mode in every pairing with the options that change the frame,
// the order or the files of the document, and with all of them at once.
std::vector<HostileCase> hyperlink_cases() {
    const std::vector<LinkOptions> options = {{{"-s"}}, {{"-N"}}, {{"-m"}}, {{"-c", "2"}}, {{"-t", "landscape"}},
                                              {{"-S", "1"}}, {{"-i"}}, {{"-r"}}, {{"-E"}}};
    std::vector<HostileCase> cases = {hyperlink_case({})};
    for (size_t i = 0; i < options.size(); ++i) {
        cases.push_back(hyperlink_case({options[i]}));
        for (size_t j = i + 1; j < options.size(); ++j) cases.push_back(hyperlink_case({options[i], options[j]}));
    }
    cases.push_back(hyperlink_case(options));
    return cases;
}

std::vector<HostileCase> other_cases() {
    auto figure_page = [](std::string figure, std::vector<std::string> extra = {}) {
        return [figure, extra](BitmapWorkspace& ws) {
            ws.write("figures/fig.eps", figure);
            page_of_specials(ws, {"psfile=fig.eps llx=0 lly=0 urx=10 ury=10"});
            HostileArgs run{extra};
            run.args.insert(run.args.end(), {"-o", "out.ps", "doc"});
            return run;
        };
    };
    const std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EndComments\n";
    return {
        {"a binary section without a byte count",
         figure_page(head + "%%BeginBinary:\n0 0 moveto 10 10 lineto stroke\n%%EndBinary\n"), 0,
         "%%BeginBinary: without a byte count; copied as text", "out.ps", true},
        {"a binary section counting past the end of the figure",
         figure_page(head + "%%BeginBinary: 99999\n0 0 moveto 10 10 lineto stroke\n"), 0,
         "%%BeginBinary: count beyond the end of the file; copied as text", "out.ps", true},
        {"a fatal error inside a figure, with -s",
         figure_page(head + "1 dict begin gsave\n%%BeginBinary: 5\n1 pop\nno end comment\n", {"-s"}), 1,
         "! expected to see %%EndBinary at end of data", "out.ps", true},
        {"a fatal error inside a figure, in hyperlink mode",
         figure_page(head + "%%BeginBinary: 5\n1 pop\nno end comment\n", {"-z"}), 1,
         "! expected to see %%EndBinary at end of data", "", false},

        {"a fatal hyperlink error leaves no table behind (leak check)",
         [](BitmapWorkspace& ws) {
             page_of_specials(ws, {"html:<a name=\"x\">", "html:</a>", "html:<a href=\"#x\" href=\"#y\">"});
             return HostileArgs{{"-z", "-o", "out.ps", "doc"}};
         },
         1, "!HTML string contains more than one href", "", false},
        {"options typed at the interactive prompt (leak check)",
         [](BitmapWorkspace& ws) {
             page_of_specials(ws, {});
             test::write_file(ws.file(".stdin"), "-- -q\n-- -r0\n-o out.ps\n");
             return HostileArgs{{"--", "doc"}};
         },
         0, "", "out.ps", true},
        {"a virtual character defined twice (leak check)",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             test::VfFile vf;
             vf.fonts.push_back({0, "tst"});
             vf.chars.push_back({'a', test::packet(DviBuilder().set_char('a'))});
             vf.chars.push_back({'a', test::packet(DviBuilder().set_char('b'))});
             ws.write("vf/virt.vf", test::build_vf(vf));
             test::TfmSpec tfm;
             tfm.chars = {{'a', test::fix_one / 2, test::fix_one / 2}};
             ws.write("tfm/virt.tfm", test::build_tfm(tfm));
             DviBuilder dvi;
             dvi.preamble().font_def(0, "virt").page(1).down(test::sp_per_inch).font(0).chars("aa").eop().postamble();
             ws.write_dvi("doc.dvi", dvi);
             return HostileArgs{{"-o", "out.ps", "doc"}};
         },
         0, "", "out.ps", true},
        {"a PK character cut short (leak check)",
         [](BitmapWorkspace& ws) {
             std::string pk = test::build_pk(square_font());
             ws.add_raw_pk("tst", pk.substr(0, pk.size() - 12), 300);
             ws.add_tfm("tst", square_font());
             DviBuilder dvi;
             dvi.preamble().font_def(0, "tst").page(1).down(test::sp_per_inch).font(0).chars("ab").eop().postamble();
             ws.write_dvi("doc.dvi", dvi);
             return HostileArgs{{"-o", "out.ps", "doc"}};
         },
         1, "", "out.ps", false},

        {"-z -E on one page: an EPSF file with its links",
         [](BitmapWorkspace& ws) {
             page_of_specials(ws, {"html:<a name=\"t\">", "html:</a>", "html:<a href=\"#t\">"});
             return HostileArgs{{"-z", "-E", "-o", "out.ps", "doc"}};
         },
         0, "", "out.ps", true,
         [](BitmapWorkspace& ws, const MeasuredRun&) {
             EXPECT_EQ(test::read_file(ws.file("out.ps")).rfind("%!PS-Adobe-2.0 EPSF-2.0\n", 0), 0u);
         }},

        {"a TEXPKS element longer than any file name",
         [](BitmapWorkspace& ws) {
             ws.pk_path = "/" + std::string(3000, 'p') + ":" + ws.pk_path;
             page_of_specials(ws, {});
             return HostileArgs{{"-o", "out.ps", "doc"}};
         },
         0, "PK path element longer than 1999 characters skipped", "out.ps", true},

        {"-S 1 -i -o sect: the section files are sect001 and sect002",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             DviBuilder dvi;
             dvi.preamble().font_def(0, "tst");
             for (int p = 1; p <= 2; ++p) dvi.page(p).down(test::sp_per_inch).font(0).chars("ab").eop();
             dvi.postamble();
             ws.write_dvi("doc.dvi", dvi);
             return HostileArgs{{"-S", "1", "-i", "-o", "sect", "doc"}};
         },
         0, "", "sect001", true, nullptr, {"sect002"}},
    };
}

TEST(HostileDocumentsE2E, SecureModeReadsOnlyWhatItMay) {
    for (const HostileCase& c : secure_mode_cases()) test::expect_sound_run(c);
}

TEST(HostileDocumentsE2E, NumbersNoDrawingCanMeanDrawNothing) {
    for (const HostileCase& c : number_cases()) test::expect_sound_run(c);
}

TEST(HostileDocumentsE2E, HyperlinksInEveryPairingOfOptions) {
    for (const HostileCase& c : hyperlink_cases()) test::expect_sound_run(c);
}

TEST(HostileDocumentsE2E, BinarySectionsLeaksSearchPathsAndSectionNames) {
    for (const HostileCase& c : other_cases()) test::expect_sound_run(c);
}

// 300 pages of 30 links each, a file per section: each link to a target of
// another section is reported once, in its own file, and the run's cost
// grows with pages and links, not with their product.
TEST(HostileDocumentsE2E, ManyLinksInManySectionFilesAreCheckedOnce) {
    BitmapWorkspace ws;
    ws.add_pk("tst", square_font(), 300);
    DviBuilder dvi;
    dvi.preamble().font_def(0, "tst");
    constexpr int pages = 300, links_per_page = 30;
    for (int p = 0; p < pages; ++p) {
        dvi.page(p + 1).down(test::sp_per_inch).font(0);
        dvi.special("html:<a name=\"p" + std::to_string(p) + "\">").chars("a").special("html:</a>");
        for (int k = 0; k < links_per_page; ++k)
            dvi.special("html:<a href=\"#p" + std::to_string((p + 1) % pages) + "\">").chars("b").special("html:</a>");
        dvi.eop();
    }
    dvi.postamble();
    ws.write_dvi("doc.dvi", dvi);
    std::vector<std::string> env = test::hostile_environment(ws);
    test::write_file(ws.file(".stdin"), "");
    auto start = std::chrono::steady_clock::now();
    MeasuredRun m = test::run_measured(ws.path(), env, {"-q", "-z", "-S", "1", "-i", "-o", "out.ps", "doc"},
                                       ws.file(".stdin"), 120);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(m.status, 0) << m.err.substr(0, 2000);
    EXPECT_EQ(test::count_of(m.err, "Oh no, link not found in target hashtable"),
              static_cast<size_t>(pages * links_per_page));
    // Far below the time of the quadratic check (many seconds optimised).
    EXPECT_LT(seconds, 60);
    for (const char* name : {"out.001", "out.150", "out.300"}) {
        std::string doc = test::read_file(ws.file(name));
        EXPECT_EQ(test::count_of(doc, "dup (p"), 1u) << name;   // its own target only
        if (test::ghostscript_available()) {
            test::GhostscriptResult g = test::gs_bbox(ws.file(name));
            EXPECT_TRUE(g.ok()) << name << g.output;
        }
    }
}

// What strace saw of one run: the programs it started (execve, the run's
// own included) and the files it opened for writing or made, renamed or
// removed, by name. A file without a name (O_TMPFILE) is no file of the
// file system and is not counted.
struct Traced {
    int status = -1;
    std::string output;          // what the run and strace printed
    std::vector<std::string> programs, written;
};

bool strace_works() {
    std::string out;
    return test::run_command("strace -f -qq -o /dev/null -e trace=execve true", &out) == 0;
}

Traced run_traced(const BitmapWorkspace& ws, const std::vector<std::string>& args) {
    test::TempDir trace_dir;  // outside the workspace, whose files are checked
    const std::string trace = trace_dir.file("trace");
    std::string command = "cd " + test::shell_quoted(ws.path()) + " && env -i";
    for (std::string variable : test::hostile_environment(ws)) {
        // The leak check stops the world with ptrace, which strace holds.
        if (variable.rfind("ASAN_OPTIONS=", 0) == 0) variable = "ASAN_OPTIONS=detect_leaks=0";
        command += " " + test::shell_quoted(variable);
    }
    for (const auto& [name, value] : ws.environment) command += " " + test::shell_quoted(name + "=" + value);
    command += " strace -f -qq -o " + test::shell_quoted(trace) +
               " -e trace=execve,execveat,open,openat,creat,mkdir,mkdirat,rename,renameat,renameat2,link,linkat,"
               "symlink,symlinkat,unlink,unlinkat,truncate " +
               test::shell_quoted(QUORV_BINARY);
    for (const std::string& a : args) command += " " + test::shell_quoted(a);
    command += " </dev/null";
    Traced t;
    t.status = test::run_command(command, &t.output);
    std::string text = test::read_file(trace);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        auto quoted = [&line] {
            size_t a = line.find('"'), b = line.find('"', a + 1);
            return a == std::string::npos || b == std::string::npos ? line : line.substr(a + 1, b - a - 1);
        };
        if (line.find("execve") != std::string::npos) {
            t.programs.push_back(quoted());
        } else if (line.find("open") != std::string::npos) {
            const bool writes = line.find("O_WRONLY") != std::string::npos || line.find("O_RDWR") != std::string::npos ||
                                line.find("O_CREAT") != std::string::npos;
            if (writes && line.find("O_TMPFILE") == std::string::npos) t.written.push_back(quoted());
        } else if (line.find("(") != std::string::npos && line.find("resumed") == std::string::npos) {
            t.written.push_back(line);  // creat, mkdir, rename, link, unlink, truncate
        }
    }
    return t;
}

// Under -R a document that asks for every program and every file the code
// knows of starts none and writes none but its output. The ways, each in
// the document or the run below:
//   a command line of a configuration file (E), an output pipe (-o !cmd),
//   a figure that is a command (psfile=`cmd, which the prescan also reads
//   for its fonts), a plot file that is a command, the figure converters
//   (ifffile, tekfile), the decompressor (a .gz figure, a .Z header, a .gz
//   picture), font generation (GLYFEN and the built-in mktexpk), the log of
//   -M (missfont.log), the job file of -pj, and the temporary files of
//   hyperlink mode (-z); the section files of -i are outputs.
TEST(HostileDocumentsE2E, SecureModeStartsNoProgramAndWritesNoFile) {
    if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
    BitmapWorkspace ws;
    ws.add_pk("tst", square_font(), 300);
    ws.add_tfm("gone", square_font());
    ws.config("E touch config-ran\n");
    ws.environment["GLYFEN"] = "touch glyfen-ran %n";
    ws.write("figures/fig.eps.gz", "not read");
    ws.write("figures/pic.bmp.gz", "not read");
    ws.write("figures/fig.iff", "not read");
    ws.write("figures/fig.tek", "not read");
    ws.write("headers/extra.pro.Z", "not read");
    DviBuilder dvi;
    dvi.preamble().font_def(0, "tst").font_def(1, "gone");
    for (int p = 1; p <= 2; ++p) {
        dvi.page(p).down(test::sp_per_inch).font(0).chars("a").font(1).chars("a").font(0);
        for (const char* special :
             {"psfile=`touch figure-ran", "ps: plotfile `touch plot-ran", "ifffile=fig.iff", "tekfile=fig.tek",
              "psfile=fig.eps.gz", "header=extra.pro.Z", "zq:graph pic.bmp.gz", "html:<a name=\"t\">", "html:</a>",
              "html:<a href=\"#t\">", "html:</a>"})
            dvi.special(special);
        dvi.eop();
    }
    dvi.postamble();
    ws.write_dvi("doc.dvi", dvi);
    std::filesystem::create_directories(ws.file("headers"));

    struct Run {
        std::vector<std::string> args;
        int status;
        std::set<std::string> outputs;
    };
    const Run runs[] = {
        {{"-R", "-z", "-M", "-o", "out.ps", "doc"}, 0, {"out.ps"}},
        {{"-R", "-pj", "fonts.job", "-o", "out.ps", "doc"}, 0, {"out.ps"}},
        {{"-R", "-z", "-S", "1", "-i", "-o", "out.ps", "doc"}, 0, {"out.001", "out.002"}},
        {{"-R", "-o", "!touch piped", "doc"}, 1, {}},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.args[1] + " " + r.args[2]);
        Traced t = run_traced(ws, r.args);
        EXPECT_EQ(t.status, r.status) << t.output;
        ASSERT_EQ(t.programs.size(), 1u) << t.output;  // quorv itself
        EXPECT_EQ(t.programs[0], QUORV_BINARY);
        for (const std::string& name : t.written) EXPECT_TRUE(r.outputs.count(name)) << name;
        for (const char* made : {"config-ran", "glyfen-ran", "figure-ran", "plot-ran", "piped", "missfont.log",
                                 "fonts.job", "head.tmp", "body.tmp"})
            EXPECT_FALSE(std::filesystem::exists(ws.file(made))) << made;
        for (const std::string& name : r.outputs) std::filesystem::remove(ws.file(name));
    }

    // The trace sees what is started and written when secure mode is off.
    Traced open = run_traced(ws, {"-M", "-o", "out.ps", "doc"});
    EXPECT_GT(open.programs.size(), 1u) << open.output;
    EXPECT_TRUE(std::find(open.written.begin(), open.written.end(), "missfont.log") != open.written.end());
}

}  // namespace
}  // namespace quorv
