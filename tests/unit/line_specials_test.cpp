#include "specials/line_specials.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.hpp"
#include "config/search_paths.hpp"
#include "driver/run.hpp"
#include "output/output_stream.hpp"
#include "support/capture.hpp"
#include "support/drawing_specials.hpp"
#include "support/picture_builder.hpp"

namespace quorv {
namespace {

using test::squeezed;

// What one call of draw leaves behind. status is empty when each special returned, and otherwise
// holds the status the run ended with; output and messages are filled in both cases.
struct Drawn {
    std::optional<int> status;
    std::string output;
    std::string messages;
};

// A special placed at a pixel position of the page.
struct Placed {
    int32_t h, v;
    std::string text;
};

class LineSpecials : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        settings.quiet = true;
    }
    // Each special at its position, the printer already there (so that no
    // move is written before it).
    Drawn draw(const std::vector<Placed>& specials) {
        test::CapturedOutput output;
        test::CapturedDiag diagnostics;
        Drawn d;
        // A special that ends the run leaves the loop at once, so later entries are not
        // dispatched, but what was written before it is still collected below.
        d.status = test::run_status([&] {
            for (const Placed& p : specials) {
                hh = out.printer_h = p.h;
                vv = out.printer_v = p.v;
                test::dispatch_drawing_special(p.text);
            }
        });
        d.output = squeezed(output.text());
        d.messages = diagnostics.text();
        return d;
    }
};

struct WidthCase {
    const char* width;
    const char* token;
};

// Widths are written in dots with one decimal. At 300 dots per inch 1pt is 300 / 72.27 = 4.15,
// printed as 4.2, and 0.5mm is 0.5 * 300 / 25.4 = 5.91, printed as 5.9.
TEST_F(LineSpecials, LineWidthInEveryUnit) {
    // 300 dots per inch divided by the unit's count per inch.
    const WidthCase cases[] = {
        {"1pt", "4.2"},      {"0.5mm", "5.9"}, {"1pc", "49.8"}, {"1in", "300.0"}, {"1bp", "4.2"},
        {"1cm", "118.1"},    {"1mm", "11.8"},  {"1dd", "4.4"},  {"1cc", "53.3"},  {"65536sp", "4.2"},
        {"2 pt", "8.3"},     {"12dd", "53.3"}, {"0.1in", "30.0"},
    };
    for (const WidthCase& c : cases) {
        Drawn d = draw({{0, 0, std::string("zq:linewidth ") + c.width}});
        EXPECT_EQ(d.output, std::string(c.token) + " setlinewidth") << c.width;
        EXPECT_EQ(d.messages, "") << c.width;
    }
}

// Widths, line ends and picture sizes that no drawing can mean: the
// family's message and nothing drawn.
TEST_F(LineSpecials, NumbersNoDrawingCanMeanDrawNothing) {
    struct Case {
        std::vector<Placed> specials;
        const char* message;
    };
    const int32_t far = 20000000;  // pixels, past 2^24
    const Case cases[] = {
        {{{0, 0, "zq:linewidth 3.4e38pt"}}, "Unknown zq: special width"},
        {{{0, 0, "zq:linewidth 1e30in"}}, "Unknown zq: special width"},
        {{{0, 0, "zq:point 1"}, {10, 0, "zq:point 2"}, {0, 0, "zq:line 1 2 3e38pt"}}, "Unknown zq: special width"},
        {{{0, 0, "zq:point 1"}, {far, 0, "zq:point 2"}, {0, 0, "zq:line 1 2"}},
         "zq: point position: number out of range"},
        {{{0, -far, "zq:moveto"}, {0, 0, "zq:lineto"}}, "zq: point position: number out of range"},
        {{{0, 0, "zq:graph pic 1e30pt"}}, "zq:graph: picture size: number out of range"},
        {{{0, 0, "zq:graph pic 1in 3e38in"}}, "zq:graph: picture size: number out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.specials.back().text);
        SetUp();
        Drawn d = draw(c.specials);
        EXPECT_EQ(d.status, std::nullopt);
        EXPECT_NE(d.messages.find(c.message), std::string::npos) << d.messages;
        EXPECT_EQ(d.output.find("setlinewidth"), std::string::npos) << d.output;
        EXPECT_EQ(d.output.find(" st"), std::string::npos) << d.output;
        EXPECT_EQ(d.output.find("@beginspecial"), std::string::npos) << d.output;
    }
    // After a refused lineto the line starts again where it was refused.
    Drawn d = draw({{0, -far, "zq:moveto"}, {0, 0, "zq:lineto"}, {30, 40, "zq:lineto"}});
    EXPECT_EQ(d.output, "np 0 0 a 30 40 li st");
}

TEST_F(LineSpecials, LineWidthNeedsAKnownUnit) {
    for (const char* bad : {"zq:linewidth 1", "zq:linewidth 1PT", "zq:linewidth pt", "zq:linewidth", "zq:linewidth 1ex"}) {
        Drawn d = draw({{0, 0, bad}});
        EXPECT_EQ(d.output, "") << bad;
        EXPECT_NE(d.messages.find("Unknown zq: special width"), std::string::npos) << bad;
    }
}

// currentlinewidth leaves the old width on the PostScript stack, and the last setlinewidth takes
// it back after the line is drawn, so 2pt (8.3 dots) holds for this line only.
TEST_F(LineSpecials, LineBetweenPointsWithATemporaryWidth) {
    Drawn d = draw({{100, 200, "zq:point 1"}, {400, 200, "zq:point 2"}, {0, 0, "zq:line 1 2 2pt"}});
    EXPECT_EQ(d.output, "np currentlinewidth 8.3 setlinewidth 100 200 a 400 200 li st setlinewidth");
}

TEST_F(LineSpecials, LettersCommasAndBlanksAfterPointNumbersChangeNothing) {
    const std::vector<Placed> points = {{100, 200, "zq:point 1"}, {400, 250, "zq:point 2"}};
    const std::string plain = "np 100 200 a 400 250 li st";
    for (const char* line : {"zq:line 1,2", "zq:line 1h, 2v", "zq:line 1p 2", "zq:line 1v ,2h", "zq:line  1 , 2 "}) {
        std::vector<Placed> specials = points;
        specials.push_back({0, 0, line});
        EXPECT_EQ(draw(specials).output, plain) << line;
    }
    std::vector<Placed> specials = points;
    specials.push_back({0, 0, "zq:line 1h,2v 0.5mm"});
    EXPECT_EQ(draw(specials).output, "np currentlinewidth 5.9 setlinewidth 100 200 a 400 250 li st setlinewidth");
}

// Unlike zq:linewidth, a bad width here is passed over without a message, and the line is drawn in
// the width already set.
TEST_F(LineSpecials, LineWithoutAValidWidthKeepsTheCurrentOne) {
    for (const char* line : {"zq:line 1 2 3", "zq:line 1 2 3PT", "zq:line 1 2 x"}) {
        Drawn d = draw({{1, 2, "zq:point 1"}, {3, 4, "zq:point 2"}, {0, 0, line}});
        EXPECT_EQ(d.output, "np 1 2 a 3 4 li st") << line;
        EXPECT_EQ(d.messages, "") << line;
    }
}

TEST_F(LineSpecials, RedefinedPointMoves) {
    Drawn d = draw({{1, 2, "zq:point 5"}, {3, 4, "zq:point 6"}, {7, 8, "zq:point 5"}, {0, 0, "zq:line 5 6"}});
    EXPECT_EQ(d.output, "np 7 8 a 3 4 li st");
}

TEST_F(LineSpecials, NegativeAndLargePointNumbersHaveBuckets) {
    // -5 and -166 fall into one bucket, 1 and 65537 are one 16-bit number.
    Drawn d = draw({{1, 1, "zq:point -5"}, {2, 2, "zq:point -166"}, {3, 3, "zq:point 65537"},
                    {0, 0, "zq:line -5 -166"}, {0, 0, "zq:line 1 -32768"}});
    // The first line is complete before the second one ends the run. In the second, point 1 is
    // found because 65537 - 65536 = 1, so the message names -32768.
    EXPECT_EQ(d.status, 1);
    EXPECT_NE(d.output.find("np 1 1 a 2 2 li st"), std::string::npos);
    EXPECT_NE(d.messages.find("!zq: point -32768 not defined"), std::string::npos);
    // The points outlive the ended run, so another draw can still join 1, at 3 3, with -5, at 1 1.
    d = draw({{0, 0, "zq:line 1 -5"}});
    EXPECT_EQ(d.output, "np 3 3 a 1 1 li st");
}

TEST_F(LineSpecials, PointsBelongToTheirPage) {
    Drawn d = draw({{1, 2, "zq:point 1"}, {3, 4, "zq:point 2"}});
    // Forgets the points of the first draw. The lookup then fails before anything is written, so
    // the output stays empty.
    reset_zq_points();
    d = draw({{0, 0, "zq:line 1 2"}});
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.output, "");
    EXPECT_NE(d.messages.find("!zq: point 1 not defined"), std::string::npos);
}

TEST_F(LineSpecials, UndefinedPointAfterTheErrorBudgetDropsTheLine) {
    // The special error budget is spent by unknown commands first.
    std::vector<Placed> specials(21, {0, 0, "zq:nonsense"});
    specials.push_back({5, 5, "zq:point 1"});
    specials.push_back({0, 0, "zq:line 1 9"});
    specials.push_back({0, 0, "zq:line 1 1"});
    Drawn d = draw(specials);
    EXPECT_EQ(d.status, std::nullopt);
    EXPECT_EQ(d.output, "np 5 5 a 5 5 li st");
    EXPECT_NE(d.messages.find("more errors in special, being ignored . . ."), std::string::npos);
}

// Each lineto draws from the remembered position and then makes its own end the new one, so the
// last line starts at 30 40. A moveto only changes that position and draws nothing.
TEST_F(LineSpecials, MovetoAndLineto) {
    Drawn d = draw({{100, 200, "zq:lineto"}, {10, 20, "zq:moveto"}, {30, 40, "zq:lineto"}, {50, 60, "zq:lineto"}});
    // Without a moveto the first line starts at (0, 0).
    EXPECT_EQ(d.output, "np 0 0 a 100 200 li st np 10 20 a 30 40 li st np 30 40 a 50 60 li st");
}

TEST_F(LineSpecials, SpecialsSynchroniseThePosition) {
    test::CapturedOutput output;
    // Only the wanted position is set here, not the printer's, so the special itself has to write
    // the move that draw otherwise avoids.
    hh = 100;
    vv = 200;
    test::dispatch_drawing_special("zq:moveto");
    EXPECT_EQ(squeezed(output.text()), "100 200 a");
}

TEST_F(LineSpecials, MessagesGoToTheTerminal) {
    Drawn d = draw({{0, 0, "zq:message hello there"}});
    EXPECT_EQ(d.output, "");
    EXPECT_EQ(d.messages, "zq message:  hello there\n");
}

TEST_F(LineSpecials, UnknownCommand) {
    Drawn d = draw({{0, 0, "zq:circle 5"}});
    EXPECT_EQ(d.output, "");
    EXPECT_NE(d.messages.find("Unknown zq: command (zq:circle 5) in \\special will be ignored"), std::string::npos);
}

TEST_F(LineSpecials, MalformedTextsEndWithTheirMessage) {
    // Missing or unreadable numbers in zq:line count as point 0, which is not defined here. An
    // empty message in a case demands silence; any other text need only occur somewhere in the
    // messages.
    struct {
        const char* text;
        std::optional<int> status;
        const char* message;
    } cases[] = {
        {"zq:", std::nullopt, "Unknown zq: command (zq:) in \\special will be ignored"},
        {"zq:   ", std::nullopt, "Unknown zq: command"},
        {"zq:line", 1, "!zq: point 0 not defined"},
        {"zq:line -", 1, "!zq: point 0 not defined"},
        {"zq:line 1 2 3 4 5", 1, "!zq: point 1 not defined"},
        {"zq:linewidth 1e99pt", std::nullopt, "Unknown zq: special width"},
        {"zq:linewidth -", std::nullopt, "Unknown zq: special width"},
        {"zq:point", std::nullopt, ""},
        {"zq:point x", std::nullopt, ""},
        {"zq:graph ,,, ,", std::nullopt, "zq:graph: no file given"},
        {"zq:graph x 1in,", std::nullopt, "zq:graph: x: File not found"},
    };
    for (const auto& c : cases) {
        SetUp();
        Drawn d = draw({{0, 0, c.text}});
        EXPECT_EQ(d.status, c.status) << c.text;
        EXPECT_EQ(d.output, "") << c.text;
        if (c.message[0] == 0)
            EXPECT_EQ(d.messages, "") << c.text;
        else
            EXPECT_NE(d.messages.find(c.message), std::string::npos) << c.text << ": " << d.messages;
    }
}

TEST_F(LineSpecials, DebugTraces) {
    debug_flags = D_SPECIAL;
    Drawn d = draw({{1, 2, "zq:point 3"}, {1, 2, "zq:moveto"}, {3, 4, "zq:lineto"}, {0, 0, "zq:line 3 3 1pt"},
                    {0, 0, "zq:linewidth 1in"}});
    debug_flags = 0;
    EXPECT_NE(d.messages.find("zq special: Point 3 is 1,2\n"), std::string::npos);
    EXPECT_NE(d.messages.find("zq special: moveto 1,2\n"), std::string::npos);
    EXPECT_NE(d.messages.find("zq special: lineto 3,4\n"), std::string::npos);
    EXPECT_NE(d.messages.find("zq special: Line from point 3 to point 3\n"), std::string::npos);
    EXPECT_NE(d.messages.find("zq special: Linewidth temporarily set to 4.2 dots\n"), std::string::npos);
    EXPECT_NE(d.messages.find("zq special: Linewidth set to 300.0 dots\n"), std::string::npos);
}

class Graph : public LineSpecials {
protected:
    void SetUp() override {
        LineSpecials::SetUp();
        // A 300 by 150 picture along the figure path.
        test::Art art(150, std::string(300, '.'));
        art[0][0] = '#';
        test::write_file(dir.file("pic.bmp"), test::bmp_file(test::bmp_from_art(art, 1)));
        // fig_dir lives as long as the fixture, so the pointer passed to the search list stays
        // valid through each draw of the test.
        fig_dir = dir.path() + "/";
        paths.fig.dirs = {fig_dir.c_str()};
    }
    test::TempDir dir;
    std::string fig_dir;
};

TEST_F(Graph, SizesFromTheSpecial) {
    struct {
        const char* special;
        const char* scale;
    } cases[] = {
        {"zq:graph pic.bmp", "72.00 36.00"},
        {"zq:graph pic.bmp 2in", "144.00 36.00"},
        {"zq:graph pic.bmp 1in,0.5in", "72.00 36.00"},
        {"zq:graph pic.bmp, 2in ,, 1in", "144.00 72.00"},
        {"zq:graph pic.bmp 72.27pt 1cm", "72.00 28.35"},
        {"zq:graph pic.bmp 3 4", "72.00 36.00"},   // numbers without units: own size
    };
    for (const auto& c : cases) {
        Drawn d = draw({{10, 20, c.special}});
        EXPECT_NE(d.output.find(std::string(c.scale) + " scale"), std::string::npos) << c.special << "\n" << d.output;
        EXPECT_NE(d.output.find("%%BeginDocument: zq:graph pic.bmp"), std::string::npos) << c.special;
    }
}

// The height becomes 600 dots and is scaled by 72 / 600, which gives 72. Using 300 in just one of
// the two steps would give 36 or 144.
TEST_F(Graph, HeightIsInVerticalPixels) {
    settings.vres = 600;
    Drawn d = draw({{10, 20, "zq:graph pic.bmp 1in 1in"}});
    // One inch either way: 300 horizontal, 600 vertical pixels.
    EXPECT_NE(d.output.find("72.00 72.00 scale"), std::string::npos) << d.output;
}

TEST_F(Graph, NameMissingOrTooLongOrNotFound) {
    // A comma ends the name as a blank does, so in the second special the name is empty and 1in is
    // not taken for it.
    Drawn d = draw({{0, 0, "zq:graph"}, {0, 0, "zq:graph ,1in"}});
    EXPECT_EQ(d.output, "");
    EXPECT_EQ(d.messages, "zq:graph: no file given\nzq:graph: no file given\n");

    const std::string long_name(80, 'n');
    d = draw({{0, 0, "zq:graph " + long_name}, {0, 0, "zq:graph " + long_name.substr(1)}});
    EXPECT_EQ(d.status, std::nullopt);
    EXPECT_EQ(d.output, "");
    EXPECT_NE(d.messages.find("zq:graph: file name longer than 79 characters"), std::string::npos);
    // 79 characters are taken and searched for.
    EXPECT_NE(d.messages.find("zq:graph: " + long_name.substr(1) + ": File not found"), std::string::npos);
}

}  // namespace
}  // namespace quorv
