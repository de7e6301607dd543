#include "passes/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/settings.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_state.hpp"
#include "fonts/font_records.hpp"
#include "output/output_stream.hpp"
#include "support/capture.hpp"
#include "support/dvi_builder.hpp"

namespace quorv {
namespace {

using test::DviBuilder;

// 300 dpi with TeX's units: one DVI unit is one scaled point.
const double pf = 300.0 / (72.27 * 65536);
// A character 10.4 pixels wide whose pixel width was rounded down to 10.
const int32_t wide = 164193;
// A right move of at least this size is expected to act as a word space, a smaller one as a kern.
// The division truncates to 109226 units, about 6.9 pixels, so six thin spaces are 655356 units
// and not quite 655360.
const int32_t thin_space = 655360 / 6;

int32_t exact(int32_t dvi) { return static_cast<int32_t>(std::floor(pf * dvi + 0.5)); }

// The status is empty when render_page() returned and 1 when a fatal error ended it. Both texts
// are copies, so they stay valid after the captures inside render() are gone.
struct Rendered {
    std::optional<int> status;
    std::string output;
    std::string messages;
};

// Tests change the settings, the pixel factors and the font's widths freely and do not put them
// back. A test that needs a fresh state between two pages therefore calls SetUp() itself.
class Render : public ::testing::Test {
protected:
    // Each character is 10.4 pixels wide by its exact width but 10 by its pixel width, so hh falls
    // 0.4 pixels further behind with each one set. The drift tests are built on that gap.
    void SetUp() override {
        test::reset_dvi_run();
        settings.no_comments = true;
        dvi_state.pixel_factor = dvi_state.v_pixel_factor = pf;
        font = test::make_font(0, wide, 10);
    }

    // Renders a page made of `body` and an eop; the input stands where
    // section output leaves it, after the bop's 44 bytes. `from_memory`
    // reads the page as a run reads its DVI file, loaded into memory.
    Rendered render(DviBuilder& body, bool from_memory = false) {
        // The eop goes into the caller's builder, so a builder is good for one call; a second page
        // needs a new one.
        body.eop();
        // The page is read through the global dvi_input, so this object has to live until
        // render_page() is done, and it has to be in place before load_dvi_file() can read from
        // it.
        test::DviStream input(body.bytes());
        if (from_memory) {
            load_dvi_file();
            EXPECT_NE(dvi_input.file_start, nullptr);
        }
        test::CapturedOutput output;
        test::CapturedDiag diagnostics;
        Rendered r;
        r.status = test::run_status([] { render_page(); });
        r.output = output.text();
        r.messages = diagnostics.text();
        // This is checked after fatal errors too. A packet left as the current source would make
        // the next page take its bytes from there instead of from the DVI input.
        EXPECT_EQ(dvi_input.packet_cursor, nullptr);
        return r;
    }

    FontDescriptor* font;
};

// The expected drift limit is three pixels. Eight characters end at 80 against an exact 83.2,
// rounded to 83, which is just allowed. The ninth gives 90 against 93.6, rounded to 94; that is
// four apart, so hh is moved to 94 - 3 = 91.
TEST_F(Render, HorizontalPositions) {
    struct Case {
        const char* name;
        void (*commands)(DviBuilder&);
        int32_t hh;
    };
    // The word space and the kern differ by a single unit yet end on different pixels. After "abc"
    // hh is 30 and the exact position 31.2. A full thin space sets hh to the rounded sum, 38.1 or
    // 38; one unit less adds its own rounded width, 7, and gives 37. In the same way the backspace
    // of five thin spaces ends at 30 - 35 = -5, and that of six at the exact -10.
    const Case cases[] = {
        {"eight characters stay within the drift limit", [](DviBuilder& d) { d.font(0).chars("abcdefgh"); }, 80},
        {"the ninth is pulled back to three pixels from the exact position",
         [](DviBuilder& d) { d.font(0).chars("abcdefghi"); }, exact(9 * wide) - 3},
        {"a word space puts hh on the exact position",
         [](DviBuilder& d) { d.font(0).chars("abc").right(thin_space); }, exact(3 * wide + thin_space)},
        {"a kern accumulates its rounded amount",
         [](DviBuilder& d) { d.font(0).chars("abc").right(thin_space - 1); }, 30 + exact(thin_space - 1)},
        {"a backspace of five thin spaces is a kern",
         [](DviBuilder& d) { d.font(0).chars("abc").right(-5 * thin_space); }, 30 + exact(-5 * thin_space)},
        {"a backspace of six thin spaces resets",
         [](DviBuilder& d) { d.font(0).chars("abc").right(-6 * thin_space); }, exact(3 * wide - 6 * thin_space)},
        {"without a font the threshold is 0.025 inch",
         [](DviBuilder& d) { d.right(5 * 15788).right(118405); }, exact(5 * 15788 + 118405)},
        {"w and x registers", [](DviBuilder& d) { d.font(0).w(thin_space).x(7 * 15788).w0().x0(); },
         exact(2 * thin_space + 14 * 15788)},
        {"put1 does not move", [](DviBuilder& d) { d.font(0).put_char('a').put_char('b'); }, 0},
        {"push and pop restore the position",
         [](DviBuilder& d) { d.font(0).chars("a").push().chars("bcd").pop(); }, 10},
    };
    // The cases share one SetUp(), and each expected value counts from zero, so render_page() has
    // to start every page at the origin whatever the page before it left in hh.
    for (const Case& c : cases) {
        DviBuilder d;
        c.commands(d);
        Rendered r = render(d);
        EXPECT_EQ(r.status, std::nullopt) << c.name << r.messages;
        EXPECT_EQ(hh, c.hh) << c.name;
    }
}

// A run loads its DVI file into memory, where long runs of characters are
// taken in bulk: the page comes out as when read byte by byte.
TEST_F(Render, FileInMemoryRendersAsTheStream) {
    // The third member adjusts the font or the global settings. It runs after SetUp() and before
    // the page is built, once for each of the two readings.
    struct Case {
        const char* name;
        void (*commands)(DviBuilder&);
        void (*font)(FontDescriptor&);
    };
    // A lambda without captures converts to a plain function pointer, which is what the table
    // stores.
    auto no_change = [](FontDescriptor&) {};
    const Case cases[] = {
        {"a long word drifts", [](DviBuilder& d) { d.font(0).chars(std::string(60, 'a')); }, no_change},
        {"words, kerns and spaces",
         [](DviBuilder& d) {
             d.font(0);
             // The first pass sets w before a later one repeats it with w0. Word lengths run from
             // 1 to 9, and the kern of a fifth of a thin space is about -1.4 pixels, too small to
             // bring hh back to the exact position.
             for (int w = 0; w < 30; ++w) {
                 d.chars(std::string(1 + w % 9, static_cast<char>('a' + w % 26)));
                 if (w % 4 == 1) d.right(-thin_space / 5);
                 if (w % 5 == 0) d.w(thin_space + w * 100);
                 else if (w % 3 == 0) d.x(2 * thin_space);
                 else d.w0();
             }
         },
         no_change},
        {"escaped characters and codes above 127",
         [](DviBuilder& d) {
             // Parentheses and backslashes need escaping in a PostScript string, so this text
             // grows on output and fills a string sooner than its character count suggests.
             d.font(0).chars("(a)b\\c%d(((((((((((((((((((((((((((((((((((((((((((((((((").set_char(200).chars("zz");
         },
         no_change},
        {"a string longer than a line",
         [](DviBuilder& d) { d.font(0).chars(std::string(150, 'q')).down(thin_space).chars(std::string(30, 'r')); },
         no_change},
        {"a font the section did not download",
         [](DviBuilder& d) { d.font(0).chars(std::string(40, 'm')).right(thin_space).chars("mm"); },
         [](FontDescriptor& f) { f.section_number = 0; }},
        {"characters that do not exist",
         [](DviBuilder& d) { d.font(0).chars("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"); },
         [](FontDescriptor& f) {
             for (int c = 'a'; c <= 'z'; c += 3) f.chars[c].flags = 0;
         }},
        {"moves of every operand size between words",
         [](DviBuilder& d) {
             d.font(0);
             // The values would fit operands of one, two, three and four bytes. Fourteen passes
             // use each of the seven twice, and since 7 leaves 1 when divided by 3, the second use
             // falls to a different command than the first.
             const int32_t moves[] = {-100, 30000, -3000000, 1 << 25, -(1 << 25), thin_space, -thin_space};
             for (int k = 0; k < 14; ++k) {
                 d.chars("abcdefghij");
                 if (k % 3 == 0) d.right(moves[k % 7]);
                 else if (k % 3 == 1) d.w(moves[k % 7]).chars("xy").w0();
                 else d.x(moves[k % 7]).chars("xy").x0();
             }
         },
         no_change},
        {"a drift limit of zero", [](DviBuilder& d) { d.font(0).chars(std::string(50, 'b')).w(thin_space); },
         [](FontDescriptor&) { settings.maxdrift = 0; }},
        {"words of exact widths, and a drift limit of eight",
         [](DviBuilder& d) {
             d.font(0);
             // The -200 is about a hundredth of a pixel and rounds to no move at all, so it
             // changes the DVI position without changing hh, while the thin spaces put hh back on
             // the exact position.
             for (int k = 0; k < 40; ++k) d.chars(std::string(1 + k % 12, 'e')).right(k % 3 ? thin_space : -200);
         },
         [](FontDescriptor& f) {
             settings.maxdrift = 8;
             for (CharDescriptor& ch : f.chars) ch.tfm_width = static_cast<int32_t>(std::lround(10 / pf));
         }},
        {"pixel widths far from the exact ones",
         [](DviBuilder& d) {
             d.font(0);
             for (int k = 0; k < 30; ++k) d.chars("abcdefgh").chars(std::string(1 + k % 5, 'z')).w(thin_space);
         },
         [](FontDescriptor& f) {
             // Against the exact 10.4 pixels, odd codes are 1.6 too wide and even ones 1.4 too
             // narrow. The drift therefore goes both ways inside a word, and a run of 'z', which
             // is even, moves it steadily in one direction.
             for (int c = 'a'; c <= 'z'; ++c) f.chars[c].pixel_width = static_cast<int16_t>(c % 2 ? 12 : 9);
         }},
        {"characters too wide to be counted in bulk",
         [](DviBuilder& d) { d.font(0).chars("wwwwaw").right(thin_space).chars("aaaa"); },
         [](FontDescriptor& f) {
             // This width is 2^25 units, about 2125 pixels, which still fits the 16-bit pixel
             // width. The word mixes such characters with an ordinary 'a', so both kinds meet in
             // one run.
             f.chars['w'].tfm_width = 1 << 25;
             f.chars['w'].pixel_width = static_cast<int16_t>(std::lround(pf * (1 << 25)));
         }},
        {"a word that reaches the bound of pixel positions",
         [](DviBuilder& d) {
             // With one pixel to the unit, the word starts 20 pixels before the bound: 35 less 10
             // for the 'a' and 5 for the move. Its second character reaches the bound and the
             // other six would pass it.
             d.font(0).right(max_pixel_position - 35).chars("a").w(5).chars("abcdefgh");
             for (int i = 0; i < 16; ++i) d.nop();   // the page goes on: the word is taken in bulk
         },
         [](FontDescriptor& f) {
             // One unit is now one pixel, so a width of 10 units agrees with the pixel width of 10
             // and the bound is the one thing that can separate the positions.
             dvi_state.pixel_factor = 1.0;
             for (CharDescriptor& ch : f.chars) ch.tfm_width = 10;
         }},
        {"a word whose DVI position wraps around",
         [](DviBuilder& d) {
             // The word starts 34 units below the largest 32-bit value. Three characters of 10
             // units still fit and the fourth passes the end. At the usual scale this is about
             // 136000 pixels, far below the pixel bound, so the DVI position alone is put to the
             // test.
             d.font(0).right(INT32_MAX - 45).chars("a").w(1).chars("abcdefgh");
             for (int i = 0; i < 16; ++i) d.nop();
         },
         [](FontDescriptor& f) {
             for (CharDescriptor& ch : f.chars) {
                 ch.tfm_width = 10;
                 ch.pixel_width = 0;
             }
         }},
        {"words near the bound of positions",
         [](DviBuilder& d) {
             // The positions are driven to the right end, nudged back and then thrown to the left
             // end. Where they come to rest is not laid down here, just that both readings agree
             // on it.
             d.font(0).right(INT32_MAX).chars("abcdefghij").right(-5).chars("abc").right(INT32_MIN);
             d.chars("abcdefgh").right(INT32_MIN).chars("xyz");
         },
         [](FontDescriptor&) { dvi_state.pixel_factor = 1.0; }},
    };
    for (const Case& c : cases) {
        // The bool serves as the index: 0 holds the page read as a stream, 1 the page read from
        // memory.
        Rendered twice[2];
        int32_t end_hh[2];
        for (bool from_memory : {false, true}) {
            // The font function of the pass before may have changed the drift limit, the pixel
            // factor or the widths, so each reading starts from a new state.
            SetUp();
            c.font(*font);
            DviBuilder body;
            c.commands(body);
            twice[from_memory] = render(body, from_memory);
            end_hh[from_memory] = hh;
        }
        EXPECT_EQ(twice[1].status, twice[0].status) << c.name;
        EXPECT_EQ(twice[1].output, twice[0].output) << c.name;
        EXPECT_EQ(twice[1].messages, twice[0].messages) << c.name;
        EXPECT_EQ(end_hh[1], end_hh[0]) << c.name;
        // This guards against two empty outputs passing as equal: a string has to appear in the
        // output exactly when the font still has a section number.
        EXPECT_EQ(twice[0].output.find('(') != std::string::npos, font->section_number != 0) << c.name;
    }
}

// The rounding of every pixel position takes its floor by truncation inside
// the 32-bit range: the same result as the floor of t + 0.5 for every value,
// at the ends of the range, past them, for the halves and for non-numbers.
TEST(PixelRounding, IsTheClampedFloorOfTheValuePlusAHalf) {
    // The expected value is taken from the sum as a double holds it. For 0.49999999999999994 the
    // sum with 0.5 is already rounded to 1.0, so 1 is expected although the value lies below a
    // half.
    const double values[] = {0.0, 0.5, -0.5, 1.5, -1.5, 0.49999999999999994, -0.49999999999999994,
                             2.5000000000000004, 1e-300, -1e-300, 12345.5, -12345.5, 12345.49999,
                             2147483646.4, 2147483646.6, 2147483647.0, 2147483647.5, 2147483648.0,
                             -2147483647.6, -2147483648.4, -2147483648.5, -2147483648.6, -2147483649.0,
                             268435456.5, -268435456.5, 1e300, -1e300, std::nan(""), INFINITY, -INFINITY};
    for (double t : values) {
        const double u = t + 0.5;
        // A non-number is the one value unequal to itself, and it gives 0. Both range checks come
        // before the cast, because converting a double outside the 32-bit range is undefined.
        const int32_t expected = !(u == u)                 ? 0
                                 : std::floor(u) >= 2147483647.0 ? INT32_MAX
                                 : std::floor(u) <= -2147483648.0 ? INT32_MIN
                                                                  : static_cast<int32_t>(std::floor(u));
        EXPECT_EQ(round_pixels(t), expected) << t;
    }
}

// The rendering remembers how far each character's pixel width lies from
// its exact width; a font whose widths change (loaded again) is measured
// again, so that its words come out as when read byte by byte.
TEST_F(Render, ChangedWidthsAreMeasuredAgain) {
    // Built anew for each rendering, because render() appends the eop to the builder it is given.
    auto page = [] {
        DviBuilder d;
        d.font(0);
        for (int k = 0; k < 20; ++k) d.chars(std::string(2 + k % 7, 'm')).w(thin_space);
        return d;
    };
    std::string outputs[2];
    for (bool from_memory : {false, true}) {
        SetUp();
        for (CharDescriptor& ch : font->chars) ch.tfm_width = static_cast<int32_t>(std::lround(10 / pf));
        DviBuilder first = page();
        // The result is not looked at. This rendering has the font used, and its widths measured,
        // before they change.
        render(first, from_memory);
        // Pixel widths a pixel short of the exact ones drift within a word.
        for (CharDescriptor& ch : font->chars) ch.pixel_width = 9;
        // The widths were written straight into the descriptor, so the renderer has to be told;
        // what it remembers would otherwise still describe characters without drift. With 9 pixels
        // against 10, four characters from the origin end at 36 instead of 40, one beyond the
        // limit of three, and are moved to 37.
        chars_changed(*font);
        DviBuilder second = page();
        outputs[from_memory] = render(second, from_memory).output;
    }
    EXPECT_EQ(outputs[1], outputs[0]);
    // The drift shows as moves of one pixel inside the words.
    EXPECT_NE(outputs[0].find(")q("), std::string::npos) << outputs[0];
}

// A word whose characters never drift stays one string until the string
// is full; then it is shown and the rest begins a new one, with no character
// lost, whether the page is read byte by byte or in bulk.
TEST_F(Render, LongStringWithoutMovesKeepsEveryCharacter) {
    for (bool from_memory : {false, true}) {
        SetUp();
        // Ten pixels exactly: nothing drifts.
        for (CharDescriptor& ch : font->chars) ch.tfm_width = static_cast<int32_t>(std::lround(10 / pf));
        DviBuilder d;
        d.font(0).chars(std::string(90, 'q')).right(thin_space).chars(std::string(20, '('));
        Rendered r = render(d, from_memory);
        EXPECT_EQ(r.status, std::nullopt) << r.messages;
        // The letter q is also the operator for a move of one pixel, so a count of exactly 90
        // shows both that no character was lost and that no such move was written.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), 'q'), 90) << r.output;
        // The twenty parentheses of the text plus one opening parenthesis for each of three
        // strings: 67 and 23 characters q, then the second word.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '('), 20 + 3) << r.output;
        EXPECT_NE(r.output.find(std::string(67, 'q') + ")p"), std::string::npos) << r.output;
        // The move of a thin space puts hh on the exact position, and the twenty characters after
        // it add 10 pixels each.
        EXPECT_EQ(hh, exact(90 * font->chars['q'].tfm_width + thin_space) + 200) << from_memory;
    }
}

TEST_F(Render, DriftShowsAsAMoveInTheOutput) {
    DviBuilder d;
    d.font(0).chars("abcdefghij");
    Rendered r = render(d);
    // The tenth character starts one pixel right of where the ninth ended.
    EXPECT_NE(r.output.find("(abcdefghi)q(j)p eop"), std::string::npos) << r.output;
}

TEST_F(Render, NoDriftPlacesEveryCharacterAtItsRoundedPosition) {
    // With no drift allowed, hh has to follow the rounding at every step: two characters are 20.8
    // pixels wide and must end at 21, not at 20.
    settings.maxdrift = 0;
    for (int n = 1; n <= 12; ++n) {
        DviBuilder d;
        d.font(0).chars(std::string(n, 'a'));
        render(d);
        EXPECT_EQ(hh, exact(n * wide)) << n;
    }
}

TEST_F(Render, VerticalPositions) {
    struct Case {
        const char* name;
        void (*commands)(DviBuilder&);
        int32_t vv;
    };
    const int32_t v_threshold = 118405;  // 0.025 inch, truncated
    // A move of 10000 units is 0.63 pixels and counts as 1. Nine of them give 9 against an exact
    // 6, still three apart; the tenth gives 10 and is pulled back to 6 + 3 = 9. In the y and z
    // case, adding rounded moves would give 7 + 15 + 7 + 15 = 44, while the exact position rounds
    // to 45.
    const Case cases[] = {
        {"small moves accumulate within the drift limit",
         [](DviBuilder& d) { for (int i = 0; i < 9; ++i) d.down(10000); }, 9},
        {"then are pulled back", [](DviBuilder& d) { for (int i = 0; i < 10; ++i) d.down(10000); }, exact(100000) + 3},
        {"0.025 inch resets", [](DviBuilder& d) { d.down(10000).down(10000).down(v_threshold); },
         exact(20000 + v_threshold)},
        {"y and z registers", [](DviBuilder& d) { d.y(v_threshold).z(2 * v_threshold).y0().z0(); },
         exact(6 * v_threshold)},
        {"upward moves too", [](DviBuilder& d) { d.down(-v_threshold); }, exact(-v_threshold)},
    };
    for (const Case& c : cases) {
        DviBuilder d;
        c.commands(d);
        Rendered r = render(d);
        EXPECT_EQ(r.status, std::nullopt) << c.name;
        EXPECT_EQ(vv, c.vv) << c.name;
    }
}

TEST_F(Render, HugePositionsStayWithinTheBound) {
    // A preamble can make one DVI unit a pixel; positions are held at 2^28
    // so the output primitives can subtract them safely.
    dvi_state.pixel_factor = dvi_state.v_pixel_factor = 1.0;
    DviBuilder d;
    d.font(0).right(INT32_MAX).chars("a").right(INT32_MAX).set_rule(INT32_MAX, INT32_MAX).chars("b");
    // The push saves a vv that has already been driven to the upper bound, so the pop has to bring
    // back a value that keeps to the bound as well.
    d.down(INT32_MIN).push().down(INT32_MIN).pop();
    Rendered r = render(d);
    EXPECT_EQ(r.status, std::nullopt) << r.messages;
    EXPECT_LE(hh, max_pixel_position);
    EXPECT_GE(vv, -max_pixel_position);
}

TEST_F(Render, PaperOffsetMovesTheOrigin) {
    // At 300 dpi one inch is 300 pixels, so a character at the page's origin has to be placed at
    // 300 300.
    settings.hoffset = settings.voffset = 4736287;  // one inch in scaled points
    DviBuilder d;
    d.font(0).chars("a");
    Rendered r = render(d);
    EXPECT_NE(r.output.find("300 300 a"), std::string::npos) << r.output;
}

TEST_F(Render, RulesAreRoundedUpAndEmptyOnesDrawNothing) {
    struct Case {
        const char* name;
        void (*commands)(DviBuilder&);
        const char* output;  // expected in the page body
        int32_t hh;
    };
    // The rule commands take the height first, but the output has the width first. 6315 units are
    // 0.4 pixels and become 1; 31575 are just below 2 and become 2. A rule that is not drawn
    // leaves hh at 0 while the DVI position moves by 6.3 pixels, so the drift limit then brings hh
    // to 6 - 3 = 3, or to -3 for the negative width.
    const Case cases[] = {
        {"0.4 pixels wide and high", [](DviBuilder& d) { d.set_rule(6315, 6315); }, "0 0 1 1 v", 1},
        {"put_rule does not move", [](DviBuilder& d) { d.put_rule(6315, 31575); }, "0 0 2 1 v", 0},
        {"same size again", [](DviBuilder& d) { d.put_rule(6315, 6315).put_rule(6315, 6315); }, "0 0 V", 0},
        {"zero height moves only in DVI units",
         [](DviBuilder& d) { d.set_rule(0, 100000); }, "bop eop", exact(100000) - 3},
        {"negative width draws nothing", [](DviBuilder& d) { d.set_rule(100000, -100000); }, "bop eop",
         exact(-100000) + 3},
    };
    for (const Case& c : cases) {
        DviBuilder d;
        c.commands(d);
        Rendered r = render(d);
        EXPECT_EQ(r.status, std::nullopt) << c.name;
        EXPECT_NE(r.output.find(c.output), std::string::npos) << c.name << ": " << r.output;
        EXPECT_EQ(hh, c.hh) << c.name;
    }
}

TEST_F(Render, UnavailableCharacterMovesWithoutDrawing) {
    // Clearing the flags makes the character unavailable but leaves its widths alone. It ends the
    // string after the 'a' and still counts its 10 pixels, so hh reaches 30.
    font->chars['b'].flags = 0;
    DviBuilder d;
    d.font(0).chars("abc");
    Rendered r = render(d);
    EXPECT_NE(r.output.find("(a)"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find('b'), r.output.find("bop"));
    EXPECT_EQ(hh, 30);
}

TEST_F(Render, Errors) {
    struct Case {
        const char* name;
        void (*commands)(DviBuilder&);
        const char* message;
    };
    // The one push in the pop case pays for the first pop, so it is the second that fails. Each
    // page gets its closing eop from render(), but the error has to end the run before that is
    // reached.
    const Case cases[] = {
        {"set2", [](DviBuilder& d) { d.font(0).byte(129).byte(0).byte(65); }, "! synch"},
        {"put4", [](DviBuilder& d) { d.byte(136); }, "! synch"},
        {"bop inside a page", [](DviBuilder& d) { d.byte(139); }, "! synch"},
        {"undefined opcode", [](DviBuilder& d) { d.byte(255); }, "! synch"},
        {"pop without push", [](DviBuilder& d) { d.push().pop().pop(); }, "! More pops than pushes"},
        {"100 pushes", [](DviBuilder& d) { for (int i = 0; i < 100; ++i) d.push(); }, "! Out of stack space"},
        {"font never defined", [](DviBuilder& d) { d.font(77); }, "! no font selected"},
    };
    for (const Case& c : cases) {
        DviBuilder d;
        c.commands(d);
        Rendered r = render(d);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.messages.find(c.message), std::string::npos) << c.name << ": " << r.messages;
    }
}

TEST_F(Render, NinetyNinePushesFit) {
    DviBuilder d;
    // Together with the 100 pushes in the error table this fixes the limit: 99 saved positions fit
    // and one more is fatal.
    for (int i = 0; i < 99; ++i) d.push();
    for (int i = 0; i < 99; ++i) d.pop();
    EXPECT_EQ(render(d).status, std::nullopt);
}

TEST_F(Render, CutShortPage) {
    // Code 171 selects font 0. The bytes go in directly and not through render(), which would
    // append the eop whose absence is tested here.
    std::vector<uint8_t> bytes = {171, 'a', 'b'};
    test::DviStream input(bytes);
    test::CapturedOutput output;
    test::CapturedDiag diagnostics;
    EXPECT_EQ(test::run_status([] { render_page(); }), 1);
    EXPECT_NE(diagnostics.text().find("! unexpected eof on DVI file"), std::string::npos);
}

TEST_F(Render, SpecialsAreConsumed) {
    DviBuilder d;
    // If the special's length were misread, part of its text would be set as characters or taken
    // as commands, and the 'a' would not stand alone in its string just before the eop.
    d.font(0).special("ps: 1 0 0 setrgbcolor").chars("a");
    Rendered r = render(d);
    EXPECT_EQ(r.status, std::nullopt);
    EXPECT_NE(r.output.find("(a)p eop"), std::string::npos) << r.output;
}

class RenderVirtual : public Render {
protected:
    void SetUp() override {
        // The base has to go first: it resets the state and makes the font that the virtual one
        // refers to.
        Render::SetUp();
        vf = test::make_virtual_font(1, font);
    }
    FontDescriptor* vf;
};

TEST_F(RenderVirtual, PositionAfterAVirtualCharacterIsItsOwnWidth) {
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
        int32_t hh;
    };
    // The character is 20.8 pixels wide, rounded to 21. Four characters in the packet end at 40
    // and the empty packet at 0; both are too far from 21 to be kept.
    const Case cases[] = {
        // The packet ends at 20, one pixel short of 21: its position is kept.
        {"packet within a pixel", {'a', 'b'}, 20},
        // A packet that wanders off is pulled back to the character's width.
        {"packet far off", {'a', 'b', 'c', 'd'}, 21},
        {"empty packet", {}, 21},
    };
    for (const Case& c : cases) {
        test::set_packet(vf, 'v', c.packet, 2 * wide, 21);
        DviBuilder d;
        d.font(1).chars("v");
        Rendered r = render(d);
        EXPECT_EQ(r.status, std::nullopt) << c.name << r.messages;
        EXPECT_EQ(hh, c.hh) << c.name;
    }
}

TEST_F(RenderVirtual, PacketDrawsWithTheFirstLocalFontAndScalesMoves) {
    // Inside the packet a move is a fix-word of the virtual font's size:
    // 2^20 is the font's whole size, 655360 DVI units.
    test::set_packet(vf, 'v', {'a', 144, 0x10, 0x00, 'b'}, 2 * wide + 40960, 23);
    // The 'v' is wide enough for the two letters and a move of about 2.6 pixels, while the
    // packet's own move is far smaller; the drawing follows the packet, not the width.
    DviBuilder d;
    d.font(1).chars("v").chars("w");
    Rendered r = render(d);
    EXPECT_EQ(r.status, std::nullopt) << r.messages;
    // 0x1000 / 2^20 of 655360 is 2560 DVI units: a kern of round(0.16) = 0.
    EXPECT_NE(r.output.find("(ab"), std::string::npos) << r.output;
    // After the character the virtual font is current again: its 'w' has no
    // packet and is not available, so it moves by its width only.
    EXPECT_EQ(r.output.find("w)"), std::string::npos) << r.output;
}

TEST_F(RenderVirtual, PutOfAVirtualCharacterDoesNotMove) {
    test::set_packet(vf, 'v', {'a', 'b'}, 2 * wide, 21);
    DviBuilder d;
    // The packet itself moves to 20 while it is drawn, so the position from before the character
    // has to be restored afterwards.
    d.font(1).put_char('v');
    render(d);
    EXPECT_EQ(hh, 0);
}

TEST_F(RenderVirtual, TenNestedVirtualCharactersOverflow) {
    // The font becomes its own first local font. The 'v' in the packet is then the same virtual
    // character again, and the nesting would not end without a limit.
    vf->local_fonts = new FontReference{0, vf, nullptr};
    test::set_packet(vf, 'v', {'v'}, wide, 10);
    DviBuilder d;
    d.font(1).chars("v");
    Rendered r = render(d);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.messages.find("! virtual recursion stack overflow"), std::string::npos) << r.messages;
}

TEST_F(RenderVirtual, PacketCutShortIsFatal) {
    test::set_packet(vf, 'v', {'a', 143}, wide, 10);  // right1 without its operand
    DviBuilder d;
    d.font(1).chars("v");
    Rendered r = render(d);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.messages.find("! unexpected end of virtual packet"), std::string::npos) << r.messages;
}

}  // namespace
}  // namespace quorv
