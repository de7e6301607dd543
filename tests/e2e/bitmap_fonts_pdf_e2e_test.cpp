// Bitmap fonts as PDF tools read them: a document in Computer Modern-like
// PK fonts goes through quorv and ps2pdf, and pdftotext gives its text back
// (ligatures, dashes, curly quotes, the accented letters of a T1 font);
// pdftoppm finds every glyph inside its font's box, which is the union of
// the boxes of the characters the section downloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/bitmap_conversion.hpp"
#include "support/dvi_builder.hpp"
#include "support/ghostscript.hpp"
#include "support/pk_builder.hpp"

namespace quorv {
namespace {

bool have(const char* program) {
    std::string output;
    return test::run_command(std::string("command -v ") + program + " >/dev/null 2>&1", &output) == 0;
}

// A glyph of its own size and place for every code: some reach below the
// baseline, some left of the reference point.
test::ArtGlyph glyph(int code) {
    int width = 5 + code % 4, height = 7 + code % 5;
    std::vector<std::string> rows(static_cast<size_t>(height), std::string(static_cast<size_t>(width), '#'));
    rows[1][1] = '.';
    return {code, rows, code % 3 == 0 ? -1 : 0, code % 7 == 0 ? height - 3 : height - 1, width + 2};
}

test::PkFile font_of(const std::vector<int>& codes) {
    std::vector<test::ArtGlyph> glyphs;
    for (int c : codes) glyphs.push_back(glyph(c));
    return test::art_font(glyphs);
}

std::vector<int> codes_of(const std::vector<std::vector<int>>& words) {
    std::vector<int> codes;
    for (const auto& word : words)
        for (int c : word)
            if (std::find(codes.begin(), codes.end(), c) == codes.end()) codes.push_back(c);
    return codes;
}

// One line per font, its words 12 pixels apart.
struct Line {
    std::string font;
    std::vector<std::vector<int>> words;
};

test::DviBuilder page_of(const std::vector<Line>& lines) {
    const int32_t px = test::units_per_pixel_300;
    test::DviBuilder dvi;
    dvi.preamble("pdf text", 1000, test::pixel_num, test::pixel_den);
    for (size_t k = 0; k < lines.size(); ++k)
        dvi.font_def(static_cast<int32_t>(k), lines[k].font, test::ten_point_units, test::ten_point_units);
    dvi.page(1);
    for (size_t k = 0; k < lines.size(); ++k) {
        dvi.push().down((40 + 30 * static_cast<int32_t>(k)) * px).font(static_cast<int32_t>(k));
        for (const auto& word : lines[k].words) {
            for (int c : word) dvi.set_char(c);
            dvi.right(12 * px);
        }
        dvi.pop();
    }
    dvi.eop().postamble();
    return dvi;
}

// OT1 text: "file office fine", an en and an em dash, and a quotation.
const Line ot1_line = {"qcmr10",
                       {{12, 'l', 'e'}, {'o', 14, 'c', 'e'}, {12, 'n', 'e'}, {123}, {124}, {92, 'o', 'k', 34}}};
// T1: "Français Straße", and the fi ligature of its own position.
const Line t1_line = {"qecrm1000", {{'F', 'r', 'a', 'n', 0xE7, 'a', 'i', 's'}, {'S', 't', 'r', 'a', 0xFF, 'e'},
                                    {0x1C, 'n', 'e'}}};

class BitmapFontsPdf : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::ghostscript_available() || !have("ps2pdf") || !have("pdftotext") || !have("pdftoppm"))
            GTEST_SKIP() << "Ghostscript or poppler-utils are not installed";
    }
    void add_font(const Line& line, const std::string& scheme) {
        test::PkFile pk = font_of(codes_of(line.words));
        ws.add_tfm(line.font, pk, scheme);
        ws.add_pk(line.font, pk, 300);
    }
    // Converts page.dvi with `options`, then makes page.pdf of it; what
    // pdftotext reads there, and in *rendering what pdftoppm printed.
    std::string pdf_text(const std::vector<std::string>& options, std::string* rendering = nullptr) {
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-o", "page.ps", "page.dvi"});
        test::BitmapRun run = ws.run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        std::string output;
        const std::string ps = test::shell_quoted(ws.file("page.ps")), pdf = test::shell_quoted(ws.file("page.pdf"));
        EXPECT_EQ(test::run_command("ps2pdf " + ps + " " + pdf + " 2>&1", &output), 0) << output;
        std::string text;
        EXPECT_EQ(test::run_command("pdftotext -enc UTF-8 " + pdf + " - 2>&1", &text), 0) << text;
        if (rendering != nullptr)
            test::run_command("pdftoppm -r 40 " + pdf + " " + test::shell_quoted(ws.file("img")) + " 2>&1", rendering);
        return text;
    }

    test::BitmapWorkspace ws;
};

TEST_F(BitmapFontsPdf, TextComesBackFromThePdfOfComputerModernAndT1Fonts) {
    add_font(ot1_line, "TeX text");
    add_font(t1_line, "EXTENDED TEX FONT ENCODING - LATIN");
    ws.write_dvi("page.dvi", page_of({ot1_line, t1_line}));
    for (const char* compression : {"-Z0", "-Z"}) {
        std::string rendering;
        std::string text = pdf_text({compression}, &rendering);
        for (const char* word : {"file", "office", "fine", "\u2013", "\u2014", "\u201cok\u201d", "Fran\u00e7ais",
                                 "Stra\u00dfe"})
            EXPECT_NE(text.find(word), std::string::npos) << compression << ": " << word << " in\n" << text;
        EXPECT_EQ(rendering.find("Bad bounding box"), std::string::npos) << compression << ": " << rendering;
        EXPECT_EQ(rendering, "") << compression;
    }
    std::string ps = test::read_file(ws.file("page.ps"));
    EXPECT_NE(ps.find("%%BeginProcSet: quorv-ot1.enc"), std::string::npos);
    EXPECT_NE(ps.find("%%BeginProcSet: quorv-t1.enc"), std::string::npos);
    EXPECT_NE(ps.find(" df /QuorvOT1Encoding dfenc"), std::string::npos);
}

// In a file of several sections each section defines its fonts again, and
// their glyphs are named in every one of them.
TEST_F(BitmapFontsPdf, EverySectionOfASharedFileNamesItsGlyphs) {
    add_font(ot1_line, "TeX text");
    const int32_t px = test::units_per_pixel_300;
    test::DviBuilder dvi;
    dvi.preamble("pdf text", 1000, test::pixel_num, test::pixel_den).font_def(0, ot1_line.font, test::ten_point_units,
                                                                               test::ten_point_units);
    for (int page = 1; page <= 3; ++page) {
        dvi.page(page).down(40 * px).font(0);
        for (const auto& word : ot1_line.words) {
            for (int c : word) dvi.set_char(c);
            dvi.right(12 * px);
        }
        dvi.eop();
    }
    dvi.postamble();
    ws.write_dvi("page.dvi", dvi);
    std::string text = pdf_text({"-S", "1"});
    size_t pages = 0;
    for (size_t at = text.find("office"); at != std::string::npos; at = text.find("office", at + 1)) ++pages;
    EXPECT_EQ(pages, 3u) << text;
    EXPECT_EQ(test::count_of(test::read_file(ws.file("page.ps")), "\n%QUORVBeginSection\n"), 3u);
}

// A font whose encoding is not known, and every font once glyph names are
// switched off, keeps the names of today: the codes themselves.
TEST_F(BitmapFontsPdf, UnknownEncodingsAndSwitchedOffNamesKeepNumericNames) {
    const Line plain = {"qplain", {{'A', 'b', 'c'}}};
    add_font(plain, "UNSPECIFIED");
    add_font(ot1_line, "TeX text");
    ws.write_dvi("page.dvi", page_of({plain, ot1_line}));
    std::string text = pdf_text({});
    EXPECT_NE(text.find("Abc"), std::string::npos) << text;
    std::string ps = test::read_file(ws.file("page.ps"));
    // The definition follows the font's comment line: "/Fb 3 100 df", then its first string.
    size_t comment = ps.find("%QUORVBitmapFont: Fb qplain");
    ASSERT_NE(comment, std::string::npos);
    std::string definition = ps.substr(ps.find('\n', comment) + 1, 13);
    EXPECT_EQ(definition, "/Fb 3 100 df<") << "no dfenc after the font of no known encoding";
    ws.config("g0\n");
    text = pdf_text({});
    EXPECT_EQ(text.find("office"), std::string::npos) << text;
    ps = test::read_file(ws.file("page.ps"));
    EXPECT_EQ(ps.find("dfenc<"), std::string::npos);
    EXPECT_EQ(ps.find("quorv-ot1.enc"), std::string::npos);
}

// A font the map names, printed as a bitmap (-V), takes the encoding of its
// map line.
TEST_F(BitmapFontsPdf, TheFontMapsEncodingNamesABitmapFont) {
    const Line mapped = {"qmapped", {{'A', 'B'}}};
    add_font(mapped, "TeX text");
    std::string names;
    for (int c = 0; c < 65; ++c) names += "/.notdef ";
    ws.write("headers/qmine.enc", "% two names of our own\n/QMineEncoding [ " + names + "/Eacute /Oslash ] def\n");
    ws.write("config/qtest.map", "qmapped QMapped <qmine.enc <qmapped.pfb\n");
    ws.config("p +qtest.map\n");
    ws.environment["QUORVHEADERS"] = ws.file("headers") + ":" + QUORV_SOURCE_DIR "/prologues";
    ws.write_dvi("page.dvi", page_of({mapped}));
    std::string text = pdf_text({"-V"});
    EXPECT_NE(text.find("\u00c9\u00d8"), std::string::npos) << text;
    std::string ps = test::read_file(ws.file("page.ps"));
    EXPECT_NE(ps.find("%%BeginProcSet: qmine.enc"), std::string::npos);
    EXPECT_EQ(ps.find("quorv-ot1.enc"), std::string::npos);
}

// The box of a font is the union of the boxes of the characters sent in
// the section and of the reference point, in pixels: x from minus the
// offset to the width minus it, y from the reference row + 1 - height up
// to the reference row + 1. A font whose only character lies above the
// baseline and right of the reference point (a minus sign) still gets a
// box that PDF readers take.
TEST_F(BitmapFontsPdf, TheFontBoxIsTheUnionOfTheSentCharactersBoxes) {
    const test::ArtGlyph minus = {0, std::vector<std::string>(4, std::string(50, '#')), -7, 22, 65};
    struct Case {
        std::vector<test::ArtGlyph> glyphs;
    };
    const Case cases[] = {
        {{glyph('a'), glyph('b'), glyph('c'), glyph('n')}},
        {{minus}},
    };
    for (const Case& c : cases) {
        test::BitmapWorkspace ws;
        test::PkFile pk = test::art_font(c.glyphs);
        ws.add_pk("qbox", pk, 300);
        Line line = {"qbox", {{}}};
        int llx = 0, lly = 0, urx = 0, ury = 0;
        for (const test::ArtGlyph& g : c.glyphs) {
            line.words[0].push_back(g.code);
            int w = static_cast<int>(g.rows[0].size()), h = static_cast<int>(g.rows.size());
            llx = std::min(llx, -g.hoff);
            urx = std::max(urx, w - g.hoff);
            lly = std::min(lly, g.voff + 1 - h);
            ury = std::max(ury, g.voff + 1);
        }
        ws.write_dvi("page.dvi", page_of({line}));
        test::BitmapRun run = ws.run({"-q", "-o", "page.ps", "page.dvi"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::string output;
        const std::string ps = test::shell_quoted(ws.file("page.ps")), pdf = test::shell_quoted(ws.file("page.pdf"));
        test::run_command("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + ps +
                              " -c 'TeXDict /Fa get 0 get /FontBBox get ==' 2>&1",
                          &output);
        EXPECT_EQ(output, "[" + std::to_string(llx) + " " + std::to_string(lly) + " " + std::to_string(urx) + " " +
                              std::to_string(ury) + "]\n");
        EXPECT_EQ(test::run_command("ps2pdf " + ps + " " + pdf + " 2>&1", &output), 0) << output;
        test::run_command("pdftoppm -r 72 " + pdf + " " + test::shell_quoted(ws.file("img")) + " 2>&1", &output);
        EXPECT_EQ(output, "");
    }
}

}  // namespace
}  // namespace quorv
