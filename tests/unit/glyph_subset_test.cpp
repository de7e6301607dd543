// Which glyphs and subroutines a reduced font keeps: encodings, reencoding
// vectors, the AFM fallback, subroutine calls, hint replacement and seac.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/type1_builder.hpp"

namespace quorv::test {
namespace {

// Calls nothing itself, so its number is kept only where some other charstring calls it.
CharString moving_subr() {
    CharString c;
    c.n(0).n(0).op(21).op(11);
    return c;
}

// Subrs 0 to 3 plain, 4 to 9 small moves.
Type1FontSpec font_with_subrs(int count = 10) {
    Type1FontSpec spec;
    for (int i = 0; i < count; ++i) spec.subrs.push_back(i < 4 ? CharString::subr_return() : moving_subr());
    return spec;
}

// Runs one reduction that is expected to succeed: the font goes into f.pfb beside the extra files,
// the codes are marked as used, and the written font is parsed again. A result other than 1 is
// reported but does not stop the parse, so later failures may follow from that one. Cases where
// the run has to end early call run_subset themselves.
ReducedFont subset(const Type1FontSpec& spec, const std::vector<int>& codes, SubsetRun* out = nullptr,
                   const char* vector = nullptr, const std::vector<std::pair<std::string, std::string>>& files = {}) {
    TempDir dir;
    write_file(dir.file("f.pfb"), build_pfb(spec));
    for (const auto& [name, text] : files) write_file(dir.file(name), text);
    SubsetRun run = run_subset(dir.path(), "f.pfb", codes, vector);
    EXPECT_EQ(run.result, 1) << run.messages;
    if (out != nullptr) *out = run;
    return parse_reduced(run.output);
}

using Names = std::vector<std::string>;
using Numbers = std::vector<int>;

// C leads to 8 and from there to 9, A to 6. The 7 goes with B, and 4 and 5 are left out because no
// glyph calls them.
TEST(GlyphSubset, KeepsNotdefTheUsedGlyphsAndTheirSubroutines) {
    Type1FontSpec spec = font_with_subrs();
    CharString nested;  // subroutine 8 calls 9
    nested.n(9).op(10).op(11);
    spec.subrs[8] = nested;
    spec.glyphs = {{"A", CharString::calling(600, {6})}, {"B", CharString::calling(600, {7})},
                   {"C", CharString::calling(600, {8})}, {"D", CharString::glyph(400)}};
    ReducedFont r = subset(spec, {'A', 'C'});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.glyphs, (Names{".notdef", "A", "C"}));
    EXPECT_EQ(r.subrs, (Numbers{0, 1, 2, 3, 6, 8, 9}));
    // The count is the highest kept number plus one, 9 + 1, and not the seven entries left,
    // because subroutines are called by their index in the array.
    EXPECT_EQ(r.subrs_count, 10);
    EXPECT_EQ(r.charstrings_count, 3);

    // Nothing but .notdef and subroutines 0 to 3 for a glyph without calls.
    ReducedFont plain = subset(spec, {'D'});
    EXPECT_EQ(plain.glyphs, (Names{".notdef", "D"}));
    EXPECT_EQ(plain.subrs, (Numbers{0, 1, 2, 3}));
    EXPECT_EQ(plain.subrs_count, 4);
}

// A reduced count takes up as many characters as the one it replaces, filled up with blanks: 1000
// becomes 12 and two blanks, 13 becomes 2 and one.
TEST(GlyphSubset, CountsKeepTheirWidth) {
    Type1FontSpec spec = font_with_subrs(1000);
    for (int i = 0; i < 12; ++i) spec.glyphs.push_back({std::string(1, static_cast<char>('a' + i)), CharString::glyph(500)});
    spec.glyphs[0].program = CharString::calling(500, {11});
    ReducedFont r = subset(spec, {'a'});
    EXPECT_EQ(r.subrs_count_text, "12  ");
    EXPECT_EQ(r.charstrings_count_text, "2 ");  // 13 entries declared, two kept
}

// In the hint-replacement idiom the subroutine number handed to othersubr 3
// is the one called; the other numbers are not subroutines.
TEST(GlyphSubset, HintReplacementCallsTheNumberGivenToOthersubr3) {
    Type1FontSpec spec = font_with_subrs();
    CharString hinted;
    // Read in order: 0 600 hsbw, then 7 1 3 callothersubr hands one argument, the 7, to othersubr
    // 3; pop brings it back and callsubr uses it. The 5 after that is called in the ordinary way.
    // A walk that lost the 7 on its way through the othersubr would miss that subroutine.
    hinted.n(0).n(600).op(13).n(7).n(1).n(3).esc(16).esc(17).op(10).n(5).op(10).op(14);
    spec.glyphs = {{"A", hinted}};
    EXPECT_EQ(subset(spec, {'A'}).subrs, (Numbers{0, 1, 2, 3, 5, 7}));
}

// A subroutine already kept is walked again when operands lie below its
// number: what it calls may depend on them.
TEST(GlyphSubset, SubroutineWithOperandsBelowIsWalkedAgain) {
    Type1FontSpec spec = font_with_subrs();
    CharString othersubr_user;  // subroutine 4: the caller's number goes to othersubr 3 here
    // The body pushes only the 1 and the 3, so the argument is whatever the caller left on the
    // stack: 6 when A calls, 9 when B calls.
    othersubr_user.n(1).n(3).esc(16).esc(17).op(10).op(11);
    spec.subrs[4] = othersubr_user;
    CharString a, b;
    a.n(0).n(600).op(13).n(6).n(4).op(10).op(14);
    b.n(0).n(600).op(13).n(9).n(4).op(10).op(14);
    spec.glyphs = {{"A", a}, {"B", b}};
    // If the second visit to 4 were skipped because A had already kept it, 9 would be missing and
    // glyph B would call a subroutine that is gone.
    EXPECT_EQ(subset(spec, {'A', 'B'}).subrs, (Numbers{0, 1, 2, 3, 4, 6, 9}));
}

// The subroutines a glyph reaches follow the operand stack as the printer
// keeps it: what othersubrs, pop, div and subroutines leave on it.
TEST(GlyphSubset, SubroutinesFollowTheOperandStack) {
    auto program = [](std::vector<std::vector<int>> steps) {
        // Each step: numbers, then a command (a negative value is an escape).
        CharString c;
        c.n(0).n(600).op(13);
        for (const auto& step : steps) {
            for (size_t i = 0; i + 1 < step.size(); ++i) c.n(step[i]);
            if (step.back() < 0) c.esc(-step.back());
            else c.op(step.back());
        }
        return c.op(14);
    };
    const int callsubr = 10, endchar = 14, callothersubr = -16, pop = -17, div = -12;
    CharString pushes_eight;  // subroutine 4 leaves the number of the next
    pushes_eight.n(8).op(11);
    CharString calls_six;  // subroutine 3, always kept, calls 6
    calls_six.n(6).op(10).op(11);
    const struct {
        const char* what;
        CharString glyph;
        Numbers subrs;
    } cases[] = {
        {"othersubr 3's result left unpopped", program({{5, 1, 3, callothersubr}, {7, callsubr}}), {0, 1, 2, 3, 7}},
        {"othersubr 3's result popped", program({{5, 1, 3, callothersubr}, {pop}, {callsubr}}), {0, 1, 2, 3, 5}},
        {"a number left by a subroutine", program({{4, callsubr}, {callsubr}, {4, callsubr}, {callsubr}}),
         {0, 1, 2, 3, 4, 8}},
        {"a quotient", program({{18, 2, div}, {callsubr}}), {0, 1, 2, 3, 9}},
        {"nothing after endchar", program({{endchar}, {9, callsubr}}), {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        Type1FontSpec spec = font_with_subrs();
        spec.subrs[4] = pushes_eight;
        spec.glyphs = {{"A", c.glyph}};
        EXPECT_EQ(subset(spec, {'A'}).subrs, c.subrs) << c.what;
    }
    // Subroutines 0 to 3 are traced as well.
    Type1FontSpec spec = font_with_subrs();
    spec.subrs[3] = calls_six;
    spec.glyphs = {{"A", CharString::glyph(500)}};
    EXPECT_EQ(subset(spec, {'A'}).subrs, (Numbers{0, 1, 2, 3, 6}));
}

// Subroutines closed by two words ("noaccess put"): a dropped last entry
// takes both words with it.
TEST(GlyphSubset, TwoWordTerminatorsGoWithTheirEntries) {
    Type1FontSpec spec = font_with_subrs(7);
    spec.subrs_terminator = "noaccess put";
    spec.glyphs = {{"A", CharString::calling(600, {4})}};
    TempDir dir;
    write_file(dir.file("f.pfb"), build_pfb(spec));
    SubsetRun run = run_subset(dir.path(), "f.pfb", {'A'});
    ASSERT_EQ(run.result, 1) << run.messages;
    std::string plain = parse_reduced(run.output).plain;
    size_t last = plain.rfind("dup 4 ");
    ASSERT_NE(last, std::string::npos);
    size_t after = plain.find(" noaccess put\n", last);
    ASSERT_NE(after, std::string::npos);
    size_t nd = plain.find("ND\n2 index ", after);
    ASSERT_NE(nd, std::string::npos);
    // The piece starts with the terminator of entry 4, which is 14 characters long with its blanks
    // and newline. From there up to ND only blanks and newlines may stand; a word left over from
    // entry 5 or 6 would be found.
    EXPECT_EQ(plain.substr(after, nd - after).find_first_not_of(" \n", 14), std::string::npos)
        << plain.substr(after, nd - after);
    EXPECT_EQ(plain.find("dup 5 "), std::string::npos);
}

// Only the code of the accented glyph is asked for. Its components come in through seac, whose two
// codes refer to the standard encoding and not to the font's own.
TEST(GlyphSubset, SeacKeepsBaseAndAccentInEitherOrder) {
    Type1FontSpec spec = font_with_subrs();
    CharString acute = CharString::calling(300, {5});
    // Aacute comes before its components, Eacute after them.
    spec.glyphs = {{"Aacute", CharString::seac(std_A, std_acute)}, {"A", CharString::calling(600, {4})},
                   {"E", CharString::glyph(600)}, {"acute", acute}, {"B", CharString::glyph(600)},
                   {"Eacute", CharString::seac(std_E, std_acute)}};
    spec.encoding = {{65, "A"}, {66, "B"}, {69, "E"}, {193, "Aacute"}, {201, "Eacute"}};
    ReducedFont r = subset(spec, {193});
    EXPECT_EQ(r.glyphs, (Names{".notdef", "Aacute", "A", "acute"}));
    EXPECT_EQ(r.subrs, (Numbers{0, 1, 2, 3, 4, 5}));
    ReducedFont later = subset(spec, {201});
    // The names come in the order of the font, so Eacute stands last although it is the glyph
    // asked for.
    EXPECT_EQ(later.glyphs, (Names{".notdef", "E", "acute", "Eacute"}));
}

// The whole font shows the accented glyph with the component it has: so
// does the subset.
TEST(GlyphSubset, SeacWithAMissingComponentIsKeptWithAWarning) {
    Type1FontSpec spec = font_with_subrs();
    spec.glyphs = {{"Aacute", CharString::seac(std_A, std_acute)}, {"A", CharString::glyph(600)}};
    spec.encoding = {{65, "A"}, {193, "Aacute"}};
    SubsetRun run;
    ReducedFont r = subset(spec, {193}, &run);
    EXPECT_EQ(r.glyphs, (Names{".notdef", "Aacute", "A"}));
    EXPECT_NE(run.messages.find(" Warning: 193 char not choose during SEAC\n"), std::string::npos) << run.messages;
}

// Accented characters whose components lead back to themselves end.
TEST(GlyphSubset, SeacLoopsEnd) {
    Type1FontSpec spec = font_with_subrs();
    spec.encoding = {{65, "A"}, {69, "E"}};
    // A names itself twice; E names A and itself. From 69 the walk reaches both, from 65 only A.
    // Following components without regard to those already met would never come to an end.
    spec.glyphs = {{"A", CharString::seac(std_A, std_A)}, {"E", CharString::seac(std_A, std_E)}};
    ReducedFont r = subset(spec, {69});
    EXPECT_EQ(r.glyphs, (Names{".notdef", "A", "E"}));
    ReducedFont self = subset(spec, {65});
    EXPECT_EQ(self.glyphs, (Names{".notdef", "A"}));
}

// The one warning of a font that is sent whole, and nothing written.
void expect_sent_whole(const SubsetRun& run, const std::string& reason, const std::string& what) {
    EXPECT_EQ(run.result, 0) << what << run.messages;
    EXPECT_FALSE(run.status.has_value()) << what;
    EXPECT_EQ(run.output, "") << what;
    EXPECT_EQ(run.messages, "quorv: Font f.pfb cannot be reduced (" + reason + "); it is sent whole\n") << what;
}

// A glyph program that the printer could not run either: the font is sent
// whole, with one warning.
TEST(GlyphSubset, CharstringsThatCannotBeTracedSendTheFontWhole) {
    Type1FontSpec base = font_with_subrs(6);
    CharString missing = CharString::calling(600, {12});
    CharString recursive;  // subroutine 5 calls itself with an operand below
    recursive.n(1).n(5).op(10).op(11);
    CharString self;  // subroutine 5 calls itself from nothing
    self.n(5).op(10).op(11);
    CharString deep;
    for (int i = 0; i < 200; ++i) deep.n(i);
    struct Case {
        const char* what;
        CharString glyph;
        CharString subr5;
        std::string reason;
    } cases[] = {
        {"missing subroutine", missing, moving_subr(), "a glyph calls a subroutine the font does not have in glyph /A"},
        {"subroutine loop", CharString::calling(600, {5}), recursive, "its subroutines nest too deep in glyph /A"},
        {"subroutine calling itself", CharString::calling(600, {5}), self,
         "its subroutines call each other without end in glyph /A"},
        {"stack overflow", deep, moving_subr(), "a glyph program overflows the operand stack in glyph /A"},
    };
    for (const Case& c : cases) {
        Type1FontSpec spec = base;
        spec.subrs[5] = c.subr5;
        spec.glyphs = {{"A", c.glyph}};
        TempDir dir;
        write_file(dir.file("f.pfb"), build_pfb(spec));
        expect_sent_whole(run_subset(dir.path(), "f.pfb", {'A'}), c.reason, c.what);
    }
}

// A callsubr whose number the tracing cannot know (nothing on the stack, a
// result of an othersubr other than hint replacement) keeps every
// subroutine.
TEST(GlyphSubset, CallOfAnUnknownNumberKeepsEverySubroutine) {
    CharString bare_call;
    bare_call.op(10).op(14);
    CharString flex_result;  // othersubr 0 (flex) gives back values only the printer knows
    flex_result.n(0).n(600).op(13).n(50).n(0).n(0).n(3).n(0).esc(16).esc(17).op(10).op(14);
    for (const CharString& glyph : {bare_call, flex_result}) {
        Type1FontSpec spec = font_with_subrs(8);
        spec.glyphs = {{"A", glyph}, {"B", CharString::calling(500, {7})}};
        ReducedFont r = subset(spec, {'A'});
        EXPECT_EQ(r.subrs, (Numbers{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(r.glyphs, (Names{".notdef", "A"}));
    }
}

// A glyph name read from the font reaches the terminal without its control
// characters.
TEST(GlyphSubset, ControlCharactersOfGlyphNamesAreNotPrinted) {
    Type1FontSpec spec = font_with_subrs(6);
    CharString deep;
    for (int i = 0; i < 200; ++i) deep.n(i);
    spec.encoding = {{65, "A\x1bZ\x07"}};
    spec.glyphs = {{"A\x1bZ\x07", deep}};
    TempDir dir;
    write_file(dir.file("f.pfb"), build_pfb(spec));
    for (int debug : {0, 256 | 512}) {
        SubsetRun run = run_subset(dir.path(), "f.pfb", {'A'}, nullptr, debug);
        EXPECT_EQ(run.result, 0);
        EXPECT_NE(run.messages.find("overflows the operand stack in glyph /A?Z?); it is sent whole"), std::string::npos)
            << run.messages;
        EXPECT_EQ(run.messages.find('\x1b'), std::string::npos);
    }
}

TEST(GlyphSubset, UndefinedEscapeIsReportedAndTheWalkGoesOn) {
    Type1FontSpec spec = font_with_subrs();
    CharString odd;
    // The call of 6 stands after the undefined escape 40, so 6 is kept only if the walk reads on
    // past it.
    odd.n(0).n(600).op(13).esc(40).n(6).op(10).op(14);
    spec.glyphs = {{"A", odd}};
    SubsetRun run;
    EXPECT_EQ(subset(spec, {'A'}, &run).subrs, (Numbers{0, 1, 2, 3, 6}));
    EXPECT_NE(run.messages.find("Error: not_defined_e40 in f.pfb"), std::string::npos);
}

// Glyph names are whole PostScript names: "a.sc" and "f_f" are not "a" and "f".
TEST(GlyphSubset, NamesWithDotsAndUnderscoresAreTheirOwn) {
    Type1FontSpec spec = font_with_subrs();
    // Each glyph calls a subroutine of its own, so a mix-up shows in both lists. A comparison that
    // stopped at the dot or underscore would meet a.sc and f_f first and bring in 4 and 5.
    spec.glyphs = {{"a.sc", CharString::calling(500, {4})}, {"f_f", CharString::calling(500, {5})},
                   {"a", CharString::calling(500, {6})}, {"f", CharString::calling(500, {7})}};
    ReducedFont r = subset(spec, {'a', 'f'});
    EXPECT_EQ(r.glyphs, (Names{".notdef", "a", "f"}));
    EXPECT_EQ(r.subrs, (Numbers{0, 1, 2, 3, 6, 7}));
}

TEST(GlyphSubset, OwnEncodingWritesOneDupLinePerKeptGlyph) {
    Type1FontSpec spec = font_with_subrs();
    spec.encoding = {{1, "one"}, {2, "two"}, {3, "three"}, {40, "two"}};
    spec.glyphs = {{"one", CharString::glyph(500)}, {"two", CharString::glyph(500)}, {"three", CharString::glyph(500)}};
    // The encoding traces of -d 256 change nothing of it.
    for (int debug : {0, 256}) {
        TempDir dir;
        write_file(dir.file("f.pfb"), build_pfb(spec));
        SubsetRun run = run_subset(dir.path(), "f.pfb", {2, 40}, nullptr, debug);
        ReducedFont r = parse_reduced(run.output);
        EXPECT_EQ(r.glyphs, (Names{".notdef", "two"}));
        // Both codes of the glyph stay encoded; the end of the encoding and the
        // lines after it follow.
        std::string clear = type1_cleartext(spec);
        std::string before = clear.substr(0, clear.find("dup 1 "));
        std::string after = clear.substr(clear.find("readonly def\n/PaintType"));
        EXPECT_EQ(r.cleartext, before + "dup 2 /two put\ndup 40 /two put\n" + after) << debug;
        EXPECT_EQ(run.messages.find("WARNING"), std::string::npos) << run.messages;
    }
}

// The compact idiom copies part of the encoding array to codes 0 to 9: a use
// of those codes is a use of the codes copied from.
TEST(GlyphSubset, RangeCopyIdiomMovesTheUsedCodes) {
    Type1FontSpec spec = font_with_subrs();
    spec.encoding = {{161, "Gamma"}, {162, "Delta"}, {173, "Psi"}, {196, "dieresis"}};
    // The first copy takes 161 to 170 to codes 0 to 9, so 1 stands for 162, Delta. The second
    // takes 173 to 195 to 10 to 32, so 10 stands for 173, Psi. The last puts 196, dieresis, at
    // 127. Gamma would need code 0 and is dropped.
    spec.encoding_end =
        "dup dup 161 10 getinterval 0 exch putinterval dup dup 173 23 getinterval 10 exch putinterval "
        "dup dup 127 exch 196 get put readonly def";
    spec.glyphs = {{"Gamma", CharString::glyph(500)}, {"Delta", CharString::glyph(500)},
                   {"Psi", CharString::glyph(500)}, {"dieresis", CharString::glyph(500)}};
    SubsetRun run;
    ReducedFont r = subset(spec, {1, 10, 127}, &run);
    EXPECT_EQ(r.glyphs, (Names{".notdef", "Delta", "Psi", "dieresis"}));
    // The kept lines carry the codes copied from and not 1, 10 and 127. The idiom stays in the
    // font and copies again when the font is run, so entries written for the low codes would be
    // overwritten.
    EXPECT_NE(r.cleartext.find("dup 162 /Delta put\ndup 173 /Psi put\ndup 196 /dieresis put\n" + spec.encoding_end),
              std::string::npos)
        << r.cleartext;
}

// Lines of an own encoding that are not entries stay as they are.
TEST(GlyphSubset, OtherWordsInAnEncodingStayAsTheyAre) {
    for (const char* line : {"dup /x put", "dup 5 put", "dup dup 161 10 getinterval 0 exch putinterval"}) {
        Type1FontSpec spec = font_with_subrs();
        spec.encoding = {{65, "A"}, {66, "B"}};
        spec.encoding_end = std::string(line) + "\nreadonly def";
        spec.glyphs = {{"A", CharString::glyph(500)}, {"B", CharString::glyph(500)}};
        ReducedFont r = subset(spec, {'A'});
        EXPECT_EQ(r.glyphs, (Names{".notdef", "A"})) << line;
        EXPECT_NE(r.cleartext.find("dup 65 /A put\n" + spec.encoding_end + "\n"), std::string::npos) << r.cleartext;
    }
    // No encoding at all, or one the reduction cannot know.
    for (const char* encoding : {"/Encodinx", "/Encoding MyEncoding"}) {
        Type1FontSpec spec = font_with_subrs();
        spec.glyphs = {{"A", CharString::glyph(500)}};
        std::string clear = type1_cleartext(spec);
        clear.replace(clear.find("/Encoding StandardEncoding"), 26, encoding);
        std::string pfb = build_pfb(spec);
        TempDir dir;
        write_file(dir.file("f.pfb"), pfb_segment(1, clear) + pfb.substr(pfb_segment(1, type1_cleartext(spec)).size()));
        expect_sent_whole(run_subset(dir.path(), "f.pfb", {'A'}),
                          std::string(encoding) == "/Encodinx" ? "the font has no /Encoding" : "its /Encoding is not one that can be read",
                          encoding);
    }
}

// Writes an encoding file with one name per line and .notdef for each code not given. Codes must
// lie below count, as the slots are indexed without a check. A count of 255 or an end without def
// gives an unusable file.
std::string vector_file(const std::vector<std::pair<int, std::string>>& names, int count = 256,
                        const char* end = "] def") {
    std::vector<std::string> slots(static_cast<size_t>(count), ".notdef");
    for (const auto& [code, name] : names) slots[static_cast<size_t>(code)] = name;
    std::string text = "% a test vector\n/TestVector [\n";
    for (const std::string& s : slots) text += "/" + s + "\n";
    return text + end + "\n";
}

TEST(GlyphSubset, ReencodingVectorNamesTheGlyphs) {
    Type1FontSpec spec = font_with_subrs();
    spec.encoding = {{65, "A"}, {66, "B"}};
    spec.glyphs = {{"A", CharString::glyph(500)}, {"B", CharString::glyph(500)}, {"Z", CharString::glyph(500)}};
    SubsetRun run;
    ReducedFont r = subset(spec, {65}, &run, "v.enc", {{"v.enc", vector_file({{65, "Z"}})}});
    EXPECT_EQ(r.glyphs, (Names{".notdef", "Z"}));
    // The font's own encoding names no kept glyph: no dup line, and none
    // with a code the font does not have.
    EXPECT_EQ(r.cleartext.find("dup 65"), std::string::npos);
    EXPECT_EQ(r.cleartext.find("dup -1"), std::string::npos);
}

TEST(GlyphSubset, UnusableVectorFallsBackToTheAfmFile) {
    Type1FontSpec spec = font_with_subrs();
    spec.glyphs = {{"A", CharString::glyph(500)}, {"B", CharString::glyph(500)}, {"Z", CharString::glyph(500)}};
    std::string afm =
        "StartFontMetrics 2.0\nStartCharMetrics 3\nC 65 ; WX 500 ; N B ; B 0 0 1 1 ;\n"
        "C 66 ; WX 500 ; N Z ; B 0 0 1 1 ;\nC -1 ; WX 500 ; N A ; B 0 0 1 1 ;\nEndCharMetrics\n";
    struct Case {
        const char* what;
        std::string vector;
        std::string message;
    } cases[] = {
        {"255 names", vector_file({{65, "B"}}, 255), "Error during Load Vector in <v.enc>\nquorv: Found 255 chars instead 256\n"},
        {"no closing word", vector_file({{65, "B"}}, 256, "]"), "quorv: Error: ending token 'def' not found in <v.enc>\n"},
    };
    for (const Case& c : cases) {
        // The AFM list gives code 66 the name Z; the vector cannot be used
        // on it either: which glyph the printer shows is not known, and the
        // font is sent whole.
        TempDir dir;
        write_file(dir.file("f.pfb"), build_pfb(spec));
        write_file(dir.file("v.enc"), c.vector);
        write_file(dir.file("f.afm"), afm);
        expect_sent_whole(run_subset(dir.path(), "f.pfb", {66}, "v.enc"), "its reencoding vector cannot be read",
                          c.what);
        // With the traces asked for, the reasons are shown too.
        SubsetRun traced = run_subset(dir.path(), "f.pfb", {66}, "v.enc", 256);
        EXPECT_NE(traced.messages.find(c.message), std::string::npos) << c.what << traced.messages;
        EXPECT_NE(traced.messages.find("<f.afm>"), std::string::npos) << c.what;
        EXPECT_NE(traced.messages.find(" only 1 chars found instead 1 for <f.pfb>\n"), std::string::npos)
            << traced.messages;
    }
    // An own encoding that lists no code: the vector has nothing to mark,
    // and the AFM file gives the names.
    std::string clear = type1_cleartext(spec);
    clear.replace(clear.find("/Encoding StandardEncoding def\n"), 31,
                  "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\nreadonly def\n");
    std::string pfb = build_pfb(spec);
    pfb = pfb_segment(1, clear) + pfb.substr(pfb_segment(1, type1_cleartext(spec)).size());
    TempDir dir;
    write_file(dir.file("f.pfb"), pfb);
    write_file(dir.file("f.afm"), afm);
    write_file(dir.file("v.enc"), vector_file({{66, "Z"}}));
    SubsetRun run = run_subset(dir.path(), "f.pfb", {66}, "v.enc");
    EXPECT_EQ(run.result, 1);
    EXPECT_NE(run.messages.find("Error: '/Z' not found in reencoding vector <v.enc> for <f.pfb>\n"), std::string::npos)
        << run.messages;
    EXPECT_NE(run.messages.find("quorv: Warning: Vector from <v.enc> for <f.pfb> doesn't load\n"), std::string::npos);
    EXPECT_EQ(parse_reduced(run.output).glyphs, (Names{".notdef", "Z"}));
    EXPECT_NE(run.messages.find("<f.afm>"), std::string::npos) << run.messages;
    // The AFM file's name is a progress note: -q leaves it out, not the warning.
    SubsetRun quiet = run_subset(dir.path(), "f.pfb", {66}, "v.enc", 0, true);
    EXPECT_EQ(quiet.messages.find("<f.afm>"), std::string::npos) << quiet.messages;
    EXPECT_NE(quiet.messages.find("doesn't load"), std::string::npos) << quiet.messages;

    // Without the AFM file the glyph is not known: the font is sent whole.
    std::remove(dir.file("f.afm").c_str());
    expect_sent_whole(run_subset(dir.path(), "f.pfb", {66}, "v.enc"), "its reencoding vector cannot be read",
                      "no AFM file");
    SubsetRun no_afm = run_subset(dir.path(), "f.pfb", {66}, "v.enc", 256);
    EXPECT_NE(no_afm.messages.find("<f.afm>This is QUORV, t1part module\nquorv: f.afm: No such file or directory\n"),
              std::string::npos)
        << no_afm.messages;
    EXPECT_NE(no_afm.messages.find(" only 0 chars found instead 1 for <f.pfb>\n"), std::string::npos);
}

TEST(GlyphSubset, MissingNotdefIsWarned) {
    Type1FontSpec spec = font_with_subrs();
    // No code asks for .notdef, yet its absence gives the warning although A was found. The run
    // still ends with result 1.
    spec.add_notdef = false;
    spec.glyphs = {{"A", CharString::glyph(500)}};
    SubsetRun run;
    ReducedFont r = subset(spec, {'A'}, &run);
    EXPECT_EQ(r.glyphs, (Names{"A"}));
    EXPECT_NE(run.messages.find(" WARNING: Not all chars found."), std::string::npos);
}

TEST(GlyphSubset, DebugFlagsTraceTheChoice) {
    Type1FontSpec spec = font_with_subrs();
    spec.glyphs = {{"A", CharString::calling(500, {4})}};
    TempDir dir;
    write_file(dir.file("f.pfb"), build_pfb(spec));
    SubsetRun run = run_subset(dir.path(), "f.pfb", {'A'}, nullptr, 256 | 512);
    EXPECT_NE(run.messages.find("quorv: Encoding: standard\nquorv: Debug: Char 65 '/A'\n"), std::string::npos) << run.messages;
    EXPECT_NE(run.messages.find("4 Subr\nquorv: 2th level> STACK:"), std::string::npos) << run.messages;
    EXPECT_NE(run.messages.find(" Debug for Char '/A'\n"), std::string::npos);
    EXPECT_NE(run.messages.find("quorv: Result for <f.pfb>:  /Subrs  5 (instead 10)\n"), std::string::npos);
    EXPECT_NE(run.messages.find("quorv: Result for <f.pfb>:  /CharStrings  2 (instead 2)\n"), std::string::npos);
}

}  // namespace
}  // namespace quorv::test
