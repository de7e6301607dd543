// Type 1 fonts as real tools write them, in every file form and encoding
// layout: the document printed with the fonts reduced (-j) shows, pixel for
// pixel, what it shows with the fonts whole (-j0), both runs end with
// status 0, and the independent check finds every glyph, accent part and
// subroutine of each subset as in the font. A font that cannot be reduced
// is sent whole with one warning.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/conversion.hpp"
#include "support/ghostscript.hpp"
#include "support/type1_builder.hpp"
#include "support/type1_check.hpp"

namespace quorv {
namespace {

using test::CharString;
using test::Type1FontSpec;

const std::string lm_dir = "/usr/share/texmf/fonts/type1/public/lm";
const std::string urw_dir = "/usr/share/fonts/type1/urw-base35";

// Metrics for every code, half an em wide.
test::TfmSpec all_codes() {
    test::TfmSpec spec;
    for (int c = 0; c < 256; ++c) spec.chars.push_back({c, test::fix_one / 2, test::fix_one / 2});
    return spec;
}

// A glyph of its own shape: a bar whose height tells it from the others.
CharString bar(int height) {
    CharString c;
    c.n(0).n(500).op(13).n(100).n(0).op(21).n(300).n(0).op(5).n(0).n(height).op(5).n(-300).n(0).op(5).op(9).op(14);
    return c;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string trailer_text() { return test::type1_trailer(); }

std::string as_pfb(const std::string& clear, const std::string& plain) {
    return test::pfb_segment(1, clear) + test::pfb_segment(2, test::eexec_encrypt(plain)) +
           test::pfb_segment(1, trailer_text()) + test::pfb_segment(3, "");
}

std::string as_pfa(const std::string& clear, const std::string& plain) {
    std::string cipher = test::eexec_encrypt(plain), hex;
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < cipher.size(); ++i) {
        hex += digits[static_cast<uint8_t>(cipher[i]) >> 4];
        hex += digits[static_cast<uint8_t>(cipher[i]) & 15];
        if (i % 32 == 31 || i + 1 == cipher.size()) hex += '\n';
    }
    return clear + hex + trailer_text();
}

// Glyphs a to h, each of its own height, under the given encoding (empty:
// the standard one); b, d and f call subroutines.
Type1FontSpec letters(std::vector<std::pair<int, std::string>> encoding = {}, int call_width = 500) {
    Type1FontSpec spec;
    CharString mark;  // a small square above the glyph
    mark.n(150).n(800).op(21).n(50).n(0).op(5).n(0).n(50).op(5).n(-50).n(0).op(5).op(9).op(11);
    spec.subrs = {CharString::subr_return(), CharString::subr_return(), CharString::subr_return(),
                  CharString::subr_return(), mark, mark};
    for (int i = 0; i < 8; ++i) {
        std::string name(1, static_cast<char>('a' + i));
        CharString g = bar(100 + 60 * i);
        if (i % 2 == 1) {
            CharString calling;
            calling.n(0).n(call_width).op(13).n(4 + i % 4 / 2).op(10);
            calling.bytes.insert(calling.bytes.end(), g.bytes.begin() + 4, g.bytes.end());  // after its hsbw
            g = calling;
        }
        spec.glyphs.push_back({name, g});
    }
    spec.encoding = std::move(encoding);
    return spec;
}

struct Case {
    std::string what;
    std::string file;                   // font file name in the map
    std::string bytes;                  // its content (empty: copied from `source`)
    std::string source;                 // a real font to copy
    std::string ps_name = "QTestFont";
    std::string map_extra;              // more of the map line ("<x.enc", instructions)
    std::vector<std::pair<std::string, std::string>> files;  // other files
    std::vector<int> codes;
    bool sent_whole = false;            // -j falls back to the whole font
    std::vector<std::string> args = {}; // more options for both runs
    std::string tfm_source = "";        // a real TFM (empty: all codes)
};

class Type1Forms : public ::testing::Test {
protected:
    void check(const Case& k) {
        SCOPED_TRACE(k.what);
        test::Conversion c;
        if (k.tfm_source.empty()) {
            c.write_tfm("tst", all_codes());
        } else {
            std::string tfm = test::read_file(k.tfm_source);
            if (tfm.empty()) GTEST_SKIP() << k.tfm_source << " is not installed";
            c.write("tst.tfm", tfm);
        }
        c.set_env("QUORVHEADERS", QUORV_SOURCE_DIR "/prologues;" + c.dir());
        std::string bytes = k.bytes;
        if (!k.source.empty()) {
            bytes = test::read_file(k.source);
            if (bytes.empty()) GTEST_SKIP() << k.source << " is not installed";
        }
        c.write(k.file, bytes);
        for (const auto& [name, text] : k.files) c.write(name, text);
        c.write("psfonts.map", "tst " + k.ps_name + " " + k.map_extra + " <" + k.file + "\n");
        test::DviBuilder dvi;
        dvi.preamble().font_def(0, "tst", 20 * 65536).page(1).down(test::sp_per_inch).font(0);
        for (size_t i = 0; i < k.codes.size(); ++i) {
            if (i % 16 == 0) dvi.push().down(static_cast<int32_t>(i / 16) * 30 * 65536).right(test::sp_per_inch / 2);
            dvi.put_char(k.codes[i]).right(14 * 65536);
            if (i % 16 == 15 || i + 1 == k.codes.size()) dvi.pop();
        }
        dvi.eop().postamble();
        c.write_dvi(dvi);
        std::string pixels[2];
        int width = 0, height = 0;
        for (int partial = 0; partial < 2; ++partial) {
            std::vector<std::string> args = {"-q", partial ? "-j" : "-j0"};
            args.insert(args.end(), k.args.begin(), k.args.end());
            args.push_back("doc");
            test::ConversionResult r = c.run(args);
            ASSERT_EQ(r.status, 0) << args[1] << ": " << r.err;
            const std::string warning = "cannot be reduced";
            EXPECT_EQ(test::count_of(r.err, warning), partial && k.sent_whole ? 1u : 0u) << args[1] << ": " << r.err;
            if (partial && k.sent_whole) {
                EXPECT_NE(r.err.find("quorv: Font " + k.file + " cannot be reduced ("), std::string::npos) << r.err;
            }
            c.write(partial ? "partial.ps" : "whole.ps", r.ps);
            test::GhostscriptResult gs =
                test::gs_gray_pixels(c.file(partial ? "partial.ps" : "whole.ps"), 100, &pixels[partial], &width, &height);
            ASSERT_TRUE(gs.ok()) << args[1] << ": " << gs.output;
            if (partial && !k.sent_whole) {
                auto fonts = test::document_fonts(r.ps);
                ASSERT_EQ(fonts.size(), 1u);
                std::vector<std::string> problems =
                    test::check_subset(test::decode_type1_file(bytes), test::decode_type1_file(fonts[0].second));
                EXPECT_TRUE(problems.empty()) << problems.size() << " problems, first: " << problems[0];
            }
        }
        EXPECT_NE(pixels[0].find_first_not_of('\xff'), std::string::npos) << "the page is blank";
        EXPECT_TRUE(pixels[0] == pixels[1]) << "-j prints other pixels than -j0";
    }
};

TEST_F(Type1Forms, EncodingLayoutsPrintAsTheWholeFont) {
    if (!test::ghostscript_available()) GTEST_SKIP() << "no Ghostscript";
    const std::vector<int> codes = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    std::vector<std::pair<int, std::string>> own;
    for (int i = 0; i < 8; ++i) own.push_back({'a' + i, std::string(1, static_cast<char>('a' + i))});
    Type1FontSpec spec = letters(own);
    const std::string clear = test::type1_cleartext(spec), plain = test::type1_private_text(spec);
    std::string one_line = "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for";
    for (const auto& [code, name] : own) one_line += " dup " + std::to_string(code) + " /" + name + " put";
    one_line += " readonly def\n";
    std::string same_line = clear.substr(0, clear.find("/Encoding")) + one_line +
                            clear.substr(clear.find("readonly def\n/PaintType") + 13);
    // ISO Latin-1 codes of accented letters; the glyphs are named so.
    Type1FontSpec latin = letters();
    const char* accented[] = {"eacute", "agrave", "ccedilla", "odieresis", "Aring", "ntilde", "udieresis", "b"};
    for (int i = 0; i < 8; ++i) latin.glyphs[static_cast<size_t>(i)].name = accented[i];
    std::string latin_clear =
        replaced(test::type1_cleartext(latin), "/Encoding StandardEncoding def", "/Encoding ISOLatin1Encoding def");
    // CMR-like: one glyph at two codes, both used.
    std::vector<std::pair<int, std::string>> twice = own;
    twice.push_back({161, "a"});
    twice.push_back({162, "b"});
    Type1FontSpec twice_spec = letters(twice);

    const std::vector<Case> cases = {
        {"entries on the /Encoding line", "f.pfb", as_pfb(same_line, plain), "", "QTestFont", "", {}, codes},
        {"encoding closed by def", "f.pfb", as_pfb(replaced(clear, "put\nreadonly def\n", "put\ndef\n"), plain), "",
         "QTestFont", "", {}, codes},
        {"readonly def on the last entry line", "f.pfb",
         as_pfb(replaced(clear, "put\nreadonly def\n", "put readonly def\n"), plain), "", "QTestFont", "", {}, codes},
        {"ISOLatin1Encoding", "f.pfb", as_pfb(latin_clear, test::type1_private_text(latin)), "", "QTestFont", "",
         {}, {233, 224, 231, 246, 197, 241, 252, 'b'}},
        {"a glyph at two codes, with -d 256", "f.pfb", test::build_pfb(twice_spec), "", "QTestFont", "", {},
         {'a', 'b', 161, 162}, false, {"-d", "256"}},
    };
    for (const Case& k : cases) check(k);
}

TEST_F(Type1Forms, FileFormsPrintAsTheWholeFont) {
    if (!test::ghostscript_available()) GTEST_SKIP() << "no Ghostscript";
    const std::vector<int> codes = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    Type1FontSpec spec = letters();
    const std::string clear = test::type1_cleartext(spec), plain = test::type1_private_text(spec);
    const std::string cipher = test::eexec_encrypt(plain);
    std::string cr_only = as_pfa(clear, plain);
    for (char& ch : cr_only)
        if (ch == '\n') ch = '\r';
    std::string zeros_in_binary = test::pfb_segment(1, clear) + test::pfb_segment(2, cipher + trailer_text()) +
                                  test::pfb_segment(3, "");
    // The declared sizes larger than the entries; lenIV after the Subrs.
    std::string larger = replaced(replaced(plain, "/Subrs 6 array", "/Subrs 14 array"), "/CharStrings 9 dict",
                                  "/CharStrings 17 dict");
    // Short hsbw operands, so that a reading that misses the lenIV and skips
    // four bytes lands on a callsubr without its number.
    Type1FontSpec iv = letters({}, 50);
    iv.len_iv = 0;
    iv.write_len_iv = true;
    std::string iv_plain = test::type1_private_text(iv);
    iv_plain = replaced(iv_plain, "/lenIV 0 def\n", "");
    iv_plain = replaced(iv_plain, "ND\n2 index /CharStrings", "ND\n/lenIV 0 def\n2 index /CharStrings");
    Type1FontSpec no_subrs = letters();
    no_subrs.has_subrs = false;
    for (auto& g : no_subrs.glyphs) g.program = bar(300);
    const std::vector<Case> cases = {
        {"binary private part in a .t1 file", "f.t1", clear + cipher + trailer_text(), "", "QTestFont", "", {},
         codes},
        {"binary private part in a file named .pfa", "f.pfa", clear + cipher + trailer_text(), "", "QTestFont", "",
         {}, codes},
        {"PFB whose binary segment carries the zeros", "f.pfb", zeros_in_binary, "", "QTestFont", "", {}, codes},
        {"PFA with carriage returns only", "f.pfa", cr_only, "", "QTestFont", "", {}, codes},
        {"sizes larger than the entries", "f.pfb", as_pfb(clear, larger), "", "QTestFont", "", {}, codes},
        {"lenIV after the Subrs", "f.pfb", as_pfb(test::type1_cleartext(iv), iv_plain), "", "QTestFont", "", {},
         codes},
        {"no Subrs", "f.pfb", test::build_pfb(no_subrs), "", "QTestFont", "", {}, codes},
        {"a font that cannot be reduced", "f.pfb", as_pfb(replaced(clear, "/Encoding StandardEncoding def", "/Encoding [StandardEncoding aload pop] def"), plain), "",
         "QTestFont", "", {}, codes, true},
    };
    for (const Case& k : cases) check(k);
}

// Glyph programs whose subroutine calls need the operand stack as the
// printer keeps it.
TEST_F(Type1Forms, SubroutinesReachedThroughTheStackAreKept) {
    if (!test::ghostscript_available()) GTEST_SKIP() << "no Ghostscript";
    Type1FontSpec spec = letters();
    CharString mark;
    mark.n(150).n(800).op(21).n(50).n(0).op(5).n(0).n(50).op(5).n(-50).n(0).op(5).op(9).op(11);
    spec.subrs.resize(9, mark);
    // Subroutine 3 calls 6: kept with 0 to 3, it must be traced too.
    CharString subr3;
    subr3.n(6).op(10).op(11);
    spec.subrs[3] = subr3;
    // a: othersubr 3's result is left unpopped before subroutine 7 is
    // called; b: hint replacement that calls 8.
    CharString a, b;
    a.n(0).n(500).op(13).n(5).n(1).n(3).esc(16).n(7).op(10).n(3).op(10);
    b.n(0).n(500).op(13).n(8).n(1).n(3).esc(16).esc(17).op(10);
    for (CharString* g : {&a, &b}) {
        CharString shape = bar(200);
        g->bytes.insert(g->bytes.end(), shape.bytes.begin() + 4, shape.bytes.end());
    }
    spec.glyphs[0].program = a;
    spec.glyphs[1].program = b;
    check({"subroutines through the stack", "f.pfb", test::build_pfb(spec), "", "QTestFont", "", {}, {'a', 'b'}});
}

// Real fonts: Latin Modern as lmodern ships it (also through its encoding
// file without ReEncodeFont, when the font prints through its own
// encoding), and the standard fonts in the .t1 form of fonts-urw-base35.
TEST_F(Type1Forms, RealFontsPrintAsTheWholeFont) {
    if (!test::ghostscript_available()) GTEST_SKIP() << "no Ghostscript";
    std::vector<int> ascii;
    for (int c = 33; c < 127; ++c) ascii.push_back(c);
    const std::string enc_dir = test::directory_of_file_below("/usr/share/texmf/fonts/enc", "lm-rm.enc");
    const std::string tfm_dir = test::directory_of_file_below("/usr/share/texmf/fonts/tfm", "rm-lmr10.tfm");
    std::vector<Case> cases = {
        {"lmr10", "lmr10.pfb", "", lm_dir + "/lmr10.pfb", "LMRoman10-Regular", "", {}, ascii},
        {"lmr10 through lm-rm.enc, not re-encoded", "lmr10.pfb", "", lm_dir + "/lmr10.pfb", "LMRoman10-Regular",
         "<lm-rm.enc", {{"lm-rm.enc", test::read_file(enc_dir + "/lm-rm.enc")}}, ascii, false, {},
         tfm_dir + "/rm-lmr10.tfm"},
        {"NimbusRoman-Regular.t1", "NimbusRoman-Regular.t1", "", urw_dir + "/NimbusRoman-Regular.t1",
         "NimbusRoman-Regular", "", {}, ascii},
        {"NimbusSans-Bold.t1 re-encoded", "NimbusSans-Bold.t1", "", urw_dir + "/NimbusSans-Bold.t1",
         "NimbusSans-Bold", "\"QVec ReEncodeFont\" <q.enc", {}, {'A', 'B', 200, 201, 233}},
    };
    std::string vector = "/QVec [\n";
    for (int c = 0; c < 256; ++c)
        vector += c == 200 ? "/Aacute\n" : c == 201 ? "/Eacute\n" : c == 233 ? "/eacute\n" : c == 'A' ? "/A\n" : c == 'B' ? "/B\n" : "/.notdef\n";
    cases.back().files = {{"q.enc", vector + "] def\n"}};
    if (enc_dir.empty() || tfm_dir.empty()) cases.erase(cases.begin() + 1);
    for (const Case& k : cases) check(k);
}

}  // namespace
}  // namespace quorv

namespace quorv::test {
namespace {

// Every Latin Modern and standard font installed, reduced to all 256 codes
// and to a few: the independent check finds each glyph the encoding names
// at the used codes, each accent part and subroutine, as in the font.
TEST(Type1InstalledFonts, EveryInstalledFontReducesRight) {
    std::vector<std::string> fonts;
    for (const std::string& dir : {std::string("/usr/share/texmf/fonts/type1/public/lm"),
                                   std::string("/usr/share/fonts/type1/urw-base35")}) {
        std::string list;
        if (run_command("ls " + shell_quoted(dir) + " 2>/dev/null", &list) != 0) continue;
        std::istringstream names(list);
        for (std::string name; std::getline(names, name);)
            if (name.size() > 4 && (name.substr(name.size() - 4) == ".pfb" || name.substr(name.size() - 3) == ".t1"))
                fonts.push_back(dir + "/" + name);
    }
    // More fonts to try by hand: QUORV_TYPE1_CHECK_DIRS=dir:dir (every
    // .pfb, .pfa and .t1 file below them).
    if (const char* more = std::getenv("QUORV_TYPE1_CHECK_DIRS")) {
        std::istringstream dirs(more);
        for (std::string dir; std::getline(dirs, dir, ':');) {
            std::string list;
            run_command("find " + shell_quoted(dir) + " -name '*.pfb' -o -name '*.pfa' -o -name '*.t1'", &list);
            std::istringstream names(list);
            for (std::string name; std::getline(names, name);) fonts.push_back(name);
        }
    }
    if (fonts.empty()) GTEST_SKIP() << "neither lmodern nor fonts-urw-base35 is installed";
    std::vector<int> all, few = {'T', 'e', 'X', 'a', 0, 200, 255};
    for (int c = 0; c < 256; ++c) all.push_back(c);
    int checked = 0;
    for (const std::string& path : fonts) {
        std::string bytes = read_file(path);
        DecodedType1 original = decode_type1_file(bytes);
        ASSERT_TRUE(original.ok) << path;
        TempDir dir;
        std::string name = path.substr(path.rfind('/') + 1);
        write_file(dir.file(name), bytes);
        for (const std::vector<int>& codes : {all, few}) {
            SubsetRun run = run_subset(dir.path(), name, codes);
            if (run.result == 0 && path.rfind("/usr/share/", 0) != 0) {
                std::printf("%s", run.messages.c_str());  // a font tried by hand that is sent whole
                continue;
            }
            ASSERT_EQ(run.result, 1) << path << run.messages;
            std::vector<std::string> problems =
                check_subset(original, decode_type1_file(run.output), encoded_names(original, codes));
            EXPECT_TRUE(problems.empty()) << path << ": " << problems.size() << " problems, first " << problems[0];
            ++checked;
        }
    }
    std::printf("%d reductions of %zu installed fonts checked\n", checked, fonts.size());
    // The check itself finds what a subset lacks.
    TempDir dir;
    write_file(dir.file("f.pfb"), read_file(fonts[0]));
    SubsetRun a = run_subset(dir.path(), "f.pfb", {'a'});
    DecodedType1 original = decode_type1_file(read_file(fonts[0]));
    DecodedType1 reduced = decode_type1_file(a.output);
    EXPECT_TRUE(check_subset(original, reduced, {"a"}).empty());
    EXPECT_EQ(check_subset(original, reduced, {"a", "b"}), (std::vector<std::string>{"glyph /b is missing"}));
    reduced.subrs.erase(reduced.subrs.rbegin()->first);
    EXPECT_FALSE(check_subset(original, reduced, {"a"}).empty());
}

}  // namespace
}  // namespace quorv::test
