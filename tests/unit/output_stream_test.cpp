// The output primitives: separator and line rules, strings and their
// escapes, compact moves, characters, rules and hexadecimal data.
#include "output/output_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/font_records.hpp"
#include "support/capture.hpp"

namespace quorv {
namespace {

using test::CapturedOutput;

// Every test starts on a fresh page: nothing pending, printer position unknown.
class OutputStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // hh, vv and out outlive a single test, so a position or shift left by one test would
        // change the moves written by the next. The captured member is built before SetUp runs.
        hh = vv = 0;
        out.last_shift = 0;
    }
    CapturedOutput captured;
};

// getline drops the line ends. An empty line stays as an empty element, while a line end at the
// very end adds none: "\nab" gives "" and "ab", and "a\n" gives just "a". Line counts in the tests
// below rest on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Just the width is set, since it decides where the next character is expected. It is narrowed to
// 16 bits, so w must lie between -32768 and 32767.
CharDescriptor char_of_width(int w) {
    CharDescriptor ch;
    ch.pixel_width = static_cast<int16_t>(w);
    return ch;
}

// ---- separator and line rules ----------------------------------------------

struct TokenCase {
    // The name becomes part of the test's name, so it must be unique and hold just letters, digits
    // and underscores.
    const char* name;
    // Stored as a function so that the writing happens inside the test body, after SetUp, and not
    // when the table is built.
    std::function<void()> write;
    std::string expected;
};

class TokenRules : public OutputStreamTest, public ::testing::WithParamInterface<TokenCase> {};

// Nothing is flushed here. A case that ends with characters pending must call flush_string itself,
// or they will be missing from the text.
TEST_P(TokenRules, WritesExpectedText) {
    GetParam().write();
    EXPECT_EQ(captured.text(), GetParam().expected);
}

// Lengths 51 and 52 lie on the two sides of the column where a following token stops getting a
// blank and gets a new line. Length 70 is the one that makes exactly 72 after one character and a
// blank.
const std::string s51(51, 'A');
const std::string s52(52, 'A');
const std::string s70(70, 'B');

// flush_string writes the string without a p. The p appears when a token arrives while characters
// are still pending: string_char('a') and emit_number(5) give "(a)p 5". With flush_string between
// them the text is "(a)5", because the closing parenthesis is a delimiter and the number needs no
// blank after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenRules,
    ::testing::Values(
        TokenCase{"two_numbers_one_blank", [] { emit_number(12); emit_number(-3); }, "12 -3"},
        TokenCase{"number_after_string_no_blank",
                  [] { string_char('a'); flush_string(); emit_number(5); }, "(a)5"},
        TokenCase{"number_after_newline_no_blank",
                  [] { emit_number(1); emit_newline(); emit_number(2); }, "1\n2"},
        TokenCase{"token_shows_pending_string",
                  [] { string_char('a'); emit_number(5); }, "(a)p 5"},
        TokenCase{"emit_char_does_not_show_pending",
                  [] { emit_number(1); string_char('a'); emit_char('q'); flush_string(); }, "1 q(a)"},
        TokenCase{"newline_on_empty_line_writes_nothing",
                  [] { emit_newline(); emit_newline(); emit_number(7); }, "7"},
        TokenCase{"emit_text_alone_on_its_line",
                  [] { emit_number(1); emit_text("a b  c"); emit_number(2); }, "1\na b  c\n2"},
        TokenCase{"emit_text_shows_pending_string_first",
                  [] { string_char('z'); emit_text("foo"); }, "(z)p\nfoo\n"},
        TokenCase{"after_51_columns_a_blank",
                  [] { emit_token(s51.c_str()); emit_number(9); }, s51 + " 9"},
        TokenCase{"after_52_columns_a_new_line",
                  [] { emit_token(s52.c_str()); emit_number(9); }, s52 + "\n9"},
        TokenCase{"seventy_character_token_on_its_own_line",
                  [] { emit_number(12); emit_token(s70.c_str()); emit_number(2); }, "12\n" + s70 + "\n2"},
        // The length test does not count the blank: after one character the
        // token still fits, and the line reaches the limit of 72.
        TokenCase{"seventy_characters_after_one_make_72",
                  [] { emit_number(1); emit_token(s70.c_str()); }, "1 " + s70},
        TokenCase{"seventy_one_characters_after_a_delimiter_fit",
                  [] { emit_newline(); emit_token((s70 + "C").c_str()); emit_number(2); }, s70 + "C\n2"},
        TokenCase{"real_and_fixed_forms",
                  [] { emit_real(1000); emit_real(0.5); emit_fixed2(1.0 / 3); emit_fixed2(-2.5); },
                  "1000 0.5 0.33 -2.50"},
        // 0.125000001 rounds to 0.125 in single precision, and that to 0.12.
        TokenCase{"fixed_form_rounds_to_single_first", [] { emit_fixed2(0.125000001); }, "0.12"},
        TokenCase{"font_name_shows_pending_string",
                  [] { string_char('x'); select_ps_font(2); }, "(x)p Fb"}),
    [](const auto& info) { return std::string(info.param.name); });

// PostScript has no infinity and no NaN: no value makes the real writers
// put one into the page, whatever a caller missed.
TEST_F(OutputStreamTest, RealWritersNeverWriteInfinityOrNan) {
    const double values[] = {INFINITY, -INFINITY, NAN, -NAN, 1e308, -1e308, 3.5e38, -3.5e38,
                             std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(), 0.5};
    for (double v : values) {
        for (int writer = 0; writer < 2; ++writer) {
            CapturedOutput output;
            out.at_delimiter = true;
            out.output_column = 0;
            if (writer == 0) emit_real(v);
            else emit_fixed2(v);
            std::string text = output.text();
            SCOPED_TRACE(text);
            for (const char* bad : {"inf", "nan", "INF", "NAN"}) EXPECT_EQ(text.find(bad), std::string::npos);
            EXPECT_FALSE(text.empty());
        }
    }
    CapturedOutput output;
    emit_real(INFINITY);
    emit_fixed2(NAN);
    emit_fixed2(3.5e38);   // beyond single precision
    EXPECT_EQ(output.text(), "0 0.00 0.00");
}

// After a string (a delimiter) a long token only breaks when it would not fit.
TEST_F(OutputStreamTest, LongTokenAfterDelimiterBreaksOnlyWhenTooLong) {
    // Sixty characters stay below the 67 at which a string is broken, so they form one pending
    // string and no p gets into the count of columns.
    for (int i = 0; i < 60; ++i) string_char('a');
    flush_string();  // 62 columns, at a delimiter
    emit_token("123456789");  // 71 columns: fits without a blank
    emit_token("x");          // after a name past column 51: new line
    EXPECT_EQ(lines_of(captured.text()),
              (std::vector<std::string>{"(" + std::string(60, 'a') + ")123456789", "x"}));
}

// The length test for a single character adds 2 to the column even after a delimiter, where no
// blank is written. That is why the first line ends at 71 and not at 72.
TEST_F(OutputStreamTest, SingleCharacterMayReachColumn71) {
    for (int i = 0; i < 66; ++i) string_char('a');
    flush_string();      // 68 columns, at a delimiter
    emit_raw_char('<');  // 69
    emit_raw_char('>');  // 70
    emit_char('q');      // 70 + 2 = 72: still fits, a line of 71
    emit_char('r');      // 71 + 2 > 72: new line
    auto lines = lines_of(captured.text());
    // Stops the test before lines[0] and lines[1] are read, which would be out of range with fewer
    // lines. The same guard precedes the indexing in the tests below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 71u);
    // Index 0 is the opening parenthesis and 1 to 66 are the letters, so the tail from 66 on is
    // the last letter, the parenthesis and the three single characters.
    EXPECT_EQ(lines[0].substr(66), "a)<>q");
    EXPECT_EQ(lines[1], "r");
}

TEST_F(OutputStreamTest, RawCharBreaksAfterColumn71) {
    std::string data(71, 'x');
    for (char c : data) emit_raw_char(c);
    emit_raw_char('y');  // the line holds 71: still room
    emit_raw_char('z');  // the line holds 72: break first
    EXPECT_EQ(captured.text(), std::string(71, 'x') + "y\nz");
    // A raw character leaves the line at a delimiter, so a token that follows gets no blank.
    EXPECT_TRUE(out.at_delimiter);
}

TEST_F(OutputStreamTest, FontLetters) {
    // The second character runs through 26 small letters, 26 capitals and 10 digits, so each first
    // letter covers 62 fonts: 63 is "Ga" and 125 = 1 + 2 * 62 is "Ha". First letters F to Z are
    // 21, and 21 * 62 = 1302 is "Z9". From 1303 on the name is F followed by the number.
    struct { int n; const char* name; } cases[] = {
        {1, "Fa"}, {26, "Fz"}, {27, "FA"}, {52, "FZ"}, {53, "F0"}, {62, "F9"}, {63, "Ga"}, {125, "Ha"},
        // Past the two-letter names (Z9 is the last), names stay PostScript names.
        {1301, "Z8"}, {1302, "Z9"}, {1303, "F1303"}, {65535, "F65535"}};
    for (auto& c : cases) {
        // The longest case, "F65535", needs seven bytes with its closing zero, so font_name_size
        // must not be smaller than that.
        char name[font_name_size];
        font_letters(c.n, name);
        EXPECT_STREQ(name, c.name) << c.n;
    }
}

// ---- strings -----------------------------------------------------------------

struct EscapeCase {
    // An int, so that bytes above 127 stay positive whether or not char is signed.
    int byte;
    const char* written;
};

class StringEscapes : public OutputStreamTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(StringEscapes, EachByteIsWrittenSafely) {
    string_char(GetParam().byte);
    // Read before the flush, while the string is still pending. The length counts characters as
    // written, not bytes: '(' counts 2 and 200 counts 4. The limits on string and line length
    // depend on this.
    int counted = out.pending_length;
    flush_string();
    EXPECT_EQ(captured.text(), std::string("(") + GetParam().written + ")");
    EXPECT_EQ(counted, static_cast<int>(std::strlen(GetParam().written)));
}

// Bytes outside the printable range, and '%', become a backslash and three octal digits: 200 = 3 *
// 64 + 1 * 8 + 0 gives \310. The three digits are written even for 0, so a digit that follows in
// the string cannot be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(Bytes, StringEscapes,
                         ::testing::Values(EscapeCase{'a', "a"}, EscapeCase{' ', " "}, EscapeCase{'~', "~"},
                                           EscapeCase{'(', "\\("}, EscapeCase{')', "\\)"},
                                           EscapeCase{'\\', "\\\\"}, EscapeCase{'%', "\\045"},
                                           EscapeCase{0, "\\000"}, EscapeCase{10, "\\012"},
                                           EscapeCase{31, "\\037"}, EscapeCase{127, "\\177"},
                                           EscapeCase{200, "\\310"}, EscapeCase{255, "\\377"}));

TEST_F(OutputStreamTest, EveryByteRoundTrips) {
    // Decoding the written string as PostScript does gives back every byte.
    for (int c = 0; c < 256; ++c) string_char(c);
    flush_string();
    std::string text = captured.text();
    std::string decoded;
    // The 256 bytes do not fit in one string, so the output holds several, with p and line ends
    // between them. Text outside parentheses is skipped, and decoding resumes at the next opening
    // one.
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!in_string) {
            if (c == '(') in_string = true;
            continue;
        }
        // A bare closing parenthesis ends the string. An escaped one never gets here, because the
        // backslash branch below steps over the character after the backslash.
        if (c == ')') { in_string = false; continue; }
        if (c == '\\') {
            char e = text[++i];
            if (e >= '0' && e <= '7') {
                int v = (e - '0') * 64 + (text[i + 1] - '0') * 8 + (text[i + 2] - '0');
                // The index already stands on the first octal digit. Adding 2 moves it to the
                // third, and the loop's own step then goes past it.
                i += 2;
                decoded += static_cast<char>(v);
            } else {
                decoded += e;
            }
        } else {
            ASSERT_NE(c, '\n') << "a raw line end inside a string";
            ASSERT_NE(c, '%');
            decoded += c;
        }
    }
    ASSERT_EQ(decoded.size(), 256u);
    // Plain char may be signed, and then byte 200 would compare as -56 without the cast.
    for (int c = 0; c < 256; ++c) EXPECT_EQ(static_cast<uint8_t>(decoded[c]), c);
}

TEST_F(OutputStreamTest, TypesetCharactersBecomeOneString) {
    CharDescriptor ch = char_of_width(5);
    hh = 100; vv = 200;
    for (int c : {'a', '(', 'b', ')', 'c', '%'}) {
        draw_char(ch.pixel_width, c, 1);
        hh += 5;
    }
    flush_string();
    EXPECT_EQ(captured.text(), "100 200 a Fa(a\\(b\\)c\\045)");
}

// The 68th character finds 67 pending, so the full string is shown with a p and a new string
// begins. The line then has 70 columns, and 70 + 1 passes the limit of 69 for a further string,
// which puts "(a)" on the next line.
TEST_F(OutputStreamTest, StringBreaksAfter67Characters) {
    for (int i = 0; i < 68; ++i) string_char('a');
    EXPECT_EQ(out.pending_length, 1);
    flush_string();
    EXPECT_EQ(captured.text(), "(" + std::string(67, 'a') + ")p\n(a)");
}

TEST_F(OutputStreamTest, EscapeCanTakeStringTo70) {
    for (int i = 0; i < 66; ++i) string_char('a');
    // The limit of 67 is tested before a character is added, not after. With 66 pending the
    // four-character escape still goes in, and the next character finds the string full.
    string_char(200);  // 66 + 4 = 70, the most a string can hold
    EXPECT_EQ(out.pending_length, 70);
    string_char('b');
    flush_string();
    // 70 characters never fit behind anything, so the string starts a line
    // (here an empty one) and fills it to 72 columns; its p goes on the next.
    auto lines = lines_of(captured.text());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "(" + std::string(66, 'a') + "\\310)");
    EXPECT_EQ(lines[1].size(), 72u);
    EXPECT_EQ(lines[2], "p(b)");
}

// The test adds the column and the string's length without its parentheses. The limit of 69
// therefore allows a line of 71 columns: 40 + 29 + 2.
TEST_F(OutputStreamTest, FlushStringBreaksWhenItWouldPassColumn69) {
    emit_token(std::string(40, 'n').c_str());
    for (int i = 0; i < 29; ++i) string_char('s');
    flush_string();  // 40 + 29 = 69: stays
    for (int i = 0; i < 1; ++i) string_char('t');
    flush_string();  // 71 + 1 > 69: new line
    EXPECT_EQ(lines_of(captured.text()),
              (std::vector<std::string>{std::string(40, 'n') + "(" + std::string(29, 's') + ")", "(t)"}));
}

// ---- moves -------------------------------------------------------------------

// A page fragment: characters of width 10 at the given positions. Between the
// draws the test may flush the pending string as the end of a page does.
struct MoveStep {
    int32_t h, v;
    // When set, the move is made with no string pending, so it takes a letter that just moves (a,
    // w, x) instead of one that also shows a string (b, y and the single-letter gaps).
    bool flush_before = false;
};
struct MoveCase {
    std::string name;
    std::vector<MoveStep> steps;
    std::string expected;
    // The gap that the next move is compared with. It stays 0 in cases where no move has stored
    // one.
    int last_shift_after;
};

class MoveLetters : public OutputStreamTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveLetters, WritesTheCompactMove) {
    CharDescriptor ch = char_of_width(10);
    for (const MoveStep& step : GetParam().steps) {
        if (step.flush_before) {
            flush_string();
            emit_char('p');
        }
        hh = step.h;
        vv = step.v;
        draw_char(ch.pixel_width, 'A', 1);
    }
    flush_string();
    EXPECT_EQ(captured.text(), GetParam().expected);
    EXPECT_EQ(out.last_shift, GetParam().last_shift_after);
}

// Each first character lands at (100, 50) and ends at 110.
std::vector<MoveCase> move_cases() {
    // A gap within 4 of the last stored one is written as one letter from c to k, with g for an
    // equal gap. After 10 b, a gap of 14 gives k and 6 gives c, while 15 and 5 need a number and
    // b. In small_gap_keeps_last_shift the gap of 2 gives r and leaves 10 stored, so the later gap
    // of 10 is still g. A change of height with a string pending writes both coordinates and y.
    std::vector<MoveCase> cases = {
        {"absolute_first_a", {{100, 50}}, "100 50 a Fa(A)", 0},
        {"no_gap_same_string", {{100, 50}, {110, 50}}, "100 50 a Fa(AA)", 0},
        {"gap_10_b", {{100, 50}, {120, 50}}, "100 50 a Fa(A)10 b(A)", 10},
        {"gap_10_twice_g", {{100, 50}, {120, 50}, {140, 50}}, "100 50 a Fa(A)10 b(A)g(A)", 10},
        {"gap_10_then_14_k", {{100, 50}, {120, 50}, {144, 50}}, "100 50 a Fa(A)10 b(A)k(A)", 14},
        {"gap_10_then_6_c", {{100, 50}, {120, 50}, {136, 50}}, "100 50 a Fa(A)10 b(A)c(A)", 6},
        {"gap_10_then_15_b", {{100, 50}, {120, 50}, {145, 50}}, "100 50 a Fa(A)10 b(A)15 b(A)", 15},
        {"gap_10_then_5_b", {{100, 50}, {120, 50}, {135, 50}}, "100 50 a Fa(A)10 b(A)5 b(A)", 5},
        {"small_gap_keeps_last_shift", {{100, 50}, {120, 50}, {132, 50}, {152, 50}},
         "100 50 a Fa(A)10 b(A)r(A)g(A)", 10},
        {"backspace_minus_20_b", {{100, 50}, {90, 50}}, "100 50 a Fa(A)-20 b(A)", -20},
        {"vertical_with_string_y", {{100, 50}, {300, 80}}, "100 50 a Fa(A)300 80 y(A)", 0},
        {"vertical_same_h_x", {{100, 50}, {110, 80, true}}, "100 50 a Fa(A)p 30 x(A)", 0},
        {"vertical_up_x", {{100, 50}, {110, 20, true}}, "100 50 a Fa(A)p -30 x(A)", 0},
        {"vertical_other_h_a", {{100, 50}, {150, 80, true}}, "100 50 a Fa(A)p 150 80 a(A)", 0},
        {"horizontal_nothing_pending_w", {{100, 50}, {125, 50, true}}, "100 50 a Fa(A)p 15 w(A)", 0},
        {"horizontal_back_nothing_pending_w", {{100, 50}, {98, 50, true}}, "100 50 a Fa(A)p -12 w(A)", 0},
        {"nothing_pending_no_move", {{100, 50}, {110, 50, true}}, "100 50 a Fa(A)p(A)", 0},
    };
    // Gaps of -4 to 4 pixels: one letter around p, last_shift untouched.
    const char letters[] = "lmnopqrst";
    for (int d = -4; d <= 4; ++d) {
        // With no gap the characters join in one string and no letter is written, so the p in the
        // middle of the table is not used here.
        if (d == 0) continue;
        cases.push_back({"gap_" + std::string(d < 0 ? "minus_" : "") + std::to_string(std::abs(d)),
                         {{100, 50}, {110 + d, 50}},
                         std::string("100 50 a Fa(A)") + letters[d + 4] + "(A)",
                         0});
    }
    // Computed moves: after 20 b, a gap of 20 + e gives the letter g + e.
    const char computed[] = "cdefghijk";
    for (int e = -4; e <= 4; ++e) {
        // The second character ends at 140, so 160 + e is a gap of 20 + e, from 16 to 24. These
        // lie outside -4 to 4, where the letters l to t would be used. For e = -4 the gap is 16
        // and the letter c.
        cases.push_back({"computed_" + std::string(e < 0 ? "minus_" : "") + std::to_string(std::abs(e)),
                         {{100, 50}, {130, 50}, {160 + e, 50}},
                         std::string("100 50 a Fa(A)20 b(A)") + computed[e + 4] + "(A)",
                         20 + e});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveLetters, ::testing::ValuesIn(move_cases()),
                         [](const auto& info) { return info.param.name; });

// The printer position is unknown at first, so the first call writes an absolute move. After it
// the position matches hh and vv, and the second call must add nothing.
TEST_F(OutputStreamTest, SyncWithNothingToDoWritesNothing) {
    hh = 10; vv = 20;
    sync_position();
    std::string first = captured.text();
    sync_position();
    EXPECT_EQ(captured.text(), first);
    EXPECT_EQ(first, "10 20 a");
}

TEST_F(OutputStreamTest, ResetMakesTheNextMoveAbsolute) {
    CharDescriptor ch = char_of_width(10);
    hh = 100; vv = 50;
    draw_char(ch.pixel_width, 'A', 1);
    flush_string();
    emit_char('p');
    reset_printer_state();
    hh = 110;
    draw_char(ch.pixel_width, 'B', 1);  // the font is selected again as well
    flush_string();
    EXPECT_EQ(captured.text(), "100 50 a Fa(A)p 110 50 a Fa(B)");
}

TEST_F(OutputStreamTest, FontChangeShowsStringThenSelects) {
    CharDescriptor ch = char_of_width(10);
    hh = 100; vv = 50;
    draw_char(ch.pixel_width, 'A', 1);
    hh = 110;
    draw_char(ch.pixel_width, 'B', 2);
    hh = 120;
    draw_char(ch.pixel_width, 'C', 1);
    flush_string();
    EXPECT_EQ(captured.text(), "100 50 a Fa(A)p Fb(B)p Fa(C)");
}

TEST_F(OutputStreamTest, HugeDistancesBecomeAbsoluteMoves) {
    CharDescriptor ch = char_of_width(10);
    hh = -2000000000; vv = 0;
    draw_char(ch.pixel_width, 'A', 1);
    hh = 2000000000;  // 4e9 pixels: no 32-bit relative move
    draw_char(ch.pixel_width, 'B', 1);
    flush_string();
    emit_char('p');
    vv = 2100000000;
    out.printer_v = -2100000000;
    hh = out.printer_h;
    sync_position();
    EXPECT_EQ(captured.text(),
              "-2000000000 0 a Fa(A)2000000000 0 y(B)p 2000000010 2100000000\na");
}

// ---- rules -------------------------------------------------------------------

TEST_F(OutputStreamTest, RulesRepeatTheirSize) {
    // The position is written for each rule, but a size equal to that of the rule just before is
    // left out and v becomes V. A change in either number brings the full form back, and the new
    // size is the one remembered.
    hh = 1; vv = 2;
    draw_rule(3, 4);
    hh = 5;
    draw_rule(3, 4);
    draw_rule(6, 4);
    draw_rule(6, 5);
    draw_rule(6, 5);
    EXPECT_EQ(captured.text(), "1 2 3 4 v 5 2 V 5 2 6 4 v 5 2 6 5 v 5 2 V");
}

TEST_F(OutputStreamTest, RuleLeavesThePrinterPositionAlone) {
    CharDescriptor ch = char_of_width(10);
    hh = 100; vv = 50;
    draw_char(ch.pixel_width, 'A', 1);
    hh = 0; vv = 0;
    draw_rule(5, 5);  // shows the string first
    hh = 110; vv = 50;
    draw_char(ch.pixel_width, 'B', 1);  // continues where the string ended: no move
    flush_string();
    EXPECT_EQ(captured.text(), "100 50 a Fa(A)p 0 0 5 5 v(B)");
}

TEST_F(OutputStreamTest, ResetForgetsTheRuleSize) {
    draw_rule(3, 3);
    reset_printer_state();
    // Same place and same size as the first rule, so without the reset V would be written instead
    // of the size.
    draw_rule(3, 3);
    EXPECT_EQ(captured.text(), "0 0 3 3 v 0 0 3 3 v");
}

// ---- hexadecimal data ---------------------------------------------------------

TEST_F(OutputStreamTest, HexLinesHold72Digits) {
    std::vector<uint8_t> bytes(100);
    // The product wraps at 256, which spreads the values. The first three are 0, 37 and 74, or 00,
    // 25 and 4A in hexadecimal.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37);
    emit_raw_char('<');
    emit_hex(bytes.data(), static_cast<long>(bytes.size()));
    emit_raw_char('>');
    auto lines = lines_of(captured.text());
    ASSERT_EQ(lines.size(), 3u);
    // A byte's two digits are never split between lines. After '<' there are 71 columns left, room
    // for 35 bytes, so the line stops at 71. The second line holds 36 bytes, and the last 29 bytes
    // with '>' make 59.
    EXPECT_EQ(lines[0].size(), 71u);  // '<' and 35 whole bytes
    EXPECT_EQ(lines[0].substr(0, 7), "<00254A");
    EXPECT_EQ(lines[1].size(), 72u);
    EXPECT_EQ(lines[2].size(), 59u);
    std::string all;
    for (auto& l : lines) all += l;
    ASSERT_EQ(all.size(), 202u);
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Index 0 is '<', so byte i has its high digit at 1 + 2 * i and its low digit right after
        // it.
        EXPECT_EQ(all[1 + 2 * i], digits[bytes[i] >> 4]);
        EXPECT_EQ(all[2 + 2 * i], digits[bytes[i] & 15]);
    }
    EXPECT_EQ(all.back(), '>');
}

TEST_F(OutputStreamTest, HexNearTheLineEnd) {
    struct { int column; const char* expected; } cases[] = {
        {69, "AB\nCD"},   // one byte fits (71 columns), the next starts a line
        {70, "AB\nCD"},   // one byte fills the line to 72
        {71, "\nABCD"},   // no room: break first
    };
    for (auto& c : cases) {
        // A new capture for each case, because the expected breaks hold just when the filling
        // characters start at column 0.
        CapturedOutput local;
        for (int i = 0; i < c.column; ++i) emit_raw_char('x');
        uint8_t bytes[] = {0xAB, 0xCD};
        emit_hex(bytes, 2);
        EXPECT_EQ(local.text(), std::string(c.column, 'x') + c.expected) << c.column;
    }
}

// The '>' is a delimiter, so 65 follows directly, while D after a number needs a blank. The byte
// 0x0F keeps its leading zero.
TEST_F(OutputStreamTest, HexThenTokenNeedsNoBlank) {
    uint8_t b = 0x0F;
    emit_raw_char('<');
    emit_hex(&b, 1);
    emit_raw_char('>');
    emit_number(65);
    emit_token("D");
    EXPECT_EQ(captured.text(), "<0F>65 D");
}

// ---- long random sequences -----------------------------------------------------

TEST_F(OutputStreamTest, NoLineLongerThan72) {
    std::mt19937 random(12345);
    CharDescriptor ch = char_of_width(7);
    std::vector<uint8_t> hex(300);
    for (auto& b : hex) b = static_cast<uint8_t>(random());
    const std::string long_names[] = {"x", "moveto", std::string(30, 'n'), std::string(65, 'm'),
                                      std::string(71, 'k')};
    for (int step = 0; step < 20000; ++step) {
        switch (random() % 12) {
        case 0: emit_number(static_cast<int32_t>(random() % 2000000000) - 1000000000); break;
        case 1: emit_token(long_names[random() % 5].c_str()); break;
        case 2: emit_char('S'); break;
        case 3: string_char(static_cast<int>(random() % 256)); break;
        case 4:
        case 5:
            hh += static_cast<int32_t>(random() % 40) - 8;
            if (random() % 8 == 0) vv += static_cast<int32_t>(random() % 100) - 30;
            draw_char(ch.pixel_width, static_cast<int>(random() % 256), 1 + static_cast<int>(random() % 3));
            hh += 7;
            break;
        case 6: draw_rule(1 + static_cast<int32_t>(random() % 3), 2); break;
        case 7: emit_hex(hex.data(), 1 + static_cast<long>(random() % 300)); break;
        case 8: emit_raw_char('0' + static_cast<int>(random() % 10)); break;
        case 9: emit_real((random() % 100000) / 7.0); break;
        case 10: if (random() % 10 == 0) emit_newline(); break;
        case 11: if (random() % 50 == 0) reset_printer_state(); break;
        }
    }
    flush_string();
    std::string text = captured.text();
    int longest = 0;
    for (const std::string& line : lines_of(text)) longest = std::max(longest, static_cast<int>(line.size()));
    EXPECT_LE(longest, 72);
    EXPECT_GT(text.size(), 100000u);
}

}  // namespace
}  // namespace quorv

namespace quorv {
namespace {

// Moves after strings are written straight into the stream's buffer when it
// has room; a stream without a buffer takes the general path. Both must
// give the same bytes for every kind of move at every column.
TEST(OutputStreamPaths, MovesAfterStringsAreTheSameThroughEitherPath) {
    // Indexed by the bool: 0 holds the unbuffered output and 1 the buffered one.
    std::string written[2];
    for (bool buffered : {true, false}) {
        test::TempDir dir;
        const std::string path = dir.file("out.ps");
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // setvbuf must come after the file is opened and before anything is written to it.
        if (!buffered) std::setvbuf(f, nullptr, _IONBF, 0);
        attach_output(f);
        hh = vv = 0;
        out.last_shift = 0;
        emit_number(hh);
        emit_number(vv);
        emit_char('a');
        // The move "0 0 a" was written by hand just above, so the stored printer position is set
        // to match it. Later moves are then worked out from a known place.
        out.printer_h = out.printer_v = 0;
        // Seeded anew in each pass, so that both passes make the same calls. A generator shared by
        // the two would make the outputs differ for no fault of the paths.
        std::mt19937 random(11);
        const int32_t jumps[] = {1, -3, 4, 7, 9, 12, -15, 250, -1234, 99999, 2000000000};
        for (int k = 0; k < 3000; ++k) {
            // Mostly short strings, but on every fiftieth step up to 70 characters, which can pass
            // the length of one string and force it to be split before the move.
            const int letters = 1 + static_cast<int>(random() % (k % 50 == 0 ? 70 : 9));
            for (int i = 0; i < letters; ++i) string_char(static_cast<int>(random() % 256));
            // Places the end of the string 10 past the old position, whatever its letters, so the
            // gap that sync_position sees is the jump chosen below, give or take 1.
            out.printer_h = hh + 10;
            hh = out.printer_h + jumps[random() % std::size(jumps)] + static_cast<int32_t>(random() % 3) - 1;
            // The jump of 2000000000 goes past 1 << 28 and is turned into a move back to 0, which
            // also keeps positions from growing without bound.
            if (hh > (1 << 28) || hh < -(1 << 28)) hh = 0;
            if (random() % 40 == 0) vv += 37;
            sync_position();
        }
        flush_string();
        // Closing writes out what the buffer still holds, so it must come before the file is read
        // back. The stream pointer is then cleared, as it no longer refers to an open file.
        std::fclose(f);
        out.stream = nullptr;
        written[buffered] = test::read_file(path);
    }
    // Two empty files would also be equal, so the size is checked first.
    EXPECT_GT(written[1].size(), 40000u);
    EXPECT_EQ(written[1], written[0]);
}

}  // namespace
}  // namespace quorv
