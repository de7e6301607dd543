// The color and figure-font prologues run by Ghostscript: every color name
// and model procedure sets the color it stands for, and fstore and fshow make
// the document's fonts usable by an included figure at the right size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/ghostscript.hpp"

namespace quorv {
namespace {

using test::TempDir;

// Reads a prologue from the source tree, so the tests run the file in the repository and need no
// installed copy.
std::string prologue(const std::string& name) { return test::read_file(std::string(QUORV_SOURCE_DIR) + "/prologues/" + name); }

// Runs `program` after the given prologues (inside a minimal TeXDict) and
// returns what it printed; `ok` tells whether Ghostscript reported no error.
std::string run_ps(const std::vector<std::string>& prologues, const std::string& program, bool* ok) {
    // Each call has its own directory and its own Ghostscript process, so a color or font left by
    // one program cannot help the next one pass.
    TempDir dir;
    // The `begin` here is never closed, so TeXDict stays on the dictionary stack while the
    // prologues load and the program runs. A program that writes `TeXDict begin ... end` only
    // balances its own `begin`.
    std::string text = "%!PS\n/TeXDict 50 dict def TeXDict begin /Resolution 300 def /VResolution 300 def "
                       "/DVImag 1 def end\n";
    for (const std::string& p : prologues) text += prologue(p) + "\n";
    text += program + "\n";
    test::write_file(dir.file("t.ps"), text);
    std::string output;
    // With -q the interpreter prints no banner, so the output holds just what the program printed
    // and any error text, which 2>&1 joins to it. The exit status and the word "Error" are both
    // checked, and either one clears `ok`.
    int status = test::run_command("gs -q -dNODISPLAY -dSAFER -dBATCH -dNOPAUSE " + test::shell_quoted(dir.file("t.ps")) +
                                       " 2>&1",
                                   &output);
    *ok = status == 0 && output.find("Error") == std::string::npos;
    return output;
}

// Picks the numbers out of Ghostscript output, split at white space. Words that are not wholly a
// number are dropped without notice, so callers compare the count before they index the result.
std::vector<double> numbers(const std::string& text) {
    std::vector<double> values;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        char* end = nullptr;
        double v = std::strtod(word.c_str(), &end);
        // The first test rejects a word with no leading number, the second a word with something
        // after it: "0.32" is kept, "12pt" and "false" are not.
        if (end != word.c_str() && *end == 0) values.push_back(v);
    }
    return values;
}

class Prologue : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so a machine without Ghostscript
    // reports skipped tests and not failures.
    void SetUp() override {
        if (!test::ghostscript_available()) GTEST_SKIP() << "Ghostscript not installed";
    }
};

// The 68 colors that LaTeX documents pass by name, in CMYK.
TEST_F(Prologue, NamedColors) {
    // The members stand in the order in which currentcmykcolor returns its results, which lets the
    // comparison below go by index. The array's length is taken from the table, so a new row needs
    // no other change.
    struct Named {
        const char* name;
        double c, m, y, k;
    } colors[] = {
        {"Apricot", 0, 0.32, 0.52, 0},
        {"Aquamarine", 0.82, 0, 0.3, 0},
        {"Bittersweet", 0, 0.75, 1, 0.24},
        {"Black", 0, 0, 0, 1},
        {"Blue", 1, 1, 0, 0},
        {"BlueGreen", 0.85, 0, 0.33, 0},
        {"BlueViolet", 0.86, 0.91, 0, 0.04},
        {"BrickRed", 0, 0.89, 0.94, 0.28},
        {"Brown", 0, 0.81, 1, 0.6},
        {"BurntOrange", 0, 0.51, 1, 0},
        {"CadetBlue", 0.62, 0.57, 0.23, 0},
        {"CarnationPink", 0, 0.63, 0, 0},
        {"Cerulean", 0.94, 0.11, 0, 0},
        {"CornflowerBlue", 0.65, 0.13, 0, 0},
        {"Cyan", 1, 0, 0, 0},
        {"Dandelion", 0, 0.29, 0.84, 0},
        {"DarkOrchid", 0.4, 0.8, 0.2, 0},
        {"Emerald", 1, 0, 0.5, 0},
        {"ForestGreen", 0.91, 0, 0.88, 0.12},
        {"Fuchsia", 0.47, 0.91, 0, 0.08},
        {"Goldenrod", 0, 0.1, 0.84, 0},
        {"Gray", 0, 0, 0, 0.5},
        {"Green", 1, 0, 1, 0},
        {"GreenYellow", 0.15, 0, 0.69, 0},
        {"JungleGreen", 0.99, 0, 0.52, 0},
        {"Lavender", 0, 0.48, 0, 0},
        {"LimeGreen", 0.5, 0, 1, 0},
        {"Magenta", 0, 1, 0, 0},
        {"Mahogany", 0, 0.85, 0.87, 0.35},
        {"Maroon", 0, 0.87, 0.68, 0.32},
        {"Melon", 0, 0.46, 0.5, 0},
        {"MidnightBlue", 0.98, 0.13, 0, 0.43},
        {"Mulberry", 0.34, 0.9, 0, 0.02},
        {"NavyBlue", 0.94, 0.54, 0, 0},
        {"OliveGreen", 0.64, 0, 0.95, 0.4},
        {"Orange", 0, 0.61, 0.87, 0},
        {"OrangeRed", 0, 1, 0.5, 0},
        {"Orchid", 0.32, 0.64, 0, 0},
        {"Peach", 0, 0.5, 0.7, 0},
        {"Periwinkle", 0.57, 0.55, 0, 0},
        {"PineGreen", 0.92, 0, 0.59, 0.25},
        {"Plum", 0.5, 1, 0, 0},
        {"ProcessBlue", 0.96, 0, 0, 0},
        {"Purple", 0.45, 0.86, 0, 0},
        {"RawSienna", 0, 0.72, 1, 0.45},
        {"Red", 0, 1, 1, 0},
        {"RedOrange", 0, 0.77, 0.87, 0},
        {"RedViolet", 0.07, 0.9, 0, 0.34},
        {"Rhodamine", 0, 0.82, 0, 0},
        {"RoyalBlue", 1, 0.5, 0, 0},
        {"RoyalPurple", 0.75, 0.9, 0, 0},
        {"RubineRed", 0, 1, 0.13, 0},
        {"Salmon", 0, 0.53, 0.38, 0},
        {"SeaGreen", 0.69, 0, 0.5, 0},
        {"Sepia", 0, 0.83, 1, 0.7},
        {"SkyBlue", 0.62, 0, 0.12, 0},
        {"SpringGreen", 0.26, 0, 0.76, 0},
        {"Tan", 0.14, 0.42, 0.56, 0},
        {"TealBlue", 0.86, 0, 0.34, 0.02},
        {"Thistle", 0.12, 0.59, 0, 0},
        {"Turquoise", 0.85, 0, 0.2, 0},
        {"Violet", 0.79, 0.88, 0, 0},
        {"VioletRed", 0, 0.81, 0, 0},
        {"White", 0, 0, 0, 0},
        {"WildStrawberry", 0, 0.96, 0.39, 0},
        {"Yellow", 0, 0, 1, 0},
        {"YellowGreen", 0.44, 0, 0.74, 0},
        {"YellowOrange", 0, 0.42, 1, 0}
    };
    // One program sets the colors in table order, which costs one Ghostscript run instead of one
    // per name. The output is then a flat list in which color i starts at value 4 * i.
    std::string program = "TeXDict begin\n";
    // `4 array astore` gathers the four components in the order they were pushed, so forall prints
    // cyan first. Printing straight from the stack would give black first.
    for (const Named& n : colors)
        program += std::string(n.name) + " currentcmykcolor 4 array astore {==} forall\n";
    program += "end";
    bool ok = false;
    std::string output = run_ps({"color.pro"}, program, &ok);
    ASSERT_TRUE(ok) << output;
    std::vector<double> values = numbers(output);
    // 68 colors give 272 values. A name that left extra output or too little would shift the
    // values after it, so the count must hold before anything is indexed.
    ASSERT_EQ(values.size(), 4 * std::size(colors)) << output;
    for (size_t i = 0; i < std::size(colors); ++i) {
        const Named& n = colors[i];
        double expected[4] = {n.c, n.m, n.y, n.k};
        // Apricot is compared with values 0 to 3, Aquamarine with 4 to 7. The tolerance leaves
        // room for single-precision reals and their printed form.
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(values[4 * i + j], expected[j], 1e-4) << n.name << " component " << j;
    }
}

// A color is read back in the model it was set in, except HSB, which is read as RGB: hue 0 at full
// saturation and brightness is red, hue 0.5 is cyan.
TEST_F(Prologue, ColorModels) {
    // The length of `values` is also the array size written into the program: 1 for gray, 3 for
    // RGB, 4 for CMYK. It must equal the number of results the query operator pushes.
    struct Case {
        const char* program;
        std::vector<double> values;
    } cases[] = {
        {"1 0 0 TeXcolorrgb currentrgbcolor", {1, 0, 0}},
        {"0.2 0.4 0.6 TeXcolorrgb currentrgbcolor", {0.2, 0.4, 0.6}},
        {"0 1 1 0 TeXcolorcmyk currentcmykcolor", {0, 1, 1, 0}},
        {"0.5 TeXcolorgray currentgray", {0.5}},
        {"0 1 1 TeXcolorhsb currentrgbcolor", {1, 0, 0}},
        {"0.5 1 1 TeXcolorhsb currentrgbcolor", {0, 1, 1}},
    };
    for (const Case& c : cases) {
        bool ok = false;
        std::string output =
            run_ps({"color.pro"}, std::string("TeXDict begin ") + c.program + " " +
                                      std::to_string(c.values.size()) + " array astore {==} forall end",
                   &ok);
        ASSERT_TRUE(ok) << c.program << ": " << output;
        std::vector<double> values = numbers(output);
        // The loop below indexes both lists by the output's length, so unequal lengths have to
        // stop the test here.
        ASSERT_EQ(values.size(), c.values.size()) << c.program << ": " << output;
        for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], c.values[i], 1e-3) << c.program;
    }
}

// Two fonts in page pixels (y downward, as the bitmap fonts are), stored
// for the name cmr10 at two sizes; the figure works in points, y upward.
const char* figure_fonts_setup =
    "TeXDict begin\n"
    "/Fa [/Helvetica findfont [41.51 0 0 -41.51 0 0] makefont /setfont load] cvx def\n"
    "/Fb [/Helvetica findfont [29.06 0 0 -29.06 0 0] makefont /setfont load] cvx def\n"
    "/cmr10 9.96265 /Fa 6.97385 /Fb 5 /Fz 3 fstore\n"
    "(odd name) cvn 5 /Fz 1 fstore\n"
    "end\n"
    "/matrix-of {currentfont /FontMatrix get {==} forall} def\n";

TEST_F(Prologue, FigureFontsAtTheirSizes) {
    // Helvetica's own FontMatrix scales by 0.001, so a font of size s shows s / 1000 there:
    // 9.96265 points give 0.00996265.
    struct Case {
        const char* program;
        double scale;  // the font's size in the figure's points, per 1000 units
    } cases[] = {
        {"0 0 moveto (A) cmr10 9.96265 fshow matrix-of", 9.96265 / 1000},
        {"0 0 moveto (A) cmr10 6.97385 fshow matrix-of", 6.97385 / 1000},
        // A size the document does not have: a stored size, scaled.
        {"0 0 moveto (A) cmr10 19.9253 fshow matrix-of", 19.9253 / 1000},
        // A PostScript font of the figure's own.
        {"0 0 moveto (A) /Helvetica 12 fshow matrix-of", 12.0 / 1000},
        // The document's magnification is the figure's too.
        {"TeXDict /DVImag 2 put 0 0 moveto (A) cmr10 9.96265 fshow matrix-of", 9.96265 / 2000},
    };
    // In the magnification case DVImag changes only after fstore has run, so the halved scale must
    // come from fshow reading it at the time of the call.
    for (const Case& c : cases) {
        bool ok = false;
        std::string output = run_ps({"finclude.pro"}, std::string(figure_fonts_setup) + c.program, &ok);
        ASSERT_TRUE(ok) << c.program << ": " << output;
        std::vector<double> m = numbers(output);
        // A font matrix is [a b c d tx ty]. Entries 0 and 3 are the two scales, 1 and 2 the skew
        // or rotation; the translation is not compared.
        ASSERT_EQ(m.size(), 6u) << output;
        // Upright: y upward in the figure's space.
        EXPECT_NEAR(m[0], c.scale, c.scale * 0.01) << c.program;
        // A font still in the downward page space would have a negative value here, with the right
        // magnitude.
        EXPECT_NEAR(m[3], c.scale, c.scale * 0.01) << c.program;
        // The expected value is zero, so the bound is absolute; one relative to the expected value
        // would be zero as well.
        EXPECT_NEAR(m[1], 0, 1e-9);
        EXPECT_NEAR(m[2], 0, 1e-9);
    }
    // A name whose fonts were not sent is not defined at all.
    bool ok = false;
    // cmr10 was offered three fonts, but Fz is never defined, so its entry has length 2. The odd
    // name was offered only Fz and must have no entry in userdict.
    std::string output = run_ps({"finclude.pro"}, std::string(figure_fonts_setup) +
                                                      "userdict (odd name) cvn known == userdict /cmr10 get length ==",
                                &ok);
    ASSERT_TRUE(ok) << output;
    // The exact comparison also fails on any extra line, such as a warning.
    EXPECT_EQ(output, "false\n2\n");
}

}  // namespace
}  // namespace quorv
