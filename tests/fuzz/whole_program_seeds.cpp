// Writes the seed workspaces of the whole-program mutation run
// (mutate_whole_program.py): each one a directory with a small document and
// every file it needs, made by the test builders, a file "args" with the
// command-line words of its runs (one run per line) and a file "mutate"
// naming the files whose bytes the mutation run changes.
//
//   quorv_whole_program_seeds DIRECTORY
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/dvi_builder.hpp"
#include "support/font_library_builder.hpp"
#include "support/picture_builder.hpp"
#include "support/pk_builder.hpp"
#include "support/tfm_builder.hpp"
#include "support/type1_builder.hpp"
#include "support/vf_builder.hpp"

namespace quorv::test {
namespace {

// Builds seven self-contained workspaces under the root named on the command line. Each seed
// function makes one Seed for its own subdirectory, writes the fonts, figures or other files that
// its document refers to, chains DVI commands on a DviBuilder, and finishes with the command lines
// to run and the files to change. File names are the link between these parts: a name in a font
// definition, a special, a map line or a config line must match a file written by the same
// function. The seeds share the root but not each other's files, so main could call them in
// another order.
constexpr int32_t ten_points = 10 << 16;

class Seed {
public:
    // Missing parent directories are made too, and an existing directory is accepted. Nothing in
    // it is cleared, so files left by an earlier run remain beside the new ones.
    Seed(const std::string& root, const std::string& name) : dir_(root + "/" + name) {
        std::filesystem::create_directories(dir_);
    }
    void write(const std::string& name, const std::string& bytes) const { write_file(dir_ + "/" + name, bytes); }
    // The document must already be closed with postamble(). The string is built from a range
    // rather than a C string, so zero bytes in the DVI data are kept.
    void dvi(const DviBuilder& d, const std::string& name = "doc.dvi") const {
        write(name, std::string(d.bytes().begin(), d.bytes().end()));
    }
    void runs(const std::vector<std::string>& lines) const { write("args", joined(lines)); }
    void mutate(const std::vector<std::string>& names) const { write("mutate", joined(names)); }

private:
    // Each entry ends with a newline, the last one included: {"a", "b"} becomes "a\nb\n", and an
    // empty list gives an empty text. Entries are not escaped, so one that contained a newline
    // would read as two.
    static std::string joined(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        return text;
    }
    std::string dir_;
};

// "tst": the letters a to d, a few pixels each, at 300 dpi, and its metrics.
void bitmap_font(const Seed& s, const std::string& name = "tst") {
    PkFile pk;
    pk.glyphs.push_back(PkGlyph('a', {"#####", "#...#", "#####"}));
    pk.glyphs.push_back(PkGlyph('b', {"#....", "#....", "#####", "#...#", "#####"}));
    pk.glyphs.push_back(PkGlyph('c', std::vector<std::string>(12, "############")));
    // The pattern is 10 by 3 pixels. As plain bits that is 30 bits, which fill four bytes with two
    // bits over.
    PkGlyph d('d', {"##..##..##", "..##..##..", "##..##..##"});
    // In the PK format a dyn_f of 14 marks a raster stored as plain bits instead of run counts, so
    // this glyph takes the other decoding path.
    d.dyn_f = 14;
    pk.glyphs.push_back(d);
    TfmSpec tfm;
    // The widths are copied from the PK glyphs, so that the metrics and the bitmaps agree until a
    // mutation changes one of them.
    for (const PkGlyph& g : pk.glyphs) tfm.chars.push_back({g.code, g.tfm_width, fix_one / 2, fix_one / 10});
    s.write(name + ".tfm", build_tfm(tfm));
    s.write(name + ".300pk", build_pk(pk));
}

// The caller must have defined font 0. The font is selected on each page because DVI leaves it
// undefined at the start of a page. The w, y and z moves are each repeated by w0, y0 and z0, and
// pop returns to the position saved before the first text. The moves after pop add up to 16 + 8 +
// 8 + 16 = 48 times 65536 units downward.
DviBuilder& page_of_text(DviBuilder& d, int32_t count) {
    d.page(count).down(4 << 20).right(4 << 20).push().font(0).chars("abcd").w(1 << 16).chars("ab").w0();
    d.set_rule(1 << 16, 5 << 16).x(1 << 15).put_rule(1 << 17, 1 << 17).pop().y(1 << 20).font(0).chars("dcba");
    return d.z(1 << 19).z0().y0().eop();
}

void pk_seed(const std::string& root) {
    Seed s(root, "pk");
    bitmap_font(s);
    DviBuilder d;
    d.preamble().font_def(0, "tst", ten_points, ten_points);
    page_of_text(d, 1);
    page_of_text(d, 2);
    d.postamble();
    s.dvi(d);
    s.runs({"-o out.ps doc", "-Z -o out.ps doc", "-r -S 1 -o out.ps doc", "-a -o out.ps doc",
            "-E -o out.ps doc", "-i -S 1 -o out.ps doc", "-d -1 -o out.ps doc", "-s -K -N -o out.ps doc",
            "-x 3000 -e 0 -o out.ps doc", "-X 72 -Y 1200 -Z -o out.ps doc", "-t landscape -O 1in,-1in -o out.ps doc",
            "-b 2 -C 2 -r -S 1 -o out.ps doc"});
    s.mutate({"doc.dvi", "tst.300pk", "tst.tfm"});
}

void vf_seed(const std::string& root) {
    Seed s(root, "vf");
    bitmap_font(s);
    // "vir" sets letters of "tst" with rules, moves and a special between.
    VfFile vir;
    vir.fonts.push_back({3, "tst"});
    DviBuilder a;
    // No font is selected here: a VF packet starts in the first font its file defines, which is
    // "tst". Distances in a packet are fractions of the font size in units of 1/2^20, so 1 << 15
    // is 1/32 of it, or 0.3125pt at 10pt.
    a.push().set_char('a').right(1 << 15).set_char('b').pop().set_rule(1 << 14, 1 << 15);
    vir.chars.push_back({'A', packet(a)});
    DviBuilder b;
    b.font(3).set_char('c').special("ps: 0 0 moveto").down(1 << 15).put_char('d');
    vir.chars.push_back({'B', packet(b), 1 << 19, true});
    s.write("vir.vf", build_vf(vir));
    TfmSpec vir_tfm;
    vir_tfm.chars = {{'A', fix_one / 2, fix_one / 2}, {'B', fix_one / 2, fix_one / 2}};
    s.write("vir.tfm", build_tfm(vir_tfm));
    // "vor" nests "vir".
    VfFile vor;
    vor.fonts.push_back({0, "vir"});
    vor.fonts.push_back({1, "tst", 2 << 20});
    DviBuilder c;
    // One 'C' reaches "tst" five times: 'A' gives a and b, 'B' gives c and d, and the last
    // character is set from "tst" directly.
    c.set_char('A').set_char('B').font(1).set_char('a');
    vor.chars.push_back({'C', packet(c)});
    s.write("vor.vf", build_vf(vor));
    TfmSpec vor_tfm;
    vor_tfm.chars = {{'C', fix_one, fix_one / 2}};
    s.write("vor.tfm", build_tfm(vor_tfm));
    DviBuilder d;
    d.preamble().font_def(0, "vor", ten_points, ten_points).font_def(1, "vir", ten_points, ten_points);
    // "vir" is used both through "vor" and directly. "CC" expands to ten characters of "tst" and
    // "ABA" to six.
    d.page(1).down(4 << 20).right(4 << 20).font(0).chars("CC").font(1).chars("ABA").eop().postamble();
    s.dvi(d);
    s.runs({"-o out.ps doc", "-r -a -o out.ps doc", "-d -1 -o out.ps doc", "-E -Z -o out.ps doc"});
    s.mutate({"vir.vf", "vor.vf", "doc.dvi"});
}

void type1_seed(const std::string& root) {
    Seed s(root, "type1");
    Type1FontSpec spec;
    // "Aacute" is composed by seac from two Standard Encoding codes, so a subset that keeps it
    // must also keep "A" and "acute". The document sets it as code 67, the letter C, and never
    // sets code 194, so "acute" is needed only through seac.
    spec.glyphs = {{"A", CharString::glyph(500)}, {"B", CharString::calling(600, {0, 1})},
                   {"Aacute", CharString::seac(std_A, std_acute)}, {"acute", CharString::glyph(300)}};
    spec.encoding = {{65, "A"}, {66, "B"}, {67, "Aacute"}, {194, "acute"}};
    s.write("qtf.pfb", build_pfb(spec));
    // Only the name changes for the second font. It must equal the PostScript name on the "qta"
    // line of the map below.
    spec.font_name = "QTestFontA";
    s.write("qta.pfa", build_pfa(spec));
    TfmSpec tfm;
    tfm.chars = {{'A', fix_one / 2, fix_one / 2}, {'B', fix_one / 2, fix_one / 2}, {'C', fix_one / 2, fix_one}};
    s.write("qtf.tfm", build_tfm(tfm));
    s.write("qta.tfm", build_tfm(tfm));
    s.write("psfonts.map", "qtf QTestFont <qtf.pfb\nqta QTestFontA \".2 SlantFont\" <qta.pfa\n");
    DviBuilder d;
    d.preamble().font_def(0, "qtf", ten_points, ten_points).font_def(1, "qta", ten_points, ten_points);
    d.page(1).down(4 << 20).right(4 << 20).font(0).chars("ABC").font(1).chars("CBA").eop().postamble();
    s.dvi(d);
    s.runs({"-o out.ps doc", "-j0 -o out.ps doc", "-d -1 -o out.ps doc"});
    s.mutate({"qtf.pfb", "qta.pfa", "psfonts.map"});
}

void pictures_seed(const std::string& root) {
    Seed s(root, "pictures");
    // Twelve rows of 17 pixels. As 17 is not a multiple of 8, a one-bit row ends in a partly used
    // byte, and BMP pads rows to four bytes: 4 bytes at one bit per pixel, 20 at eight.
    Art art(12, std::string(10, '#') + std::string(7, '.'));
    // The alternating row has no runs longer than one pixel, unlike the others. It must stay 17
    // characters long, matching the width passed to msp_file.
    art[3] = ".#.#.#.#.#.#.#.#.";
    s.write("pic.bmp", bmp_file(bmp_from_art(art, 1)));
    s.write("pic8.bmp", bmp_file(bmp_from_art(art, 8)));
    s.write("pic.pcx", pcx_file(pcx_from_art(art)));
    s.write("pic.msp", msp_file(2, 17, 12, msp_rows_from_art(art)));
    DviBuilder d;
    d.preamble().page(1).down(4 << 20).right(4 << 20).special("zq:graph pic.bmp").right(1 << 22);
    d.special("zq:graph pic8.bmp 40 20").down(1 << 22).special("zq:graph pic.pcx,30,30");
    d.right(1 << 22).special("zq:graph pic.msp").eop().postamble();
    s.dvi(d);
    s.runs({"-o out.ps doc"});
    s.mutate({"pic.bmp", "pic8.bmp", "pic.pcx", "pic.msp"});
}

void figures_seed(const std::string& root) {
    Seed s(root, "figures");
    bitmap_font(s);
    // The count after %%BeginBinary must equal the bytes that follow, here the five of "abcde", or
    // the unmutated figure would already be broken. The same holds for the two bytes "xy" in
    // head.pro.
    s.write("fig.eps",
            "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n%%DocumentFonts: Times-Roman\n"
            "%%+ tst\n%%EndComments\n%%BeginProlog\n/sq { 0 0 moveto 20 0 rlineto 0 20 rlineto closepath } def\n"
            "%%EndProlog\n%%BeginBinary: 5\nabcde\n%%EndBinary\nsq fill\n%%Trailer\n%%EOF\n");
    s.write("head.pro", "%!\n/headproc { } def\n%%BeginBinary: 2\nxy\n%%EndBinary\n");
    DviBuilder d;
    d.preamble().font_def(0, "tst", ten_points, ten_points).page(1).down(4 << 20).right(4 << 20);
    d.special("psfile=fig.eps llx=0 lly=0 urx=20 ury=20 rwi=400 angle=30").font(0).chars("ab");
    d.special("ps: plotfile fig.eps").special("header=head.pro").special("PSfile=\"fig.eps\" hscale=50");
    d.eop().postamble();
    s.dvi(d);
    s.runs({"-o out.ps doc", "-E -o out.ps doc", "-d -1 -K -o out.ps doc"});
    s.mutate({"fig.eps", "head.pro", "doc.dvi"});
}

void specials_seed(const std::string& root) {
    Seed s(root, "specials");
    bitmap_font(s);
    DviBuilder d;
    // Both specials stand before the first page begins, so they are met outside any page.
    d.preamble().font_def(0, "tst", ten_points, ten_points).special("papersize=5in,7in");
    d.special("!/hdr 1 def").page(1).down(4 << 20).right(4 << 20).special("background rgb 1 .9 .9");
    d.special("color push rgb 1 0 0").font(0).chars("ab").special("color pop");
    d.special("html:<a name=\"top\">").chars("cd").special("html:</a>").right(1 << 20);
    // This link stays open across a downward move, so its text lies on two lines.
    d.special("html:<a href=\"#top\">").chars("abab").down(1 << 21).chars("cd").special("html:</a>");
    d.special("pa 0 0").special("pa 500 300").special("pa 900 0").special("fp").special("ar 0 0 100 50 0 6.28");
    d.special("sh 0.5").special("pa 0 0").special("pa 100 100").special("ip").special("ps:: 0 0 moveto");
    d.special("\" 1 1 scale").special("zq:point 1").down(1 << 20).special("zq:point 2");
    d.special("zq:line 1 2 1pt").eop();
    // The link opened here is not closed on its page; the closing special comes on page 3, so an
    // open link crosses a page boundary.
    d.page(2).special("html:<a href=\"http://example.org/x\">").font(0).chars("ab").eop();
    d.page(3).font(0).special("html:</a>").chars("c").eop().postamble();
    s.dvi(d);
    s.runs({"-o out.ps doc", "-z -o out.ps doc", "-z -r -o out.ps doc", "-d -1 -z -s -o out.ps doc",
            "-E -o out.ps doc"});
    s.mutate({"doc.dvi"});
}

void library_seed(const std::string& root) {
    Seed s(root, "library");
    bitmap_font(s);
    bitmap_font(s, "tsu");
    // The fonts come from the library, not from their PK files.
    LibraryDescription library;
    LibraryResolution size{fixed_dpi(300), {}};
    for (const char* name : {"tst", "tsu"}) {
        // The PK file must be read before the next line removes it. The path spells out the
        // directory "library", which has to match the name given to the Seed.
        size.fonts.push_back({name, read_file(root + "/library/" + name + ".300pk")});
        std::filesystem::remove(root + "/library/" + name + ".300pk");
    }
    // push_back stores a copy, so the fonts have to be added to size before this line.
    library.sizes.push_back(size);
    s.write("mylib.fli", build_font_library(library).bytes);
    s.write("config.ps", "L ./;mylib\n");
    DviBuilder d;
    d.preamble().font_def(0, "tst", ten_points, ten_points).font_def(1, "tsu", ten_points, ten_points);
    page_of_text(d, 1);
    d.page(2).font(1).chars("abcd").eop().postamble();
    s.dvi(d);
    s.runs({"-o out.ps doc", "-a -o out.ps doc"});
    s.mutate({"mylib.fli"});
}

}  // namespace
}  // namespace quorv::test

int main(int argc, char** argv) {
    // A wrong argument count returns 2 before anything is written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    quorv::test::pk_seed(root);
    quorv::test::vf_seed(root);
    quorv::test::type1_seed(root);
    quorv::test::pictures_seed(root);
    quorv::test::figures_seed(root);
    quorv::test::specials_seed(root);
    quorv::test::library_seed(root);
    return 0;
}
