#include "specials/tpic.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/settings.hpp"
#include "driver/run.hpp"
#include "dvi/dvi_state.hpp"
#include "output/output_stream.hpp"
#include "specials/drawing_text.hpp"
#include "support/capture.hpp"
#include "support/drawing_specials.hpp"

namespace quorv {
namespace {

using test::squeezed;

struct Drawn {
    // Empty when all the specials returned normally; 1 in the tests here that provoke a fatal
    // message.
    std::optional<int> status;
    std::string output;    // tokens separated by single blanks
    std::string messages;
};

class Tpic : public ::testing::Test {
protected:
    // The table test and the malformed-point test also call this by hand inside their loops, since
    // gtest runs it just once per TEST_F. The reset has to come first, so that the reference point
    // (100, 200) set after it stays in force.
    void SetUp() override {
        reset_run_state();
        hh = 100;
        vv = 200;
    }
    // Does not reset anything: a pending fill or an unfinished path from an earlier call is still
    // there for the next one. Two tests below depend on that, one for the fill state and one for
    // the count of points.
    Drawn draw(const std::vector<std::string>& specials) {
        test::CapturedOutput output;
        test::CapturedDiag diagnostics;
        Drawn d;
        // A fatal message ends the lambda early and comes back as a status, so the texts captured
        // up to that moment can still be read below. Both captures must exist before this call and
        // outlive it.
        d.status = test::run_status([&] {
            for (const std::string& s : specials) test::dispatch_drawing_special(s);
        });
        d.output = squeezed(output.text());
        d.messages = diagnostics.text();
        return d;
    }
};

// The last point equals the first, which makes the path closed: the expected output has closepath
// in place of a fourth point. Must stay above the case table, because the table copies it during
// start-up and objects in one source file are initialized in the order they are written.
const std::vector<std::string> box = {"pa 0 0", "pa 1000 0", "pa 1000 1000", "pa 0 0"};
// Takes the first list by value and appends to that copy, so the shared box stays unchanged
// however many cases build on it.
std::vector<std::string> with(std::vector<std::string> before, const std::vector<std::string>& after) {
    before.insert(before.end(), after.begin(), after.end());
    return before;
}

// One row of the table. The output must match in full. The shade printed is one minus the level:
// "sh 0.25" gives 0.750 setgray. For "tx" the level is the share of bits set in the hex digits: 0F
// has 4 of 8, giving 0.500, and 8888 2222 has 8 of 32, giving 0.750.
struct TpicCase {
    const char* name;
    std::vector<std::string> specials;
    const char* output;
    const char* message;   // a part of what is printed; "" for nothing
};

// At 300 dpi and magnification 1000 one milli-inch is 0.3 pixels; the
// specials stand at (100, 200).
const TpicCase tpic_cases[] = {
    {"pen size truncates", {"pn 8"}, "2 setlinewidth", ""},
    {"closed path stroked", with(box, {"fp"}), "np 100 200 a 400 200 li 400 500 li closepath st", ""},
    {"shaded path filled then stroked", with({"sh 0.25"}, with(box, {"fp"})),
     "0.750 setgray np 100 200 a 400 200 li 400 500 li closepath fil 0 setgray "
     "np 100 200 a 400 200 li 400 500 li closepath st",
     ""},
    {"white fill without outline", with({"wh"}, with(box, {"ip"})),
     "1 setgray np 100 200 a 400 200 li 400 500 li closepath fil 0 setgray", ""},
    {"black fill", with({"bk"}, with(box, {"ip"})),
     "0 setgray np 100 200 a 400 200 li 400 500 li closepath fil 0 setgray", ""},
    {"invisible path without fill writes nothing", with(box, {"ip"}), "", ""},
    {"open path filled is closed", {"sh 0.5", "pa 0 0", "pa 1000 0", "pa 1000 1000", "fp"},
     "0.500 setgray np 100 200 a 400 200 li 400 500 li closepath fil 0 setgray "
     "np 100 200 a 400 200 li 400 500 li st",
     "Attempt to fill a non-closed path\n\tfirst point: x=0, y=0; last point: x=1000, y=1000\n"},
    {"one point is no path", {"pa 0 0", "fp", "pa 0 0", "pa 10 0", "fp"}, "np 100 200 a 103 200 li st",
     "Path less than 2 points - ignored"},
    // d = 30, s = 300: k = 10 is even; 11 dashes of 27.27 are nearer 30
    // than 9 of 33.33.
    {"dash arithmetic", {"pa 0 0", "pa 1000 0", "da 0.1"},
     "np [ 27.27 ] 0 setdash 100 200 a 400 200 li st [] 0 setdash [] 0 setdash", ""},
    // An odd count stays: s = 270, k = 9.
    {"odd dash count kept", {"pa 0 0", "pa 900 0", "da 0.1"},
     "np [ 30.00 ] 0 setdash 100 200 a 370 200 li st [] 0 setdash [] 0 setdash", ""},
    // d = 15, s = 300 - 2 (the pen): k = 20, gaps of 14.9 - 2.
    {"dots one pen wide", {"pa 0 0", "pa 1000 0", "dt 0.05"},
     "np [ 2 12.90 ] 0 setdash 100 200 a 400 200 li st [] 0 setdash [] 0 setdash", ""},
    {"each segment its own dashes", {"pa 0 0", "pa 1000 0", "pa 1000 100", "da 0.1"},
     "np [ 27.27 ] 0 setdash 100 200 a 400 200 li st [ 30.00 ] 0 setdash 400 200 a 400 230 li st "
     "[] 0 setdash [] 0 setdash",
     ""},
    {"dashes fill first", {"sh 1", "pa 0 0", "pa 1000 0", "pa 0 0", "da 0.1"},
     "0.000 setgray np 100 200 a 400 200 li closepath fil 0 setgray "
     "np [ 27.27 ] 0 setdash 100 200 a 400 200 li st [ 27.27 ] 0 setdash 400 200 a 100 200 li st "
     "[] 0 setdash [] 0 setdash",
     ""},
    {"dashes need two points", {"pa 0 0", "da 0.1"}, "[] 0 setdash", "Path less than 2 points - ignored"},
    {"two-point spline is a line", {"pa 0 0", "pa 1000 0", "sp"}, "np 100 200 a 150 0 rl 400 200 li st", ""},
    {"spline curves through the middles", {"pa 0 0", "pa 1000 0", "pa 1000 1000", "sp"},
     "np 100 200 a 150 0 rl 100 0 150 50 150 150 rc 400 500 li st", ""},
    {"dashed spline", {"pa 0 0", "pa 1000 0", "sp 0.1"},
     "[ 30 ] 0 setdash np 100 200 a 150 0 rl 400 200 li st [] 0 setdash", ""},
    {"dotted spline", {"pa 0 0", "pa 1000 0", "sp -0.05"},
     "[ 2 13 ] 0 setdash np 100 200 a 150 0 rl 400 200 li st [] 0 setdash", ""},
    {"spline of zero dash length is solid", {"pa 0 0", "pa 1000 0", "sp 0"},
     "np 100 200 a 150 0 rl 400 200 li st [] 0 setdash", ""},
    {"spline needs two points", {"pa 0 0", "sp"}, "", "Spline less than two points - ignored"},
    {"circle", {"ar 0 0 500 500 0 3.14159"}, "np 100 200 150 0.00 180.00 arc st", ""},
    {"ellipse", {"ar 1000 0 500 300 0 6.28319"}, "np 400 200 150 90 0.00 360.00 ellipse st", ""},
    {"equal angles draw a dot", {"ar 0 0 1000 1000 0 0"}, "np 400 200 a 401 201 li st", ""},
    // The point is truncated: the sine of the single-precision angle lies
    // just below 1, so y is 499 milli-inches, 149 pixels.
    {"dot at the angle's point", {"ar 0 0 1000 500 1.5707963 1.5707963"}, "np 100 349 a 101 350 li st", ""},
    {"filled invisible circle", {"sh 0.5", "ia 0 0 500 500 0 6.28319"},
     "0.500 setgray np 100 200 150 0.00 360.00 arc fil 0 setgray", ""},
    {"invisible arc without fill", {"ia 0 0 500 500 0 6.28319"}, "", ""},
    {"filled and stroked ellipse", {"bk", "ar 0 0 500 300 0 6.28319"},
     "0 setgray np 100 200 150 90 0.00 360.00 ellipse fil 0 setgray np 100 200 150 90 0.00 360.00 ellipse st",
     ""},
    {"texture sets the level quietly", {"tx 0F"}, "", ""},
    {"texture level at the next shade", {"tx 0F", "sh"}, "0.500 setgray", ""},
    {"texture of sparse bits", {"tx 8888 2222", "sh"}, "0.750 setgray", ""},
    {"texture with a bad character", {"tx 0G", "sh"}, "1.000 setgray", "Invalid character in .tx pattern"},
    {"texture without digits keeps the level", {"sh 0.2", "tx zz", "sh"}, "0.800 setgray 0.800 setgray",
     "Invalid character in .tx pattern"},
    {"texture asks for a fill", {"tx F0", "pa 0 0", "pa 1000 0", "pa 0 0", "ip"},
     "np 100 200 a 400 200 li closepath fil 0 setgray", ""},
    {"shade without level", {"sh"}, "0.500 setgray", ""},
    {"shade not a number keeps the level", {"sh 0.2", "sh x"}, "0.800 setgray 0.800 setgray",
     "Illegal format for shade level"},
    {"shade out of range keeps the level", {"sh 1.5"}, "0.500 setgray", "Invalid shade level"},
    {"negative shade", {"sh -0.1"}, "0.500 setgray", "Invalid shade level"},
    {"shade of nan is not a number", {"sh nan"}, "0.500 setgray", "Illegal format for shade level"},
    {"pen size not a number", {"pn x"}, "", "Illegal .ps command format"},
    {"dash length not a number keeps the path", {"pa 0 0", "pa 1000 0", "da x", "fp"},
     "np 100 200 a 400 200 li st", "Illegal format for dotted/dashed line"},
    {"dash length zero", {"pa 0 0", "pa 1000 0", "da 0", "fp"}, "np 100 200 a 400 200 li st",
     "Length of dash/dot cannot be negative"},
    {"dot spacing negative", {"pa 0 0", "pa 1000 0", "dt -1", "fp"}, "np 100 200 a 400 200 li st",
     "Length of dash/dot cannot be negative"},
    {"spline dash not a number keeps the path", {"pa 0 0", "pa 1000 0", "sp x", "fp"},
     "np 100 200 a 400 200 li st", "Illegal format for dotted/dashed spline"},
    {"arc with five values", {"ar 1 2 3 4 5"}, "", "Illegal arc specification"},
    {"arc with a word", {"ar 1 2 3 x 0 1"}, "", "Illegal arc specification"},
    {"negative coordinates", {"pa -1000 -500", "pa 0 0", "fp"}, "np -200 50 a 100 200 li st", ""},
};

TEST_F(Tpic, CommandSequencesWriteTheirPostScript) {
    for (const TpicCase& c : tpic_cases) {
        // Without a fresh state the rows would affect each other. The row before "shade out of
        // range keeps the level" leaves level 0.2 behind, so that row would print 0.800 setgray
        // instead of the expected 0.500.
        SetUp();
        Drawn d = draw(c.specials);
        EXPECT_EQ(d.status, std::nullopt) << c.name;
        // Example for the curved spline, with corners at (100, 200), (400, 200) and (400, 500):
        // the line runs to the middle of the first segment, 150 to the right. The curve then ends
        // at (400, 350), the middle of the second segment, which is 150 150 relative to its start.
        // Its control points lie two thirds of the way to the corner (100 0) and one third past it
        // (150 50).
        EXPECT_EQ(d.output, c.output) << c.name;
        // An empty expectation is a check of its own: nothing at all may be printed. It needs its
        // own branch because searching for an empty string succeeds in any text and would hide
        // unexpected messages.
        if (c.message[0] == 0)
            EXPECT_EQ(d.messages, "") << c.name;
        else
            EXPECT_NE(d.messages.find(c.message), std::string::npos) << c.name << ": " << d.messages;
    }
}

TEST_F(Tpic, PenSizeStaysForDotsAndFollowsMagnification) {
    // Has to follow SetUp(), whose reset comes first. At twice the size 500 milli-inches cover 300
    // pixels, so the line ends at 400 like the 1000 milli-inch lines in the table. The gap is 296
    // / 10 = 29.6 less the pen width of 4, which gives 25.60.
    dvi_state.magnification = 2000;
    Drawn d = draw({"pn 8", "pa 0 0", "pa 500 0", "dt 0.05"});
    // 8 milli-inches are 4.8 pixels at twice the size; d = 30, s = 300 - 4,
    // k = 10.
    EXPECT_EQ(d.output, "4 setlinewidth np [ 4 25.60 ] 0 setdash 100 200 a 400 200 li st [] 0 setdash [] 0 setdash");
}

TEST_F(Tpic, CircleOnlyAtEqualResolutions) {
    // With 600 dpi vertically the radius of 500 milli-inches is 150 pixels across but 300 down, so
    // the arc operator with its single radius cannot express it. The angle of 1 radian is printed
    // as 57.30 degrees.
    settings.vres = 600;
    EXPECT_EQ(draw({"ar 0 0 500 500 0 1"}).output, "np 100 200 150 300 0.00 57.30 ellipse st");
}

TEST_F(Tpic, FillStateOutlivesPagesUntilUsed) {
    // There is no path yet, so the fill stays pending. The setgray goes out with this call, which
    // is why it is absent from the output expected next.
    draw({"sh 0.3"});
    EXPECT_EQ(draw({"pa 0 0", "pa 10 0", "pa 0 0", "ip"}).output, "np 100 200 a 103 200 li closepath fil 0 setgray");
    // The same invisible path again, now without output: the call before used up the fill, and an
    // invisible path with no fill writes nothing.
    EXPECT_EQ(draw({"pa 0 0", "pa 10 0", "pa 0 0", "ip"}).output, "");
}

TEST_F(Tpic, TheSixHundredthPointEndsTheRun) {
    // One point short of the limit, and the run must still go on. The second draw() adds a single
    // point to this same unfinished path, so a reset between the two calls would defeat the test.
    std::vector<std::string> points(599, "pa 1 1");
    Drawn d = draw(points);
    EXPECT_EQ(d.status, std::nullopt);
    d = draw({"pa 1 1"});
    EXPECT_EQ(d.status, 1);
    EXPECT_NE(d.messages.find("! Too many points"), std::string::npos);
}

TEST_F(Tpic, PointWithoutTwoNumbersEndsTheRun) {
    // Covers a missing second number, a word in place of the first, and a comma between the two,
    // which is not accepted as a separator.
    for (const char* bad : {"pa 1", "pa x", "pa x 1", "pa 1,2"}) {
        SetUp();
        Drawn d = draw({bad});
        EXPECT_EQ(d.status, 1) << bad;
        EXPECT_NE(d.messages.find("! Malformed path expression"), std::string::npos) << bad;
    }
}

TEST_F(Tpic, ExtremeNumbersStayDefined) {
    // Coordinates at the ends of the 32-bit range, lengths far beyond any
    // page: nothing overflows, and what no page can show is refused with
    // its command's message and draws nothing.
    Drawn d = draw({"pn 99999999999999", "pa 2147483647 -2147483648", "pa -2147483648 2147483647",
                    "pa 2147483647 2147483647", "sp", "pa 2147483647 0", "pa -2147483648 0", "da 1e30",
                    "pa 0 0", "pa 2147483647 2147483647", "dt 3e38", "ar 2147483647 2147483647 2147483647 1 1e30 -1e30",
                    "sp 1e38"});
    EXPECT_EQ(d.status, std::nullopt);
    for (const char* message : {"Illegal .ps command format", "tpic path: number out of range",
                                "Illegal format for dotted/dashed line", "Illegal arc specification"})
        EXPECT_NE(d.messages.find(message), std::string::npos) << message << "\n" << d.messages;
    EXPECT_EQ(d.output.find("setlinewidth"), std::string::npos) << d.output;
    EXPECT_EQ(d.output.find(" st"), std::string::npos) << d.output;
    EXPECT_EQ(d.output.find("nan"), std::string::npos);
    EXPECT_EQ(d.output.find("inf"), std::string::npos);
}

// Each writer of a number: a value no drawing can mean gives the command's
// message for a bad argument (or "number out of range") and draws nothing;
// the same command with a sound value draws.
TEST_F(Tpic, NumbersNoDrawingCanMeanDrawNothing) {
    struct Case {
        std::vector<std::string> before;    // drawn first, not checked
        std::vector<std::string> specials;
        const char* message;
        const char* sound;   // a sound form of the last special, which draws
    };
    const std::vector<std::string> line = {"pa 0 0", "pa 1000 0"};
    const std::vector<std::string> thin_line = {"pn 0", "pa 0 0", "pa 1000 0"};
    const Case cases[] = {
        {{}, {"pn -5"}, "Illegal .ps command format", "pn 5"},
        {{}, {"pn 99999999999"}, "Illegal .ps command format", "pn 5"},
        {{}, {"pa 0 0", "pa 2147483647 0", "fp"}, "tpic path: number out of range", nullptr},
        {{}, {"pa 0 0", "pa 0 -2147483648", "ip"}, "tpic path: number out of range", nullptr},
        {{}, {"ar 0 0 1000 1000 0 3.4e38"}, "Illegal arc specification", "ar 0 0 1000 1000 0 3.4"},
        {{}, {"ar 0 0 2147483647 2147483647 0 3"}, "Illegal arc specification", "ar 0 0 1000 1000 0 3"},
        {{}, {"ar 2147483647 0 10 10 0 3"}, "Illegal arc specification", "ar 1000 0 10 10 0 3"},
        {{}, {"ar 0 0 10 10 -3e38 0"}, "Illegal arc specification", "ar 0 0 10 10 -3 0"},
        {line, {"da 3.4e38"}, "Illegal format for dotted/dashed line", "da 0.1"},
        {line, {"sp 0.002"}, "Illegal format for dotted/dashed spline", "sp 0.2"},
        {thin_line, {"sp -0.002"}, "Illegal format for dotted/dashed spline", "sp -0.2"},
        {line, {"sp 3e38"}, "Illegal format for dotted/dashed spline", "sp 0.2"},
        {{}, {"pa 0 0", "pa 2147483647 0", "sp"}, "tpic path: number out of range", nullptr},
        {{}, {"sh 3e38"}, "Invalid shade level", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.specials.back());
        SetUp();
        draw(c.before);
        Drawn d = draw(c.specials);
        EXPECT_EQ(d.status, std::nullopt);
        EXPECT_NE(d.messages.find(c.message), std::string::npos) << d.messages;
        for (const char* drawn : {"setlinewidth", " st", "arc", "ellipse", "setdash", "fil"})
            EXPECT_EQ(d.output.find(drawn), std::string::npos) << d.output;
        for (const char* bad : {"inf", "nan"}) EXPECT_EQ(d.output.find(bad), std::string::npos) << d.output;
        if (c.sound != nullptr) {
            SetUp();
            draw(c.before);
            std::vector<std::string> sound = c.specials;
            sound.back() = c.sound;
            Drawn good = draw(sound);
            EXPECT_EQ(good.messages, "");
            EXPECT_NE(good.output, "") << c.sound;
        }
    }
}

TEST_F(Tpic, DebugTracesThePath) {
    // Set after SetUp() has reset the run and cleared by hand right after drawing. The traced line
    // expected below is that of the first point, where (0, 0) maps to the reference point (100,
    // 200).
    debug_flags = D_SPECIAL;
    Drawn d = draw({"pa 0 0", "pa 1000 0", "pa 0 1000", "fp"});
    debug_flags = 0;
    EXPECT_NE(d.messages.find("flushpath(1): hh=100, vv=200, x=0, y=0, xPS=100, yPS=200\n"), std::string::npos);
}

// The value counts just when ok is set. The rest is the text left at the reader's position: after
// a refused number that is the whole number, so "1e39" remains complete, while "1em" gives 1 and
// leaves "em" because no exponent digits follow the e.
struct NumberCase {
    const char* text;
    bool ok;
    float value;
    const char* rest;
};

TEST(DrawingText, RealsAreDecimalNumbersOnly) {
    const NumberCase cases[] = {
        {" 0.25", true, 0.25f, ""},   {"-.5x", true, -0.5f, "x"}, {"+3", true, 3, ""},
        {"1e2pt", true, 100, "pt"},   {"1em", true, 1, "em"},     {"2E-1", true, 0.2f, ""},
        {"", false, 0, ""},           {".", false, 0, "."},       {"nan", false, 0, "nan"},
        {"inf", false, 0, "inf"},     {"0x10", true, 0, "x10"},   {"1e39", false, 0, "1e39"},
        {"- 1", false, 0, "- 1"},
    };
    for (const NumberCase& c : cases) {
        DrawingText t(c.text);
        // A value that no case expects, so a read that reports success without storing a number is
        // noticed.
        float v = -99;
        EXPECT_EQ(t.read_real(&v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_FLOAT_EQ(v, c.value) << c.text;
        }
        t.skip_space();
        EXPECT_STREQ(t.p, c.rest) << c.text;
    }
}

TEST(DrawingText, IntegersAreHeldWithinThirtyTwoBits) {
    DrawingText t(" 12 -7 99999999999 -99999999999 x");
    int32_t a, b, c, d, e;
    // The && chain reads from left to right and stops at the first failure. The assertion leaves
    // the test then, so none of the four variables is compared without having been set.
    ASSERT_TRUE(t.read_integer(&a) && t.read_integer(&b) && t.read_integer(&c) && t.read_integer(&d));
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, -7);
    EXPECT_EQ(c, INT32_MAX);
    EXPECT_EQ(d, INT32_MIN);
    // The failed read must leave the "x" in place, since read_word() picks it up next. After that
    // the text is used up and a second word is refused.
    EXPECT_FALSE(t.read_integer(&e));
    char word[3];
    EXPECT_TRUE(t.read_word(word, 2));
    EXPECT_STREQ(word, "x");
    EXPECT_FALSE(t.read_word(word, 2));
}

}  // namespace
}  // namespace quorv
