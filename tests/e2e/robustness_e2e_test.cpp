// Conversions that must end well under pressure: a printer memory too small
// for the document splits it into sections; other tools can pick pages out
// of the document; broken input ends with its own message and status 1,
// and a document already begun is still closed; the path dump shows every
// search path in its order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/conversion.hpp"
#include "support/ghostscript.hpp"

namespace quorv {
namespace {

using test::Conversion;
using test::ConversionResult;
using test::count_of;
using test::lines_starting;
using test::sp_per_inch;

const char document_end[] = "\nuserdict /end-hook known{end-hook}if\n%%EOF\n";

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The printer memory that the main prologue takes: the most its
// "%%VMusage:" comment names when its first block has one, else its size.
long prologue_memory() {
    std::string text = test::read_file(QUORV_SOURCE_DIR "/prologues/tex.pro");
    std::string head = text.substr(0, 1024);
    size_t at = head.find("%%VMusage:");
    if (at != std::string::npos) {
        char* end;
        std::strtol(head.c_str() + at + 10, &end, 10);
        return std::strtol(end, nullptr, 10);
    }
    return static_cast<long>(text.size());
}

// Page 1 sets a few characters of font 0, page 2 `count` characters of
// font 1; both fonts have the same metrics.
test::DviBuilder two_fonts(int count) {
    test::DviBuilder dvi;
    dvi.preamble().font_def(0, "tst").font_def(1, "tsu");
    dvi.page(1).push().down(sp_per_inch).right(sp_per_inch / 2).put_rule(sp_per_inch / 4, sp_per_inch / 4);
    dvi.font(0).chars("abc").pop().eop();
    dvi.page(2).push().down(sp_per_inch).right(sp_per_inch).put_rule(sp_per_inch / 4, sp_per_inch / 4).pop();
    dvi.font(1);
    for (int i = 0; i < count; ++i) dvi.set_char('a' + i % 26);
    dvi.eop().postamble();
    return dvi;
}

TEST(RobustnessE2E, SmallPrinterMemorySplitsTheDocument) {
    // Sections get 2000 bytes: each font costs about 550 and every character
    // set on a page at least one byte, so the second page does not fit
    // behind the first but fits alone.
    std::string memory = "m " + std::to_string(30000 + prologue_memory() + 2000) + "\n";
    struct Case {
        const char* how;
        std::string file, contents;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"printer file", "small.cfg", memory, {"-P", "small"}},
        {"configuration", "config.ps", memory, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Conversion conversion;
        conversion.write_tfm("tst", test::letters_font());
        conversion.write_tfm("tsu", test::letters_font());
        conversion.write(c.file, c.contents);
        conversion.write_dvi(two_fonts(1200));
        std::vector<std::string> args = {"-d8", "-q", "-M"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("doc");
        ConversionResult r = conversion.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count_of(r.err, "Have a section: 1 pages at "), 2u) << r.err;
        EXPECT_EQ(r.err.find("may be too complex"), std::string::npos) << r.err;
        EXPECT_EQ(r.ps.rfind("%!PS (but not EPSF because of memory limits)\n", 0), 0u);
        EXPECT_EQ(count_of(r.ps, "(doc.dvi)"), 2u);  // two section starts
        EXPECT_EQ(count_of(r.ps, "%QUORVBeginSection\n"), 2u);
        EXPECT_EQ(lines_starting(r.ps, "%QUORVSectionPage:"),
                  (std::vector<std::string>{"%QUORVSectionPage: 1", "%QUORVSectionPage: 2"}));
        if (test::ghostscript_available()) {
            std::string output;
            bool ok = false;
            EXPECT_EQ(test::rendered_marks(conversion.file("doc.ps"), &output, &ok), (std::vector<int>{1, 2}));
            EXPECT_TRUE(ok) << output;
        }
        // With the default memory the document is one section.
        conversion.write(c.file, "");
        r = conversion.run(args);
        EXPECT_EQ(count_of(r.err, "Have a section: 2 pages at "), 1u) << r.err;
        EXPECT_EQ(r.ps.rfind("%!PS-Adobe-2.0\n", 0), 0u);
    }
}

TEST(RobustnessE2E, TooLittlePrinterMemory) {
    Conversion conversion;
    conversion.write_tfm("tst", test::letters_font());
    conversion.write("tiny.cfg", "m 31000\n");
    conversion.write_dvi(test::marked_pages({1}));
    ConversionResult r = conversion.run({"-q", "-M", "-P", "tiny", "doc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(": ! Too little VM in printer\n"), std::string::npos) << r.err;
}

TEST(RobustnessE2E, PageTooComplexIsASectionOfItsOwn) {
    Conversion conversion;
    conversion.write_tfm("tst", test::letters_font());
    conversion.write_tfm("tsu", test::letters_font());
    conversion.write("config.ps", "m " + std::to_string(30000 + prologue_memory() + 2000) + "\n");
    conversion.write_dvi(two_fonts(2500));
    ConversionResult r = conversion.run({"-q", "-M", "doc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Page 2 may be too complex to print\n"), std::string::npos) << r.err;
    EXPECT_EQ(count_of(r.ps, "%QUORVBeginSection\n"), 2u);
    if (test::ghostscript_available()) {
        test::GhostscriptResult g = test::gs_bbox(conversion.file("doc.ps"));
        EXPECT_TRUE(g.ok()) << g.output;
        EXPECT_EQ(g.pages.size(), 2u);
    }
}

// The page comments are enough for a page-selection tool: one page taken
// out of the document prints alone, with its own mark.
TEST(RobustnessE2E, PsselectPicksOnePage) {
    std::string version;
    if (test::run_command("command -v psselect", &version) != 0) GTEST_SKIP() << "psselect is not installed";
    if (!test::ghostscript_available()) GTEST_SKIP() << "Ghostscript is not installed";
    Conversion conversion;
    conversion.write_tfm("tst", test::letters_font());
    conversion.write_dvi(test::marked_pages({1, 2, 3}));
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"-r"}}) {
        SCOPED_TRACE(extra.empty() ? "forward" : "reversed");
        std::vector<std::string> args = {"-q", "-M", "doc"};
        args.insert(args.end(), extra.begin(), extra.end());
        ConversionResult r = conversion.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        for (int page : {1, 2, 3}) {
            std::string picked = conversion.file("picked" + std::to_string(page) + ".ps"), output;
            // psselect counts the pages in file order.
            int ordinal = extra.empty() ? page : 4 - page;
            int status = test::run_command("psselect -q -p" + std::to_string(ordinal) + " " +
                                               test::shell_quoted(conversion.file("doc.ps")) + " " +
                                               test::shell_quoted(picked),
                                           &output);
            ASSERT_EQ(status, 0) << output;
            bool ok = false;
            EXPECT_EQ(test::rendered_marks(picked, &output, &ok), std::vector<int>{page});
            EXPECT_TRUE(ok) << output;
        }
    }
}

// Broken input: each ends with its own message and status 1. When the fault
// shows only while a page is written, the document begun is still closed
// with the closing lines.
TEST(RobustnessE2E, BadInputEndsWithItsMessage) {
    struct Case {
        const char* what;
        std::vector<uint8_t> dvi;
        test::TfmSpec tfm;
        const char* message;
        bool document_begun;
        const char* on_stdout = "";
    };
    test::DviBuilder good = test::marked_pages({1, 2});
    std::vector<uint8_t> cut = good.bytes();
    cut.resize(static_cast<size_t>(good.page_positions()[1] + 30));
    std::vector<uint8_t> not_preamble = good.bytes();
    not_preamble[0] = 0;
    test::DviBuilder id3;
    id3.preamble("test", 1000, test::DviBuilder::tex_num, test::DviBuilder::tex_den, 3).page(1).eop().postamble();
    test::DviBuilder opcode;
    opcode.preamble().page(1).byte(250).eop().postamble();
    test::DviBuilder pops;
    pops.preamble().font_def(0, "tst").page(1).push().put_rule(sp_per_inch, sp_per_inch).pop().pop().eop();
    pops.postamble();
    test::DviBuilder deep;
    deep.preamble().page(1);
    for (int i = 0; i < 100; ++i) deep.push();
    for (int i = 0; i < 100; ++i) deep.pop();
    deep.eop().postamble();
    test::DviBuilder undefined;
    undefined.preamble().font_def(0, "tst").page(1).font(5).chars("a").eop().postamble();
    test::DviBuilder no_bop;
    no_bop.preamble().page(1).eop().byte(0).postamble();
    test::TfmSpec short_tfm = test::letters_font();
    short_tfm.truncate_to = 60;
    test::TfmSpec bad_index = test::letters_font();
    bad_index.chars[3].width_index = 40;
    test::TfmSpec bad_lengths = test::letters_font();
    bad_lengths.lengths.ec = 200;  // more characters than the file holds
    const test::TfmSpec font = test::letters_font();
    const Case cases[] = {
        {"DVI cut short", cut, font, "! unexpected eof on DVI file doc.dvi", false},
        {"no preamble", not_preamble, font, "! Bad DVI file doc.dvi: first byte not preamble (not a DVI file?)", false},
        {"identification 3", id3.bytes(), font, "! Bad DVI file doc.dvi: id byte not 2", false},
        {"undefined opcode", opcode.bytes(), font, "! DVI file contains unexpected command (250)", false},
        {"no bop", no_bop.bytes(), font, "! Bad DVI file doc.dvi: expected bop", false},
        {"more pops", pops.bytes(), font, "! More pops than pushes", true},
        {"deep pushes", deep.bytes(), font, "! Out of stack space", true},
        {"undefined font", undefined.bytes(), font, "! no font selected", false},
        {"TFM cut short", good.bytes(), short_tfm, "! Bad TFM file", false},
        {"TFM width index", good.bytes(), bad_index, "! Bad TFM file", false},
        {"TFM lengths", good.bytes(), bad_lengths, "! Bad TFM file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Conversion conversion;
        conversion.write_tfm("tst", c.tfm);
        conversion.write_dvi_bytes(c.dvi);
        ConversionResult r = conversion.run({"-q", "-M", "doc"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(std::string(": ") + c.message), std::string::npos) << r.err;
        EXPECT_TRUE(ends_with(r.err, "\n")) << r.err;
        std::string document = conversion.read("doc.ps");
        if (c.document_begun) {
            EXPECT_TRUE(ends_with(document, document_end)) << document.substr(document.size() > 300 ? document.size() - 300 : 0);
            EXPECT_EQ(document.rfind("%!PS-Adobe-2.0\n", 0), 0u);
            if (test::ghostscript_available()) {
                test::GhostscriptResult g = test::gs_bbox(conversion.file("doc.ps"));
                EXPECT_TRUE(g.ok()) << g.output;
            }
        } else {
            EXPECT_EQ(document, "");
            EXPECT_EQ(r.out, c.on_stdout);
        }
    }
}

// A font whose metrics are missing gets those of cmr10, with a warning, and
// the run goes on; without cmr10 either the run ends. A bitmap font without
// a PK file says both in its one warning.
TEST(RobustnessE2E, MissingMetricsFallBackToCmr10) {
    const std::string warning =
        "quorv: font tst at 300 dpi not found (no PK file, font generation is off, no TFM file); its characters "
        "are left blank, with the widths of cmr10\n";
    Conversion conversion;
    conversion.write_dvi(test::marked_pages({1}));
    ConversionResult r = conversion.run({"-q", "-M", "doc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": ! I can't find cmr10.tfm; please reinstall me with proper paths\n"), std::string::npos);
    conversion.write_tfm("cmr10", test::letters_font());
    r = conversion.run({"-q", "-M", "doc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::count_of(r.err, warning), 1u) << r.err;
    EXPECT_EQ(r.err.find("Checksum"), std::string::npos) << r.err;
    // A font printed with a PostScript font whose metrics are missing is told
    // as before, and counted at the end.
    conversion.write("psfonts.map", "tst Times-Roman\n");
    r = conversion.run({"-q", "-M", "doc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "quorv: Can't open font metric file tst.tfm\n"
              "quorv: I will use cmr10.tfm instead, so expect bad output.\n"
              "quorv: 1 font was set with the widths of cmr10: tst\n");
    if (test::ghostscript_available()) {
        std::string output;
        bool ok = false;
        EXPECT_EQ(test::rendered_marks(conversion.file("doc.ps"), &output, &ok), std::vector<int>{1});
        EXPECT_TRUE(ok) << output;
    }
}

TEST(RobustnessE2E, PathDump) {
    Conversion conversion;
    conversion.write_tfm("tst", test::letters_font());
    conversion.write_dvi(test::marked_pages({1}));
    ConversionResult r = conversion.run({"-d2", "-q", "-M", "doc"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string d = conversion.dir(), headers = QUORV_SOURCE_DIR "/prologues";
    // In this order, each after the one before.
    const std::string parts[] = {
        "input file doc.dvi output file doc.ps swmem 180000\n",
        "\npk path ",
        "\ntfm path " + d + "\n- directories:\n   " + d + "/\n",
        "\nfig path " + d + "\n- directories:\n   " + d + "/\n",
        "\nvf path " + d + "\n- directories:\n   " + d + "/\n",
        "\nconfig path " + d + "\n- directories:\n   " + d + "/\n",
        "\nheader path " + headers + "\n- directories:\n   " + headers + "/\n",
        "\nfli path ",
        "\nfli names px_core;px_rest\n- directories:\n",
    };
    size_t at = 0;
    for (const std::string& part : parts) {
        size_t found = r.err.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << part << "\n" << r.err;
        at = found + part.size();
    }
    // Without the bit there is no dump.
    r = conversion.run({"-q", "-M", "doc"});
    EXPECT_EQ(r.err.find("tfm path"), std::string::npos);
}

}  // namespace
}  // namespace quorv
