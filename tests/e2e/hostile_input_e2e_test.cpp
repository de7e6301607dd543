// Hostile files and odd runs, as mutation of whole documents finds them: each
// must end soundly, with a clear message and status 1 or with a correct
// document. Every case is checked as support/hostile_run says: the run ends
// by itself with status 0 or 1, prints no sanitizer report, stays under
// 64 MB, writes no file but the output it was given, and leaves a document
// it began ending with the frame's closing lines, each on a line of its own.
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
#include "support/hostile_run.hpp"
#include "support/measured_run.hpp"
#include "support/picture_builder.hpp"
#include "support/pk_builder.hpp"
#include "support/tfm_builder.hpp"
#include "support/type1_builder.hpp"
#include "support/vf_builder.hpp"

namespace quorv {
namespace {

using test::BitmapWorkspace;
using test::DviBuilder;

using Measured = test::MeasuredRun;

using test::page_of_specials;
using test::square_font;

// One page of "ab" in font 0, "tst".
DviBuilder one_page() {
    // The chain follows the order of the file: font 0 has to be defined before font(0) selects it,
    // and the postamble comes after the last eop. Equal calls give equal bytes, so the overwrite
    // cases call this again to know what doc.dvi held.
    DviBuilder dvi;
    dvi.preamble().font_def(0, "tst").page(1).down(test::sp_per_inch).font(0).chars("ab").eop().postamble();
    return dvi;
}

// Building the string from a range keeps zero bytes, which a DVI file is full of; a C string would
// end at the first one. It serves the cases that patch the bytes after the builder is done.
void write_bytes(BitmapWorkspace& ws, const std::string& name, const std::vector<uint8_t>& bytes) {
    ws.write(name, std::string(bytes.begin(), bytes.end()));
}

// Points the back pointer of the page whose bop ends at `page_position` at
// the byte `target`.
void set_back_pointer(std::vector<uint8_t>& bytes, long page_position, long target) {
    // `page_position` is the byte right behind the bop opcode. Ten counts of four bytes fill
    // offsets 0 to 39, so the pointer lies at 40 to 43, highest byte first: a target of 300 is
    // stored as 0, 0, 1, 44. The four bytes must already exist in `bytes`; nothing is appended.
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(page_position + 40 + i)] = static_cast<uint8_t>(target >> (24 - 8 * i));
}

using Args = test::HostileArgs;
using test::HostileCase;

// The page of one_page, with the font file `name` of its font a named pipe.
Args with_font_pipe(BitmapWorkspace& ws, const std::string& name) {
    ws.add_pk("tst", square_font(), 300);
    const std::string pipe = ws.file(name);
    std::filesystem::create_directories(std::filesystem::path(pipe).parent_path());
    std::filesystem::remove(pipe);
    EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ws.write_dvi("doc.dvi", one_page());
    return Args{{"-o", "out.ps", "doc"}};
}

// "qtf": a Type 1 font with the glyphs A and B, named by the font map, with
// its metrics; the font file is `pfb` (its name in the map `file`).
void type1_font(BitmapWorkspace& ws, const std::string& pfb, const std::string& file = "qtf.pfb") {
    // The metrics stand apart from the font file, so the page can be typeset from them even when
    // the outlines are damaged or absent. A and B are the two letters the page sets.
    test::TfmSpec tfm;
    tfm.chars = {{'A', test::fix_one / 2, test::fix_one / 2}, {'B', test::fix_one / 2, test::fix_one / 2}};
    ws.write("tfm/qtf.tfm", test::build_tfm(tfm));
    // This line ties the TeX name qtf to the PostScript name QTestFont and to the file to embed.
    ws.write("config/psfonts.map", "qtf QTestFont <" + file + "\n");
    // An empty `pfb` writes no file at all while the map line still names it, which is how the
    // case of the absent font is made.
    if (!pfb.empty()) ws.write("headers/" + file, pfb);
    DviBuilder dvi;
    dvi.preamble().font_def(0, "qtf").page(1).down(test::sp_per_inch).font(0).chars("AB").eop().postamble();
    ws.write_dvi("doc.dvi", dvi);
}

// The result is a valid font, which callers then damage at known places. They rely on the PFB
// layout: six header bytes (marker, type, four length bytes, lowest first) before each segment's
// data, and a two-byte end marker without a length.
std::string small_pfb() {
    test::Type1FontSpec spec;
    spec.glyphs = {{"A", test::CharString::glyph(500)}, {"B", test::CharString::glyph(600)}};
    return test::build_pfb(spec);
}

// Little-endian 32 bits at `at`.
void put_le32(std::string& s, size_t at, uint32_t v) {
    // Overwrites four bytes in place and never grows the string, so `at` + 4 must not pass its
    // end. 0x7FFFFFFF at 2 puts FF FF FF 7F into bytes 2 to 5.
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// A virtual font `name` of one character 'a' whose packet is `commands`, in
// the local font `base`; its metrics give 'a'.
void virtual_font(BitmapWorkspace& ws, const std::string& name, const std::string& base, const DviBuilder& commands) {
    // `base` may itself be virtual, as fan1 is for fan2. A caller that wants a damaged font calls
    // this first and then writes its own vf file over the good one, keeping the metrics from here.
    test::VfFile vf;
    vf.fonts.push_back({0, base});
    vf.chars.push_back({'a', test::packet(commands)});
    ws.write("vf/" + name + ".vf", test::build_vf(vf));
    test::TfmSpec tfm;
    tfm.chars = {{'a', test::fix_one / 2, test::fix_one / 2}};
    ws.write("tfm/" + name + ".tfm", test::build_tfm(tfm));
}

// One page of the letter 'a' in font `name`.
void one_page_in(BitmapWorkspace& ws, const std::string& name, const std::string& text = "a") {
    // The default text is the one character that virtual_font gives metrics for. The page goes to
    // doc.dvi, which the cases name on the command line as plain "doc".
    DviBuilder dvi;
    dvi.preamble().font_def(0, name).page(1).down(test::sp_per_inch).font(0).chars(text).eop().postamble();
    ws.write_dvi("doc.dvi", dvi);
}

// A BMP header (Windows form) declaring `width` x `height` pixels of `bits`
// bits, with the bytes `pixels` behind a two-color palette.
std::string bmp_declaring(int32_t width, int32_t height, int bits, uint32_t compression, const std::string& pixels) {
    // The declared size and the length of `pixels` are independent, so a header can promise far
    // more than follows. 65536 x 4096 at one bit needs 8192 bytes a line, 32 MB in all, while the
    // case that uses it supplies 100 bytes.
    test::BmpSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bits = bits;
    spec.compression = compression;
    spec.palette = {test::black_rgb, test::white_rgb};
    spec.colors_used = 2;
    spec.pixels = pixels;
    return test::bmp_file(spec);
}


// A size that the file cannot hold is refused before room is made for it
// (a picture's bitmap of up to 32 MB, a special's text of up to 16 MB).
void nothing_made_for_it(BitmapWorkspace&, const Measured& m) { EXPECT_LT(m.max_rss_kb, 24 * 1024); }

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
         1, "! Bad DVI file doc.dvi: bad back pointer", "out.ps", false},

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
         0, "font tst at 0 dpi not found (no PK file", "out.ps", true,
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
         1, "Error in config file:\nquorv: x nan\n", "out.ps", false},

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
         1, "! DVI file pipe.dvi must not be a named pipe (- reads standard input)", "out.ps", false},

        // A font file that is a named pipe would stop the run for ever in
        // its open: it is refused with a message, as a missing file.
        {"a named pipe as the PK font", [](BitmapWorkspace& ws) { return with_font_pipe(ws, "pk/dpi300/tst.pk"); },
         0, "/pk/dpi300/tst.pk is a named pipe or a device, not a file; it is not read", "out.ps", true},

        {"a named pipe as the virtual font", [](BitmapWorkspace& ws) { return with_font_pipe(ws, "vf/tst.vf"); },
         0, "/vf/tst.vf is a named pipe or a device, not a file; it is not read", "out.ps", true},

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
             EXPECT_TRUE(test::read_file(ws.file("out.ps")).ends_with("\nSafetyEnclosure restore\n%%EOF\n"));
         }},

        {"a fatal error while the box of an EPSF page is measured",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             DviBuilder dvi;
             dvi.preamble().font_def(0, "tst").page(1).down(test::sp_per_inch).font(0).chars("ab");
             dvi.byte(142);  // pop without push
             dvi.eop().postamble();
             ws.write_dvi("doc.dvi", dvi);
             return Args{{"-E", "-o", "out.ps", "doc"}};
         },
         // Nothing of the document was written: no closing lines follow it.
         1, "! More pops than pushes", "out.ps", false,
         [](BitmapWorkspace& ws, const Measured&) { EXPECT_EQ(test::read_file(ws.file("out.ps")), ""); }},

        {"a fatal error inside a copied file",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             ws.write_dvi("doc.dvi", one_page());
             ws.write("headers/cut.pro", "%!\n%%BeginBinary: 2\nab\nno end comment\n");
             return Args{{"-h", "cut.pro", "-o", "out.ps", "doc"}};
         },
         1, "! expected to see %%EndBinary at end of data", "out.ps", false},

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
         1, "font t?[31mred at 300 dpi not found (no PK file", "out.ps", false,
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

        {"a PFB segment that declares gigabytes",
         [](BitmapWorkspace& ws) {
             std::string pfb = small_pfb();
             // The second segment, the binary one, stands behind the first.
             size_t second = 6 + (static_cast<uint8_t>(pfb[2]) | static_cast<uint8_t>(pfb[3]) << 8 |
                                  static_cast<uint8_t>(pfb[4]) << 16);
             EXPECT_EQ(pfb[second + 1], '\x02');
             put_le32(pfb, second + 2, 0xFFFFFFF0u);
             type1_font(ws, pfb);
             return Args{{"-o", "out.ps", "doc"}};
         },
         // Not reduced, it is sent whole as far as it goes.
         0, "Font qtf.pfb cannot be reduced (the PFB file ends inside a segment); it is sent whole", "out.ps",
         false},

        {"a PFB whose segments add up to more than the file",
         [](BitmapWorkspace& ws) {
             std::string pfb = small_pfb();
             std::string padded = test::pfb_segment(2, std::string(100, 'x'));
             put_le32(padded, 2, 0x7FFFFFFFu);
             type1_font(ws, pfb.substr(0, pfb.size() - 2) + padded + test::pfb_segment(3, ""));
             return Args{{"-o", "out.ps", "doc"}};
         },
         0, "Font qtf.pfb cannot be reduced (the PFB file ends inside a segment); it is sent whole", "out.ps",
         false},

        {"a Type 1 font that the font map names but no file holds",
         [](BitmapWorkspace& ws) {
             type1_font(ws, "", "absent.pfb");
             return Args{{"-o", "out.ps", "doc"}};
         },
         1, "absent.pfb: No such file or directory", "out.ps", false},

        {"a virtual packet that declares two gigabytes",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             virtual_font(ws, "vir", "tst", DviBuilder().set_char('a'));
             std::string vf = test::build_vf([] {
                 test::VfFile f;
                 f.fonts.push_back({0, "tst"});
                 f.chars.push_back({'a', {'a'}, 1 << 19, true, 0x7FFFFFFF});
                 return f;
             }());
             ws.write("vf/vir.vf", vf);
             one_page_in(ws, "vir");
             return Args{{"-o", "out.ps", "doc"}};
         },
         1, "! Bad VF file vir.vf: packet too long", "out.ps", false},

        {"a virtual packet longer than its file",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             virtual_font(ws, "vir", "tst", DviBuilder().set_char('a'));
             std::string vf = test::build_vf([] {
                 test::VfFile f;
                 f.fonts.push_back({0, "tst"});
                 f.chars.push_back({'a', {'a'}, 1 << 19, true, 65533});
                 return f;
             }());
             ws.write("vf/vir.vf", vf);
             one_page_in(ws, "vir");
             return Args{{"-o", "out.ps", "doc"}};
         },
         1, "! Bad VF file vir.vf: unexpected eof", "out.ps", false},

        {"a virtual font of more local fonts than it may have",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             test::VfFile f;
             for (int k = 0; k < 5000; ++k) f.fonts.push_back({k, "tst"});
             f.chars.push_back({'a', {'a'}});
             ws.write("vf/vir.vf", test::build_vf(f));
             virtual_font(ws, "unused", "tst", DviBuilder().set_char('a'));
             ws.write("tfm/vir.tfm", test::read_file(ws.file("tfm/unused.tfm")));
             one_page_in(ws, "vir");
             return Args{{"-o", "out.ps", "doc"}};
         },
         1, "! Bad VF file vir.vf: too many fonts", "out.ps", false},

        {"virtual fonts whose packets set each other in a fan",
         [](BitmapWorkspace& ws) {
             // 120 kB of packets that would set 3.6 billion characters.
             ws.add_pk("tst", square_font(), 300);
             virtual_font(ws, "fan1", "tst", DviBuilder().chars(std::string(60000, 'a')));
             virtual_font(ws, "fan2", "fan1", DviBuilder().chars(std::string(60000, 'a')));
             one_page_in(ws, "fan2");
             return Args{{"-o", "out.ps", "doc"}};
         },
         1, "! virtual characters expand too far", "out.ps", false},

        {"a BMP that declares 65536 x 4096 pixels in a few bytes",
         [](BitmapWorkspace& ws) {
             ws.write("figures/big.bmp", bmp_declaring(65536, 4096, 1, 0, std::string(100, '\0')));
             page_of_specials(ws, {"zq:graph big.bmp"});
             return Args{{"-o", "out.ps", "doc"}};
         },
         0, "zq:graph: big.bmp: the file ends before the picture does", "out.ps", true, nothing_made_for_it},

        {"a run-length BMP that declares more pixels than a picture may have",
         [](BitmapWorkspace& ws) {
             ws.write("figures/big.bmp", bmp_declaring(65536, 4097, 8, 1, std::string("\0\1", 2)));
             page_of_specials(ws, {"zq:graph big.bmp"});
             return Args{{"-o", "out.ps", "doc"}};
         },
         0, "zq:graph: big.bmp: picture of 65536 by 4097 pixels is too large", "out.ps", true},

        {"a PCX that declares 65535 x 4096 pixels in a few bytes",
         [](BitmapWorkspace& ws) {
             test::PcxSpec spec = test::pcx_from_art({"#.#."});
             std::string pcx = test::pcx_file(spec);
             pcx[8] = pcx[9] = '\xFE';   // xmax
             pcx[10] = '\xFF';           // ymax 4095
             pcx[11] = '\x0F';
             pcx[66] = '\x00';           // 8192 bytes a line
             pcx[67] = '\x20';
             ws.write("figures/big.pcx", pcx);
             page_of_specials(ws, {"zq:graph big.pcx"});
             return Args{{"-o", "out.ps", "doc"}};
         },
         0, "zq:graph: big.pcx: the file ends before the picture does", "out.ps", true, nothing_made_for_it},

        {"an MSP that declares 65535 x 4096 pixels in a few bytes",
         [](BitmapWorkspace& ws) {
             for (int version : {1, 2}) {
                 std::string msp = test::msp_file(version, 8, 1, {"\x55"});
                 msp[4] = msp[5] = '\xFF';
                 msp[6] = '\x00';
                 msp[7] = '\x10';
                 ws.write("figures/big" + std::to_string(version) + ".msp", msp);
             }
             page_of_specials(ws, {"zq:graph big1.msp", "zq:graph big2.msp"});
             return Args{{"-o", "out.ps", "doc"}};
         },
         0, "zq:graph: big2.msp: the file ends before the picture does", "out.ps", true,
         [](BitmapWorkspace& ws, const Measured& m) {
             EXPECT_NE(m.err.find("zq:graph: big1.msp: the file ends before the picture does"), std::string::npos);
             nothing_made_for_it(ws, m);
         }},

        {"a figure whose binary section declares two gigabytes",
         [](BitmapWorkspace& ws) {
             ws.write("figures/fig.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EndComments\n"
                                         "%%BeginBinary: 2147483647\n0 0 moveto 10 10 lineto stroke\n");
             page_of_specials(ws, {"psfile=fig.eps llx=0 lly=0 urx=10 ury=10"});
             return Args{{"-o", "out.ps", "doc"}};
         },
         0, "%%BeginBinary: count beyond the end of the file; copied as text", "out.ps", true},

        {"a figure of one line of 900 kB",
         [](BitmapWorkspace& ws) {
             ws.write("figures/fig.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%DocumentFonts: " +
                                             std::string(900000, 'x') + "\n%%EndComments\n%" +
                                             std::string(900000, 'y'));
             page_of_specials(ws, {"psfile=fig.eps llx=0 lly=0 urx=10 ury=10"});
             return Args{{"-o", "out.ps", "doc"}};
         },
         0, "", "out.ps", true},

        {"a figure name longer than a figure name may be",
         [](BitmapWorkspace& ws) {
             page_of_specials(ws, {"psfile=" + std::string(600, 'f') + ".eps"});
             return Args{{"-o", "out.ps", "doc"}};
         },
         0, "Figure file name too long;", "out.ps", true},

        {"a special that declares two gigabytes",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             DviBuilder dvi;
             dvi.preamble().font_def(0, "tst").page(1).font(0).chars("a").byte(242).u32(0x7FFFFFFF);
             dvi.byte('p').byte('s').eop().postamble();
             ws.write_dvi("doc.dvi", dvi);
             return Args{{"-o", "out.ps", "doc"}};
         },
         1, "! out of string space in prescan_special", "out.ps", false},

        {"a special that declares 16 MB in a small file",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             DviBuilder dvi;
             dvi.preamble().font_def(0, "tst").page(1).font(0).chars("a").byte(242).u32(16 * 1024 * 1024);
             dvi.byte('p').byte('s').eop().postamble();
             ws.write_dvi("doc.dvi", dvi);
             return Args{{"-o", "out.ps", "doc"}};
         },
         1, "! unexpected eof on DVI file", "out.ps", false, nothing_made_for_it},

        {"hyperlink specials of many long names",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             DviBuilder dvi;
             dvi.preamble().font_def(0, "tst").page(1).font(0);
             for (int k = 0; k < 1500; ++k) {
                 std::string name = std::to_string(k) + std::string(300, 'n') + "()\\";
                 dvi.special("html:<a name=\"" + name + "\">").chars("a").special("html:</a>");
                 dvi.special("html:<a href=\"#" + name + "\">").chars("b").special("html:</a>");
             }
             dvi.eop().postamble();
             EXPECT_LT(dvi.size(), 1 << 20);
             ws.write_dvi("doc.dvi", dvi);
             return Args{{"-z", "-o", "out.ps", "doc"}};
         },
         0, "", "out.ps", true,
         [](BitmapWorkspace& ws, const Measured&) {
             std::string doc = test::read_file(ws.file("out.ps"));
             EXPECT_EQ(test::count_of(doc, "]] pdfm "), 1500u);
         }},

        {"a hyperlink anchor without attributes over a page end",
         [](BitmapWorkspace& ws) {
             ws.add_pk("tst", square_font(), 300);
             DviBuilder dvi;
             dvi.preamble().font_def(0, "tst").page(1).font(0).special("html:<a>").chars("a").eop();
             dvi.page(2).font(0).chars("b").special("html:</a>").eop().postamble();
             ws.write_dvi("doc.dvi", dvi);
             return Args{{"-z", "-o", "out.ps", "doc"}};
         },
         1, "!Null lookup", "", false},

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
    for (const HostileCase& c : hostile_cases()) test::expect_sound_run(c);
}

}  // namespace
}  // namespace quorv
