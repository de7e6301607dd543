// The documents written for a fixed set of inputs and option sets must stay
// the same to the byte while the conversion is made faster: each output's
// digest is compared with the one recorded in output_digests.txt.
//
// The inputs cover every kind of document: bitmap fonts in every PK form,
// Type 1 fonts (partial and whole download, re-encoded, transformed,
// resident), virtual fonts over both, specials of every family (color,
// backgrounds, literals, figures and their fonts, tpic and zq: drawing,
// bitmap pictures, paper), hyperlinks, and long words.
//
// A deliberate change of the output records the digests again:
//   QUORV_RECORD_OUTPUT_DIGESTS=1 build/tests/quorv_e2e_tests --gtest_filter='OutputIdentity*'
// rewrites tests/e2e/output_digests.txt from the binary just built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/bitmap_conversion.hpp"
#include "support/dvi_builder.hpp"
#include "support/picture_builder.hpp"
#include "support/pk_builder.hpp"
#include "support/tfm_builder.hpp"
#include "support/type1_builder.hpp"
#include "support/type1_check.hpp"
#include "support/vf_builder.hpp"

namespace quorv {
namespace {

const char* const digest_file = QUORV_SOURCE_DIR "/tests/e2e/output_digests.txt";
const int32_t pt = 65536;

// FNV-1a, 64 bits: enough to tell two documents apart.
uint64_t digest_of(const std::string& bytes, uint64_t h = 14695981039346656037ull) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex64(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// A glyph of its own shape for every code: a box outline with a bar whose
// place, and a size, depend on the code. Long-form characters have the
// same shapes and are downloaded with explicit parameters.
test::ArtGlyph glyph_for(int code) {
    int width = 6 + code % 11, height = 8 + (code * 7) % 13;
    std::vector<std::string> rows(static_cast<size_t>(height), std::string(static_cast<size_t>(width), '.'));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            bool bar = y == (code * 3) % height || x == (code * 5) % width;
            if (edge || bar) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
        }
    return {code, rows, code % 3 - 1, height - 1 - code % 4, width + 1 + code % 3};
}

std::vector<test::ArtGlyph> font_glyphs(int first, int last, int step) {
    std::vector<test::ArtGlyph> glyphs;
    for (int c = first; c <= last; c += step) glyphs.push_back(glyph_for(c));
    return glyphs;
}

// "qia": codes 0..255 (the unprintable ones too); "qib": letters, with a few
// characters in long form and one large glyph.
test::PkFile font_a(int scale) { return test::art_font(font_glyphs(0, 255, 1), scale); }
test::PkFile font_b(int scale) {
    std::vector<test::ArtGlyph> glyphs = font_glyphs('A', 'z', 1);
    std::vector<std::string> big(90, std::string(70, '.'));
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 70; ++x)
            if ((x * x + y * y) % 97 < 40 || x == y) big[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
    glyphs.push_back({'~', big, 3, 80});
    test::PkFile pk = test::art_font(glyphs, scale);
    for (test::PkGlyph& g : pk.glyphs)
        if (g.code % 9 == 0 || g.code == '~') g.form = test::PkForm::long_form;
    return pk;
}

// A line of words in `font`: letters, escaped characters, kerns and the
// four kinds of horizontal move; the same text for the same seed.
void words(test::DviBuilder& dvi, uint32_t& random, int count, int32_t font, int first = 'a', int span = 26) {
    auto next = [&random](uint32_t n) {
        random = random * 1103515245u + 12345u;
        return (random >> 16) % n;
    };
    dvi.font(font);
    for (int word = 0; word < count; ++word) {
        int length = 1 + static_cast<int>(next(7));
        for (int i = 0; i < length; ++i) dvi.set_char(first + static_cast<int>(next(static_cast<uint32_t>(span))));
        if (next(5) == 0) dvi.right(-static_cast<int32_t>(next(pt)));
        if (word == 0) dvi.w(3 * pt + static_cast<int32_t>(next(pt)));
        else if (next(4) == 0) dvi.x(4 * pt + static_cast<int32_t>(next(pt)));
        else dvi.w0();
    }
}

// Text pages: words in two fonts at two sizes, every kind of move and rule,
// characters that need escaping in a string, page counters for selection.
test::DviBuilder text_document() {
    test::DviBuilder dvi;
    dvi.preamble(" identity text", 1000);
    dvi.font_def(3, "qia", 10 * pt, 10 * pt).font_def(70, "qib", 10 * pt, 10 * pt).font_def(9, "qia", 20 * pt, 10 * pt);
    const int32_t counters[] = {1, 2, -3, 4, 5, 6, 7, 7, 9};
    uint32_t random = 12345;
    auto next = [&random](uint32_t n) {
        random = random * 1103515245u + 12345u;
        return (random >> 16) % n;
    };
    for (int p = 0; p < 9; ++p) {
        dvi.page(counters[p], {p, 0, 0, 0, 0, 0, 0, 0, 0});
        dvi.push().down(20 * pt).right(30 * pt).font(70).chars("Running (head) \\ of page").pop();
        dvi.push().down(24 * pt).put_rule(pt / 3, 300 * pt).pop();
        dvi.down(40 * pt);
        for (int line = 0; line < 30; ++line) {
            if (line == 0) dvi.y(13 * pt);
            else if (line % 7 == 3) dvi.z(15 * pt);
            else if (line % 2) dvi.y0();
            else dvi.z0();
            dvi.push();
            int font = line % 5 == 2 ? 9 : 3;
            dvi.font(font);
            bool first = true;
            for (int word = 0; word < 9; ++word) {
                int length = 1 + static_cast<int>(next(7));
                for (int i = 0; i < length; ++i) {
                    int code = 'a' + static_cast<int>(next(26));
                    if (next(13) == 0) code = static_cast<int>("()\\%"[next(4)]);
                    if (next(29) == 0) code = static_cast<int>(next(256));
                    if (next(31) == 0) dvi.put_char(code).right(pt);
                    else dvi.set_char(code);
                }
                if (next(5) == 0) dvi.right(-static_cast<int32_t>(next(3 * pt)));   // kerns
                if (next(7) == 0) dvi.right(static_cast<int32_t>(next(pt / 2)));
                if (first) {
                    dvi.w(3 * pt + static_cast<int32_t>(next(pt)));
                    first = false;
                } else if (next(4) == 0) {
                    dvi.x(4 * pt + static_cast<int32_t>(next(pt)));
                } else {
                    dvi.w0();
                }
                if (next(11) == 0) dvi.font(70).chars("Mixed").font(font);
                if (next(17) == 0) dvi.down(static_cast<int32_t>(next(pt)) - pt / 2);   // small vertical kerns
            }
            dvi.pop();
            if (line % 9 == 8) dvi.push().set_rule(pt / 2, 200 * pt).set_rule(2 * pt, pt / 5).pop();
        }
        // Far moves, a rule left of the origin, a hairline and rules of no size.
        dvi.push().right(-40 * pt).down(-30 * pt).put_rule(10 * pt, 5 * pt).pop();
        dvi.push().right(30000 * pt).font(3).chars("far").pop();
        dvi.push().down(-30000 * pt).font(3).chars("up").pop();
        dvi.push().set_rule(1, 1).set_rule(0, 10 * pt).set_rule(10 * pt, -1).put_rule(-5, 5).pop();
        dvi.push().down(30 * pt).right(150 * pt).font(70).set_char('~').chars(std::to_string(counters[p])).pop();
        dvi.eop();
    }
    dvi.postamble();
    return dvi;
}

// Long words: runs of up to twenty characters (more than the eight the
// rendering takes at once), after and before spaces and kerns of every
// operand size, with characters that need escaping.
test::DviBuilder words_document() {
    test::DviBuilder dvi;
    dvi.preamble(" identity words", 1000);
    dvi.font_def(3, "qia", 10 * pt, 10 * pt).font_def(70, "qib", 10 * pt, 10 * pt);
    uint32_t random = 4242;
    auto next = [&random](uint32_t n) {
        random = random * 1103515245u + 12345u;
        return (random >> 16) % n;
    };
    for (int p = 0; p < 3; ++p) {
        dvi.page(p + 1);
        dvi.down(30 * pt);
        for (int line = 0; line < 40; ++line) {
            dvi.down(12 * pt).push().font(line % 3 ? 3 : 70);
            for (int word = 0; word < 6; ++word) {
                const int length = 1 + static_cast<int>(next(20));
                for (int i = 0; i < length; ++i) {
                    int code = 'a' + static_cast<int>(next(26));
                    if (next(17) == 0) code = static_cast<int>("()\\%"[next(4)]);
                    dvi.set_char(code);
                }
                switch (next(7)) {
                    case 0: dvi.right(-static_cast<int32_t>(next(pt))); break;               // a kern
                    case 1: dvi.right(static_cast<int32_t>(next(200 * pt))); break;          // far right
                    case 2: dvi.w(3 * pt + static_cast<int32_t>(next(pt))); break;
                    case 3: dvi.x(static_cast<int32_t>(next(40))); break;                    // tiny kern in x
                    case 4: dvi.x0(); break;
                    default: dvi.w0(); break;
                }
            }
            dvi.pop();
        }
        dvi.eop();
    }
    dvi.postamble();
    return dvi;
}

// Nesting and fonts defined inside pages, at another magnification.
test::DviBuilder nested_document() {
    test::DviBuilder dvi;
    dvi.preamble(" identity nested", 1000);
    dvi.font_def(0, "qia", 10 * pt, 10 * pt);
    for (int p = 1; p <= 3; ++p) {
        dvi.page(p);
        if (p == 2) dvi.font_def(300, "qib", 10 * pt, 10 * pt);
        dvi.down(72 * pt).right(72 * pt).font(0);
        for (int depth = 0; depth < 40; ++depth) {
            dvi.push().right(depth * pt / 3).down(depth * pt / 2).set_char('a' + depth % 26);
            if (depth % 5 == 0) dvi.w(depth * pt / 7).w0().x(-depth * pt / 9).x0();
            if (depth % 6 == 0) dvi.y(pt / 5).y0().z(-pt / 7).z0();
        }
        for (int depth = 0; depth < 40; ++depth) dvi.pop().set_char('z' - depth % 26);
        if (p >= 2) dvi.font(300).chars("Page").font(0);
        dvi.nop().chars("end").eop();
    }
    dvi.postamble();
    return dvi;
}

// Type 1 fonts: "QIdRoman" (PFB, standard encoding, subroutines, an
// accented character) and "QIdSans" (PFA, an encoding of its own). The TeX
// fonts: qtr and qts plain, qte re-encoded by qid.enc, qtx extended, qtl
// slanted, qtm the resident Times-Roman.
test::Type1FontSpec roman_spec() {
    test::Type1FontSpec spec;
    spec.font_name = "QIdRoman";
    spec.subrs = {test::CharString::subr_return(), test::CharString::subr_return(), test::CharString::subr_return(),
                  test::CharString::subr_return(), test::CharString::subr_return(), test::CharString::subr_return()};
    for (int c = 'a'; c <= 'z'; ++c) {
        int width = 400 + (c * 37) % 300;
        std::string name(1, static_cast<char>(c));
        if (c % 3 == 0) spec.glyphs.push_back({name, test::CharString::calling(width, {4 + c % 2})});
        else spec.glyphs.push_back({name, test::CharString::glyph(width)});
    }
    spec.glyphs.push_back({"A", test::CharString::glyph(650)});
    spec.glyphs.push_back({"E", test::CharString::calling(610, {5})});
    spec.glyphs.push_back({"acute", test::CharString::glyph(300)});
    spec.glyphs.push_back({"Aacute", test::CharString::seac(test::std_A, test::std_acute)});
    return spec;
}

test::Type1FontSpec sans_spec() {
    test::Type1FontSpec spec;
    spec.font_name = "QIdSans";
    for (int c = 'a'; c <= 'z'; ++c) {
        std::string name(1, static_cast<char>(c));
        spec.glyphs.push_back({name, test::CharString::glyph(350 + (c * 53) % 250)});
        spec.encoding.push_back({c, name});
    }
    spec.encoding.push_back({'(', "a"});
    spec.encoding.push_back({200, "z"});
    spec.hex_upper = false;
    return spec;
}

// The vector of qte: code c shows the letter 'a' + (c * 7) % 26, code 200
// the accented capital.
std::string encoding_vector() {
    std::string text = "/QIdEnc [\n";
    for (int c = 0; c < 256; ++c) {
        if (c == 200) text += "/Aacute\n";
        else if (c >= 32 && c < 127) text += "/" + std::string(1, static_cast<char>('a' + (c * 7) % 26)) + "\n";
        else text += "/.notdef\n";
    }
    return text + "] def\n";
}

test::TfmSpec type1_metrics() {
    test::TfmSpec tfm;
    for (int c = 0; c < 256; ++c) tfm.chars.push_back({c, test::fix_one * (300 + (c * 41) % 200 * 2) / 1000});
    tfm.params = {0, test::fix_one / 3, test::fix_one / 6, test::fix_one / 9, test::fix_one / 2, test::fix_one, 0};
    return tfm;
}

const char font_map[] =
    "% the identity fonts\n"
    "qtr QIdRoman <qidr.pfb\n"
    "qts QIdSans <qids.pfa\n"
    "qte QIdRoman \"QIdEnc ReEncodeFont\" <qid.enc <qidr.pfb\n"
    "qtx QIdSans \"1.2 ExtendFont\" <qids.pfa\n"
    "qtl QIdRoman \".167 SlantFont\" <qidr.pfb\n"
    "qtm Times-Roman\n";

test::DviBuilder type1_document() {
    test::DviBuilder dvi;
    dvi.preamble(" identity type1", 1000);
    const char* names[] = {"qtr", "qts", "qte", "qtx", "qtl", "qtm"};
    for (int k = 0; k < 6; ++k) dvi.font_def(10 + k, names[k], (8 + 2 * k) * pt, 10 * pt);
    dvi.font_def(20, "qtr", 17 * pt, 10 * pt);
    dvi.font_def(21, "qia", 10 * pt, 10 * pt);
    uint32_t random = 777;
    for (int p = 1; p <= 4; ++p) {
        dvi.page(p);
        dvi.down(50 * pt);
        for (int line = 0; line < 18; ++line) {
            dvi.down(14 * pt).push();
            int font = (line + p) % 7 == 6 ? 20 : 10 + (line + p) % 6;
            words(dvi, random, 6, font);
            if (line % 4 == 1) dvi.font(12).set_char(200).set_char('(').font(11).set_char('(').set_char(200);
            if (line % 5 == 2) words(dvi, random, 2, 21);   // a bitmap font between them
            if (line % 3 == 0) dvi.font(10).set_char(193).set_char('A').set_char('E');
            dvi.pop();
        }
        dvi.push().down(20 * pt).font(20).chars("Aa").put_rule(pt, 40 * pt).pop();
        dvi.eop();
    }
    dvi.postamble();
    return dvi;
}

// Virtual fonts: "qva" over qia and qtr, whose packets set characters of
// both, rules, moves, nested pushes and a color special, and use "qvb", a
// virtual font over qib, for its capitals.
void add_virtual_fonts(test::BitmapWorkspace& ws) {
    test::VfFile b;
    b.fonts.push_back({0, "qib", 1 << 20, 10 << 20});
    for (int c = 'A'; c <= 'Z'; ++c) {
        test::DviBuilder p;
        p.set_char(c);
        if (c % 4 == 0) p.push().down(pt / 2).set_char('a' + (c - 'A')).pop();
        b.chars.push_back({c, test::packet(p), (1 << 20) * 3 / 5});
    }
    ws.write("vf/qvb.vf", test::build_vf(b));

    test::VfFile a;
    a.fonts.push_back({5, "qia", 1 << 20, 10 << 20});
    a.fonts.push_back({6, "qtr", (1 << 20) * 6 / 5, 10 << 20});
    a.fonts.push_back({7, "qvb", 1 << 20, 10 << 20});
    for (int c = 0; c < 128; ++c) {
        test::DviBuilder p;
        switch (c % 8) {
            case 0: p.set_char(c); break;                                             // the first font
            case 1: p.font(6).set_char('a' + c % 26).font(5).set_char(c); break;
            case 2: p.push().right(pt).set_char(c).pop().right(2 * pt); break;
            case 3: p.set_rule(pt / 3, 2 * pt).w(pt / 4).set_char(c).w0(); break;
            case 4: p.font(7).set_char('A' + c % 26); break;                          // a nested virtual font
            case 5: p.special("color push rgb 1 0 0").set_char(c).special("color pop"); break;
            case 6: p.down(-pt).set_char(c).down(pt).x(pt / 5).set_char(c).x0(); break;
            default: p.put_char(c).put_rule(4 * pt, pt / 5).right(pt * 3); break;
        }
        a.chars.push_back({c, test::packet(p), (1 << 20) * (400 + c * 3) / 1000, c == 77});
    }
    ws.write("vf/qva.vf", test::build_vf(a));
    test::TfmSpec tfm;
    for (int c = 0; c < 128; ++c) tfm.chars.push_back({c, (1 << 20) * (400 + c * 3) / 1000});
    ws.write("tfm/qva.tfm", test::build_tfm(tfm));
    test::TfmSpec caps;
    for (int c = 'A'; c <= 'Z'; ++c) caps.chars.push_back({c, (1 << 20) * 3 / 5});
    ws.write("tfm/qvb.tfm", test::build_tfm(caps));
}

test::DviBuilder virtual_document() {
    test::DviBuilder dvi;
    dvi.preamble(" identity virtual", 1000);
    dvi.font_def(1, "qva", 10 * pt, 10 * pt).font_def(2, "qva", 20 * pt, 10 * pt).font_def(3, "qvb", 10 * pt, 10 * pt);
    dvi.font_def(4, "qia", 10 * pt, 10 * pt);
    uint32_t random = 4242;
    for (int p = 1; p <= 3; ++p) {
        dvi.page(p);
        dvi.down(60 * pt);
        for (int line = 0; line < 16; ++line) {
            dvi.down(16 * pt).push();
            words(dvi, random, 5, line % 3 == 2 ? 2 : 1, 0, 128);
            words(dvi, random, 2, 3, 'A', 26);
            words(dvi, random, 2, 4);
            dvi.pop();
        }
        dvi.eop();
    }
    dvi.postamble();
    return dvi;
}

// An EPS figure: a filled square whose declared box is 10 20 110 120.
const char box_eps[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 120\n%%EndComments\n"
    "10 20 moveto 100 0 rlineto 0 100 rlineto -100 0 rlineto closepath fill\n";
// A figure that names a PostScript font and a bitmap font of the document.
const char font_eps[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n%%DocumentFonts: Times-Roman\n"
    "%*Font: qia 9.96265 9.96265 61:e\n%%EndComments\n"
    "/Times-Roman findfont 10 scalefont setfont 0 0 moveto (x) show\n"
    "0 10 moveto (abc) qia 9.96265 fshow\n";

void add_figures(test::BitmapWorkspace& ws) {
    ws.write("box.eps", box_eps);
    ws.write("fonts.eps", font_eps);
    ws.write("headers/qhead.pro", "%!\n/qheadproc { pop } def\n");
    ws.write("headers/qextra.pro", "%!\n% an extra header\n/qextra 1 def\n");
    test::Art art;
    for (int y = 0; y < 12; ++y) {
        std::string row;
        for (int x = 0; x < 21; ++x) row += (x * y + x) % 5 < 2 ? '#' : '.';
        art.push_back(row);
    }
    ws.write("pic.pcx", test::pcx_file(test::pcx_from_art(art)));
    ws.write("pic.bmp", test::bmp_file(test::bmp_from_art(art, 4)));
    ws.write("pic.msp", test::msp_file(2, 21, 12, test::msp_rows_from_art(art)));
}

// Pages dense with specials of every family between words of text.
test::DviBuilder specials_document() {
    test::DviBuilder dvi;
    dvi.preamble(" identity specials", 1000);
    dvi.font_def(0, "qia", 10 * pt, 10 * pt).font_def(1, "qtr", 10 * pt, 10 * pt);
    const std::vector<std::vector<std::string>> page_specials = {
        {"papersize=8.5in,11in", "header=qhead.pro", "!/qlit 2 def", "color push rgb 1 0 0", "color push Maroon",
         "color pop", "psfile=box.eps llx=10 lly=20 urx=110 ury=120 rwi=500", "color pop", "ps: 1 setlinewidth",
         "\" 0 0 moveto 72 0 rlineto stroke", "ps::[begin] gsave", "ps::[end] grestore", "pn 8", "pa 0 0",
         "pa 1000 500", "pa 0 1000", "fp", "warning this is a warning"},
        {"background gray 0.9", "color push cmyk 0 1 1 0", "psfile=box.eps hscale=50 vscale=70 angle=30",
         "PSfile=box.eps llx=10 lly=20 urx=60 ury=70 clip", "color pop", "pn 3", "pa 0 0", "pa 700 300", "da 0.1",
         "pa 0 0", "pa 300 800", "dt 0.05", "pa 0 0", "pa 500 500", "pa 1000 0", "sp", "pa 0 0", "pa 500 200",
         "pa 1000 0", "sp 0.1", "ar 500 500 400 300 0 6.28319", "ia 500 500 200 100 0 3.14159", "sh 0.5",
         "ar 200 200 100 100 0 6.28319", "wh", "pa 0 0", "pa 100 0", "pa 100 100", "ip", "bk", "pa 0 0",
         "pa 50 50", "fp", "tx 0f0f0f0f", "pa 0 0", "pa 200 0", "pa 200 200", "ip"},
        {"color rgb 0 0 1", "psfile=fonts.eps llx=0 lly=0 urx=20 ury=20", "zq:linewidth 2pt", "zq:moveto",
         "zq:point 1", "zq:lineto", "zq:point 2", "zq:line 1 2 1bp", "zq:graph pic.pcx 1in 0.5in",
         "zq:graph pic.bmp", "zq:graph pic.msp 20mm", "ps: plotfile box.eps", "landscape", "src:12 doc.tex",
         "html:<a name=\"third\">", "html:</a>", "unknownword=3", "color push gray 0.5", "color pop"},
        {"background rgb 1 1 0.8", "color push rgb 0 1 0", "html:<a href=\"#third\">", "html:</a>",
         "psfile=box.eps llx=10 lly=20 urx=110 ury=120 rwi=300 rhi=900 hoffset=10 voffset=-20",
         "\"/Helvetica findfont 8 scalefont setfont 0 0 moveto (x) show", "color pop", "color pop"},
    };
    uint32_t random = 99;
    int p = 0;
    for (const std::vector<std::string>& specials : page_specials) {
        dvi.page(++p);
        dvi.down(40 * pt).right(20 * pt);
        for (size_t k = 0; k < specials.size(); ++k) {
            dvi.push().down(static_cast<int32_t>(k) * 11 * pt).right(static_cast<int32_t>(k % 5) * 30 * pt);
            words(dvi, random, 2, k % 2 == 0 ? 0 : 1);
            dvi.special(specials[k]);
            words(dvi, random, 1, 0);
            dvi.pop();
        }
        dvi.eop();
    }
    dvi.postamble();
    return dvi;
}

// Hyperlinks: anchors and links within a page, across pages, to the web,
// nested in pushes, over a line end and around characters of several fonts.
test::DviBuilder links_document() {
    test::DviBuilder dvi;
    dvi.preamble(" identity links", 1000);
    dvi.font_def(0, "qia", 10 * pt, 10 * pt).font_def(1, "qtr", 10 * pt, 10 * pt);
    uint32_t random = 5;
    for (int p = 1; p <= 3; ++p) {
        dvi.page(p).down(60 * pt);
        for (int line = 0; line < 10; ++line) {
            dvi.down(14 * pt).push();
            words(dvi, random, 2, 0);
            std::string here = "p" + std::to_string(p) + "l" + std::to_string(line);
            if (line % 3 == 0) dvi.special("html:<a name=\"" + here + "\">");
            else if (line % 3 == 1) dvi.special("html:<a href=\"#p" + std::to_string(4 - p) + "l0\">");
            else dvi.special("html:<A HREF=\"http://example.org/" + here + "\">");
            words(dvi, random, 2, line % 2);
            if (line % 4 == 3) dvi.pop().down(14 * pt).push();   // the link runs on to the next line
            words(dvi, random, 1, 0);
            dvi.special("html:</a>");
            words(dvi, random, 1, 1);
            dvi.pop();
        }
        dvi.eop();
    }
    dvi.postamble();
    return dvi;
}

struct OptionSet {
    const char* name;
    std::vector<std::string> args;
};

const std::vector<OptionSet> option_sets = {
    {"default", {}},
    {"compressed", {"-Z"}},
    {"dpi600", {"-D", "600"}},
    {"dpi600-compressed", {"-D", "600", "-Z"}},
    {"reverse", {"-r"}},
    {"sections", {"-S", "2"}},
    {"conserve-memory", {"-a"}},
    {"no-drift", {"-e", "0"}},
    {"wide-drift", {"-e", "9"}},
    {"separate-files", {"-i", "-S", "3"}},
    {"copies", {"-C", "2", "-c", "2"}},
    {"page-copies", {"-b", "2"}},
    {"landscape", {"-t", "landscape"}},
    {"paper-a4", {"-t", "a4"}},
    {"magnified", {"-x", "2000"}},
    {"magnified-y", {"-y", "2000"}},
    {"offset", {"-O", "1in,-0.5in"}},
    {"page-range", {"-p", "2", "-l", "7", "-n", "4"}},
    {"absolute-range", {"-p", "=2", "-l", "=3"}},
    {"odd-pages", {"-A"}},
    {"even-pages", {"-B"}},
    {"no-comments", {"-N"}},
    {"small-memory", {"-a", "-Z", "-S", "1"}},
    {"epsf", {"-E"}},   // more than one page: refused with a message
    {"epsf-one-page", {"-E", "-p", "2", "-n", "1"}},
    {"save-restore", {"-s"}},
    {"no-font-making", {"-M"}},
    {"partial-fonts", {"-j"}},
    {"whole-fonts", {"-j0"}},
    {"hyperlinks", {"-z"}},
    {"hyperlinks-reverse", {"-z", "-r", "-S", "2"}},
    {"crop-marks", {"-k"}},
    {"manual-feed", {"-m"}},
    {"control-d", {"-F"}},
    {"extra-header", {"-h", "qextra.pro"}},
    {"pull-comments", {"-K"}},
    {"no-string-trick", {"-U"}},
    {"resolutions", {"-X", "600", "-Y", "1200"}},
};

// The document names the DVI file by its full path, and that path's length
// decides where later lines break. So every path the binary is given leads
// through a link of a fixed-length name, and that name is neutralised before
// the digest; the command-line comment (which names the binary) is left out.
std::string neutral(std::string text, const std::string& link_dir) {
    const std::string fixed = "/tmp/qid-XXXXXX";
    for (size_t at = text.find(link_dir); at != std::string::npos; at = text.find(link_dir, at + fixed.size()))
        text.replace(at, link_dir.size(), fixed);
    std::string kept;
    std::istringstream lines(text);
    bool in_command_line = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("%QUORVCommandLine:", 0) == 0) in_command_line = true;
        else if (line.rfind("%+", 0) != 0) in_command_line = false;
        if (!in_command_line) kept += line + "\n";
    }
    if (!text.empty() && text.back() != '\n' && !kept.empty()) kept.pop_back();
    return kept;
}

const char* const documents[] = {"text", "nested", "type1", "virtual", "specials", "links", "words"};

// The digests of every option set for every document, as "document option
// digest" lines.
// Every Type 1 font a document carries, reduced or whole, holds each glyph
// its encoding names, each accent part and each subroutine they reach, as
// the font file has them (the independent check of the test support).
void expect_right_subsets(const std::string& ps, const test::BitmapWorkspace& ws, const std::string& what) {
    static const std::map<std::string, std::string> files = {{"QIdRoman", "type1/qidr.pfb"},
                                                             {"QIdSans", "type1/qids.pfa"}};
    for (const auto& [name, text] : test::document_fonts(ps)) {
        auto file = files.find(name);
        if (file == files.end() || text.find("currentfile eexec") == std::string::npos) continue;
        std::vector<std::string> problems = test::check_subset(
            test::decode_type1_file(test::read_file(ws.file(file->second))), test::decode_type1_file(text));
        EXPECT_TRUE(problems.empty()) << what << ", " << name << ": " << problems.size() << " problems, first "
                                      << problems[0];
    }
}

std::vector<std::string> current_digests() {
    test::BitmapWorkspace ws;
    for (int scale : {1, 2, 4}) {
        ws.add_pk("qia", font_a(scale), 300 * scale);
        ws.add_pk("qib", font_b(scale), 300 * scale);
    }
    ws.write("type1/qidr.pfb", test::build_pfb(roman_spec()));
    ws.write("type1/qids.pfa", test::build_pfa(sans_spec()));
    ws.write("type1/qid.enc", encoding_vector());
    for (const char* name : {"qtr", "qts", "qte", "qtx", "qtl", "qtm"})
        ws.write(std::string("tfm/") + name + ".tfm", test::build_tfm(type1_metrics()));
    ws.write("config/psfonts.map", font_map);
    add_virtual_fonts(ws);
    add_figures(ws);
    std::filesystem::create_directories(ws.file("tmp"));
    ws.write_dvi("text.dvi", text_document());
    ws.write_dvi("nested.dvi", nested_document());
    ws.write_dvi("type1.dvi", type1_document());
    ws.write_dvi("virtual.dvi", virtual_document());
    ws.write_dvi("specials.dvi", specials_document());
    ws.write_dvi("links.dvi", links_document());
    ws.write_dvi("words.dvi", words_document());

    char link_pattern[] = "/tmp/qid-XXXXXX";
    EXPECT_NE(mkdtemp(link_pattern), nullptr);
    const std::string link_dir = link_pattern;
    const std::string d = link_dir + "/d";
    std::filesystem::create_directory_symlink(ws.path(), d);
    ws.environment = {
        {"SOURCE_DATE_EPOCH", "1700000000"},
        {"HOME", d},
        {"TEXCONFIG", d + "/config"},
        {"TEXFONTS", d + "/tfm"},
        {"VFFONTS", d + "/vf"},
        {"TEXINPUTS", d},
        {"TEXPICTS", d},
        {"TMPDIR", d + "/tmp"},
        {"QUORVHEADERS", std::string(QUORV_SOURCE_DIR) + "/prologues;" + d + "/type1;" + d + "/headers"},
    };
    ws.pk_path = d + "/pk/dpi%d/%f.%p";

    std::vector<std::string> lines;
    int run = 0;
    // A directory to keep every document in, to compare them by hand.
    const char* keep = std::getenv("QUORV_KEEP_OUTPUT_DOCUMENTS");
    for (const char* document : documents) {
        for (const OptionSet& set : option_sets) {
            // Each run writes files of a name of its own: out<run>.ps, and
            // out<run>.001 ... for separate section files.
            std::string base = "out" + std::to_string(++run);
            std::vector<std::string> args = set.args;
            args.insert(args.end(), {"-q", "-o", base + ".ps", d + "/" + document + ".dvi"});
            test::BitmapRun r = ws.run(args);
            EXPECT_EQ(r.status, 0) << document << " " << set.name << ": " << r.err;
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(ws.path())) {
                std::string name = entry.path().filename().string();
                if (name.rfind(base + ".", 0) == 0) names.push_back(name);
            }
            std::sort(names.begin(), names.end());
            EXPECT_FALSE(names.empty()) << document << " " << set.name;
            uint64_t h = digest_of(neutral(r.err, link_dir));
            for (const std::string& name : names) {
                std::ifstream in(ws.file(name), std::ios::binary);
                std::ostringstream bytes;
                bytes << in.rdbuf();
                h = digest_of(name.substr(base.size()), h);
                h = digest_of(neutral(bytes.str(), link_dir), h);
                expect_right_subsets(bytes.str(), ws, document + std::string(" ") + set.name);
                if (keep != nullptr) {
                    std::ofstream copy(std::string(keep) + "/" + document + "-" + set.name + name.substr(base.size()),
                                       std::ios::binary);
                    copy << bytes.str();
                }
                std::filesystem::remove(ws.file(name));
            }
            lines.push_back(std::string(document) + " " + set.name + " " + hex64(h));
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(ws.file("tmp")));
    std::error_code ignored;
    std::filesystem::remove_all(link_dir, ignored);
    return lines;
}

TEST(OutputIdentity, EveryDocumentAndOptionSetWritesTheRecordedBytes) {
    std::vector<std::string> now = current_digests();
    if (std::getenv("QUORV_RECORD_OUTPUT_DIGESTS") != nullptr) {
        std::ofstream file(digest_file);
        file << "# document option-set digest (FNV-1a 64 of the messages and every output file)\n";
        for (const std::string& line : now) file << line << "\n";
        GTEST_SKIP() << "recorded " << now.size() << " digests in " << digest_file;
    }
    std::ifstream file(digest_file);
    ASSERT_TRUE(file.good()) << digest_file;
    std::map<std::string, std::string> recorded;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        size_t last = line.rfind(' ');
        recorded[line.substr(0, last)] = line.substr(last + 1);
    }
    EXPECT_EQ(recorded.size(), now.size());
    for (const std::string& line : now) {
        size_t last = line.rfind(' ');
        std::string key = line.substr(0, last);
        EXPECT_EQ(recorded[key], line.substr(last + 1)) << "the output of " << key << " has changed";
    }
}

}  // namespace
}  // namespace quorv
