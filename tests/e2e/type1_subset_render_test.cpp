// Reduced Type 1 fonts work: Ghostscript renders their glyphs as the whole
// font does, and t1disasm takes every one of them apart without complaint.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/ghostscript.hpp"
#include "support/type1_builder.hpp"

namespace quorv::test {
namespace {

const std::string lm_dir = "/usr/share/texmf/fonts/type1/public/lm";
const std::string urw_dir = "/usr/share/fonts/type1/urw-base35";

bool t1disasm_available() {
    std::string out;
    return run_command("command -v t1disasm", &out) == 0;
}

// t1disasm on a reduced font: status 0 and nothing on standard error.
void expect_disassembles(const std::string& font_text, const std::string& what) {
    if (!t1disasm_available()) return;
    TempDir dir;
    write_file(dir.file("f.pfa"), font_text);
    std::string out;
    int status = run_command("t1disasm " + shell_quoted(dir.file("f.pfa")) + " >/dev/null", &out);
    EXPECT_EQ(status, 0) << what << ": " << out;
    EXPECT_EQ(out, "") << what;
}

// A document that defines the font from `font_text` and shows `glyphs`
// (names) one after another.
std::string show_document(const std::string& font_text, const std::string& font_name,
                          const std::vector<std::string>& glyphs, int size = 100) {
    std::string ps = "%!PS\n" + font_text + "\n/" + font_name + " findfont " + std::to_string(size) +
                     " scalefont setfont 72 300 moveto\n";
    for (const std::string& g : glyphs) ps += "/" + g + " glyphshow\n";
    return ps + "showpage\n";
}

// The PFA with binary eexec data of the URW fonts, as a PFB file.
std::string t1_to_pfb(const std::string& t1) {
    size_t eexec = t1.find("currentfile eexec");
    if (eexec == std::string::npos) return "";
    size_t binary = t1.find_first_not_of("\r\n", t1.find_first_of("\r\n", eexec));
    size_t mark = t1.rfind("cleartomark");
    size_t end = t1.find_last_not_of("0\r\n", mark - 1) + 1;
    return pfb_segment(1, t1.substr(0, binary)) + pfb_segment(2, t1.substr(binary, end - binary)) +
           pfb_segment(1, t1.substr(end)) + pfb_segment(3, "");
}

TEST(Type1SubsetRender, BuiltFontRendersItsGlyphsAndAccents) {
    if (!ghostscript_available()) GTEST_SKIP() << "no Ghostscript";
    TempDir dir;
    Type1FontSpec spec;
    spec.subrs = {CharString::subr_return(), CharString::subr_return(), CharString::subr_return(),
                  CharString::subr_return()};
    CharString accent;  // a small bar high above the baseline
    accent.n(0).n(300).op(13).n(100).n(700).op(21).n(100).n(0).op(5).n(0).n(50).op(5).n(-100).n(0).op(5).op(9).op(14);
    spec.glyphs = {{"Aacute", CharString::seac(std_A, std_acute)}, {"B", CharString::glyph(500)},
                   {"A", CharString::glyph(600)}, {"acute", accent}};
    for (bool pfa : {false, true}) {
        std::string name = pfa ? "f.pfa" : "f.pfb";
        write_file(dir.file(name), pfa ? build_pfa(spec) : build_pfb(spec));
        SubsetRun run = run_subset(dir.path(), name, {193});  // Aacute, outside the standard encoding: unused
        SubsetRun accented = run_subset(dir.path(), name, {'A'});
        ASSERT_EQ(run.result, 1) << run.messages;
        // The standard encoding has no Aacute: keep it through a vector.
        std::vector<std::pair<int, std::string>> names(256, {0, ".notdef"});
        std::string vector = "/V [\n";
        for (int c = 0; c < 256; ++c) vector += c == 200 ? "/Aacute\n" : "/.notdef\n";
        write_file(dir.file("v.enc"), vector + "] def\n");
        SubsetRun seac = run_subset(dir.path(), name, {200}, "v.enc");
        ASSERT_EQ(seac.result, 1) << seac.messages;
        ReducedFont r = parse_reduced(seac.output);
        EXPECT_EQ(r.glyphs, (std::vector<std::string>{".notdef", "Aacute", "A", "acute"}));
        write_file(dir.file("seac.ps"), show_document(seac.output, spec.font_name, {"Aacute"}));
        GhostscriptResult gs = gs_bbox(dir.file("seac.ps"));
        ASSERT_TRUE(gs.ok()) << gs.output;
        ASSERT_EQ(gs.pages.size(), 1u);
        // The square of the base (x 100..400, y 0..300) and the accent bar
        // (y 700..750, raised by 200), at 100 points: a tenth of the units.
        EXPECT_NEAR(gs.pages[0].llx, 72 + 10, 1.5);
        EXPECT_NEAR(gs.pages[0].lly, 300, 1.5);
        EXPECT_NEAR(gs.pages[0].ury, 300 + 95, 1.5);
        expect_disassembles(seac.output, name);
        expect_disassembles(accented.output, name);
        expect_disassembles(run.output, name);
    }
}

// Latin Modern, reduced to a word's glyphs, prints the word as the whole
// font does, pixel for pixel.
TEST(Type1SubsetRender, LatinModernSubsetPrintsLikeTheWholeFont) {
    if (!ghostscript_available()) GTEST_SKIP() << "no Ghostscript";
    std::string whole = read_file(lm_dir + "/lmr10.pfb");
    if (whole.empty()) GTEST_SKIP() << "lmodern is not installed";
    TempDir dir;
    write_file(dir.file("lmr10.pfb"), whole);
    const std::vector<std::string> word = {"H", "a", "m", "b", "u", "r", "g", "e", "fi"};
    SubsetRun run = run_subset(dir.path(), "lmr10.pfb", {'H', 'a', 'm', 'b', 'u', 'r', 'g', 'e', 129});  // fi at 129
    ASSERT_EQ(run.result, 1) << run.messages;
    write_file(dir.file("whole.ps"), show_document(pfb_to_pfa(whole), "LMRoman10-Regular", word, 40));
    write_file(dir.file("subset.ps"), show_document(run.output, "LMRoman10-Regular", word, 40));
    std::string a, b;
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    ASSERT_TRUE(gs_gray_pixels(dir.file("whole.ps"), 72, &a, &w1, &h1).ok());
    GhostscriptResult gs = gs_gray_pixels(dir.file("subset.ps"), 72, &b, &w2, &h2);
    ASSERT_TRUE(gs.ok()) << gs.output;
    EXPECT_EQ(a.find_first_not_of('\xff') != std::string::npos, true);
    EXPECT_TRUE(a == b) << "the subset renders differently";
    expect_disassembles(run.output, "lmr10");
}

// Reduced for all 256 codes of the T1 (Cork) encoding through the encoding
// vector that Latin Modern ships, the font still has every glyph the vector
// names, hyphen.alt and the ligatures included.
TEST(Type1SubsetRender, LatinModernThroughItsT1VectorKeepsEveryGlyph) {
    if (!ghostscript_available()) GTEST_SKIP() << "no Ghostscript";
    const std::string enc_dir = directory_of_file_below("/usr/share/texmf/fonts/enc", "lm-ec.enc");
    std::string whole = read_file(lm_dir + "/lmr10.pfb");
    std::string vector = read_file(enc_dir + "/lm-ec.enc");
    if (whole.empty() || vector.empty()) GTEST_SKIP() << "lmodern is not installed";
    TempDir dir;
    write_file(dir.file("lmr10.pfb"), whole);
    write_file(dir.file("lm-ec.enc"), vector);
    std::vector<int> codes;
    for (int c = 0; c < 256; ++c) codes.push_back(c);
    SubsetRun run = run_subset(dir.path(), "lmr10.pfb", codes, "lm-ec.enc");
    ASSERT_EQ(run.result, 1) << run.messages;
    EXPECT_EQ(run.messages.find("WARNING"), std::string::npos) << run.messages;
    // The glyph names of the vector, in code order.
    std::vector<std::string> names;
    size_t at = vector.find('[');
    while ((at = vector.find('/', at)) != std::string::npos) {
        size_t end = vector.find_first_of(" \n\r\t]/", at + 1);
        names.push_back(vector.substr(at + 1, end - at - 1));
        at = end;
    }
    ASSERT_EQ(names.size(), 256u);
    std::vector<std::string> shown;
    for (const std::string& n : names)
        if (n != ".notdef") shown.push_back(n);
    std::string body;
    for (size_t i = 0; i < shown.size(); ++i) {
        body += "/" + shown[i] + " glyphshow\n";
        if (i % 16 == 15) body += "72 currentpoint exch pop 14 sub moveto\n";
    }
    auto document = [&](const std::string& font) {
        return "%!PS\n" + font + "\n/LMRoman10-Regular findfont 12 scalefont setfont 72 760 moveto\n" + body +
               "showpage\n";
    };
    write_file(dir.file("whole.ps"), document(pfb_to_pfa(whole)));
    write_file(dir.file("subset.ps"), document(run.output));
    std::string a, b;
    int w = 0, h = 0;
    ASSERT_TRUE(gs_gray_pixels(dir.file("whole.ps"), 100, &a, &w, &h).ok());
    GhostscriptResult gs = gs_gray_pixels(dir.file("subset.ps"), 100, &b, &w, &h);
    ASSERT_TRUE(gs.ok()) << gs.output;
    EXPECT_TRUE(a == b) << "a glyph of the vector is missing from the subset";
    expect_disassembles(run.output, "lmr10 with lm-ec.enc");
}

// Every reduced font of a few real fonts, in both forms, disassembles.
TEST(Type1SubsetRender, RealSubsetsDisassemble) {
    if (!t1disasm_available()) GTEST_SKIP() << "no t1disasm (t1utils)";
    struct Font {
        std::string path;
        bool urw;
    } fonts[] = {{lm_dir + "/lmr10.pfb", false}, {lm_dir + "/lmbx12.pfb", false}, {lm_dir + "/lmtt10.pfb", false},
                 {lm_dir + "/lmmi10.pfb", false}, {urw_dir + "/NimbusRoman-Regular.t1", true},
                 {urw_dir + "/NimbusSans-Bold.t1", true}};
    int tried = 0;
    for (const Font& f : fonts) {
        std::string bytes = read_file(f.path);
        if (bytes.empty()) continue;
        if (f.urw) bytes = t1_to_pfb(bytes);
        TempDir dir;
        write_file(dir.file("x.pfb"), bytes);
        write_file(dir.file("x.pfa"), pfb_to_pfa(bytes));
        for (const char* name : {"x.pfb", "x.pfa"}) {
            for (const std::vector<int>& codes : {std::vector<int>{'a'}, std::vector<int>{'T', 'e', 'X', '1', '.'},
                                                  std::vector<int>{0, 127, 128, 255}}) {
                SubsetRun run = run_subset(dir.path(), name, codes);
                ASSERT_EQ(run.result, 1) << f.path << run.messages;
                expect_disassembles(run.output, f.path + " " + name);
                ++tried;
            }
        }
    }
    if (tried == 0) GTEST_SKIP() << "neither lmodern nor fonts-urw-base35 is installed";
}

// A subset is smaller than its font by about the share of glyphs left out.
TEST(Type1SubsetRender, SubsetSizeFollowsTheGlyphsKept) {
    std::string whole = read_file(lm_dir + "/lmr10.pfb");
    if (whole.empty()) GTEST_SKIP() << "lmodern is not installed";
    TempDir dir;
    write_file(dir.file("lmr10.pfb"), whole);
    std::vector<int> all, half, few = {'a', 'b', 'c'};
    for (int c = 0; c < 256; ++c) all.push_back(c);
    for (int c = 'a'; c <= 'z'; ++c) half.push_back(c);
    for (int c = 'A'; c <= 'Z'; ++c) half.push_back(c);
    size_t whole_pfa = pfb_to_pfa(whole).size();
    size_t s_all = run_subset(dir.path(), "lmr10.pfb", all).output.size();
    size_t s_half = run_subset(dir.path(), "lmr10.pfb", half).output.size();
    size_t s_few = run_subset(dir.path(), "lmr10.pfb", few).output.size();
    std::printf("lmr10: whole %zu bytes as PFA, 256 codes %zu, 52 letters %zu, 3 letters %zu\n", whole_pfa, s_all,
                s_half, s_few);
    EXPECT_LT(s_all, whole_pfa);
    EXPECT_LT(s_half, s_all);
    EXPECT_LT(s_few, s_half / 4);
    EXPECT_LT(s_few, whole_pfa / 10);
}

}  // namespace
}  // namespace quorv::test
