#include "specials/color.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/settings.hpp"
#include "driver/run.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_state.hpp"
#include "output/output_stream.hpp"
#include "support/capture.hpp"
#include "support/dvi_builder.hpp"

namespace quorv {
namespace {

using test::CapturedDiag;
using test::CapturedOutput;
using test::run_status;

// Output text with its line breaks (the token rule's) read as blanks.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// The color state of a run, with a DVI input whose position stands for the
// page being read (the key of its color record).
class Color : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        settings.quiet = true;
        input.emplace(std::vector<uint8_t>(2000, 0));
    }
    void TearDown() override { input.reset(); }
    // Puts the input where a page begins.
    void at_page(long key) { std::fseek(dvi_input.stream, key, SEEK_SET); }
    // What the page start writes with output.
    std::string rendered_start(long key) {
        CapturedOutput output;
        at_page(key);
        begin_page_color(true);
        return one_line(output.text());
    }
    static std::string written(const char* specification) {
        CapturedOutput output;
        write_color(specification);
        return one_line(output.text());
    }
    std::optional<test::DviStream> input;
};

TEST_F(Color, WritesEachFormOfColor) {
    struct Case {
        const char* specification;
        const char* output;
    } cases[] = {
        {"Black", "Black"},
        {"  \tMaroon", "Maroon"},
        {"Red   ", "Red"},
        {"rgb 1 0 0", "1 0 0 TeXcolorrgb"},
        {"cmyk 0 1 1 0", "0 1 1 0 TeXcolorcmyk"},
        {"gray   0.5", "0.5 TeXcolorgray"},
        {"hsb 0.6 1 1", "0.6 1 1 TeXcolorhsb"},
        {"\"1 0 0 setrgbcolor", "1 0 0 setrgbcolor"},
        {" \"  0 setgray", "  0 setgray"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(written(c.specification), c.output) << c.specification;
}

// The procedure name of a model is built in a buffer of 100 bytes: a model
// word that does not fit is refused with a warning and writes nothing.
TEST_F(Color, ModelNameMustFitItsBuffer) {
    std::string fits = std::string(91, 'm') + " 1 2";
    EXPECT_EQ(written(fits.c_str()), "1 2 TeXcolor" + std::string(91, 'm'));
    std::string too_long = std::string(92, 'm') + " 1 2";
    CapturedDiag diag;
    EXPECT_EQ(written(too_long.c_str()), "");
    EXPECT_NE(diag.text().find("Color model name too long"), std::string::npos) << diag.text();
}

// Only what the color prologue can take reaches the page: a named color it
// defines, one of its models with its count of numbers from 0 to 1, or a
// literal. Anything else is reported by the prescan; a push of it pushes the
// color in force again, so that its pop pairs, and a set or a background of
// it changes nothing.
TEST_F(Color, ColorsThePrologueCannotTakeAreRefused) {
    struct Case {
        const char* specification;
        const char* fault;   // null: accepted
    };
    const Case cases[] = {
        {"Red", nullptr},
        {"rgb 1 0 0", nullptr},
        {"cmyk 0 0.5 1 0", nullptr},
        {"gray 0.25", nullptr},
        {"hsb 1 1 1", nullptr},
        {"\"1 0 0 setrgbcolor", nullptr},
        {"rgb 1pt 0 0", "number out of range"},
        {"rgb -1e308 0 0", "number out of range"},
        {"rgb 1 0", "number out of range"},
        {"rgb 1 0 0 0", "number out of range"},
        {"rgb 2 0 0", "number out of range"},
        {"gray nan", "number out of range"},
        // Plain decimals are told by their digits; others are converted.
        {"gray .5", nullptr},
        {"gray 1.000", nullptr},
        {"gray 00.75", nullptr},
        {"gray 5e-1", nullptr},
        {"gray +0.5", nullptr},
        {"gray 10", "number out of range"},
        {"gray 1.001", "number out of range"},
        {"gray 01.5", "number out of range"},
        {"gray -0.5", "number out of range"},
        {"gray .", "number out of range"},
        {"gray 0.5.5", "number out of range"},
        {"Red 0.5", "unknown color model"},
        {"TeXcolorrgb 1 0 0", "unknown color model"},
        {"pop", "unknown color name"},
        {"quit", "unknown color name"},
        {"red", "unknown color name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.specification);
        reset_color_state();
        at_page(10);
        begin_page_color(false);
        std::string text = c.specification;
        CapturedDiag diag;
        color_push(text.data(), false);
        const std::string expected = c.fault ? std::string("color ") + c.specification + ": " + c.fault + "; ignored"
                                             : std::string();
        EXPECT_EQ(diag.text(), c.fault ? "quorv: " + expected + "\n" : "");
        // The entry pushed: the specification, or the color in force again.
        EXPECT_EQ(std::string(color_stack_text()), std::string("\nBlack\n") + (c.fault ? "Black" : c.specification));
        {
            CapturedOutput output;
            CapturedDiag quiet;
            std::string again = c.specification;
            color_push(again.data(), true);   // rendering: no second message
            EXPECT_EQ(quiet.text(), "");
            if (c.fault) {
                EXPECT_EQ(output.text(), "Black");
            }
        }
        color_set(text.data(), false);
        EXPECT_EQ(std::string(color_stack_text()).find(c.fault ? "\nBlack\nBlack\n" : "\n"), 0u);
        set_background(text.data());
        EXPECT_EQ(std::string(current_page_background()), c.fault ? "" : c.specification);
    }
}

TEST_F(Color, PushPopAndTheBottomEntry) {
    at_page(10);
    begin_page_color(false);
    EXPECT_STREQ(color_stack_text(), "\nBlack");
    {
        CapturedOutput output;
        char red[] = "rgb 1 0 0";
        color_push(red, true);
        EXPECT_EQ(output.text(), "1 0 0 TeXcolorrgb");
    }
    EXPECT_STREQ(color_stack_text(), "\nBlack\nrgb 1 0 0");
    {
        CapturedOutput output;
        color_pop(true);
        EXPECT_EQ(output.text(), "Black");
    }
    // Only the bottom entry is left: a pop does nothing, even with output.
    CapturedOutput output;
    color_pop(true);
    color_pop(true);
    EXPECT_EQ(output.text(), "");
    EXPECT_STREQ(color_stack_text(), "\nBlack");
}

TEST_F(Color, GlobalChangeInsideNestedColors) {
    dvi_state.count0 = 7;
    at_page(10);
    begin_page_color(false);
    char red[] = "Red", blue[] = "Blue";
    color_push(red, false);
    CapturedDiag diag;
    color_set(blue, false);
    EXPECT_EQ(diag.text(),
              "quorv: You've mistakenly made a global color change to Blue within nested colors\n"
              "quorv: on page 7. Will try to recover.\n");
    // The stack holds the new color alone: pops do nothing until a push.
    EXPECT_STREQ(color_stack_text(), "\nBlue");
    color_pop(false);
    EXPECT_STREQ(color_stack_text(), "\nBlue");

    // A global change at the bottom is no mistake, and rendering never warns.
    char green[] = "Green";
    color_set(green, false);
    color_push(red, false);
    CapturedOutput output;
    color_set(blue, true);
    EXPECT_EQ(output.text(), "Blue");
    EXPECT_EQ(diag.text().find("Green"), std::string::npos);
}

TEST_F(Color, StackSpaceIsBounded) {
    // A push fits while the text before it plus the new entry's own length
    // stay within 2997 bytes; the initial entry takes 6. (Literal colors:
    // any text of them is one.)
    std::string fills = "\"" + std::string(2988, 'x');
    at_page(10);
    begin_page_color(false);
    EXPECT_EQ(run_status([&] { color_push(fills.data(), false); }), std::nullopt);
    EXPECT_EQ(std::string(color_stack_text()).size(), 2996u);
    CapturedDiag diag;
    char one[] = "\"";
    EXPECT_EQ(run_status([&] { color_push(one, false); }), std::nullopt);
    EXPECT_EQ(std::string(color_stack_text()).size(), 2998u);
    char more[] = "\"";
    EXPECT_EQ(run_status([&] { color_push(more, false); }), 1);
    EXPECT_NE(diag.text().find("! out of color stack space"), std::string::npos);
}

TEST_F(Color, BackgroundLength) {
    at_page(10);
    begin_page_color(false);
    std::string longest = "\"" + std::string(119, 'a');
    set_background(longest.data());
    EXPECT_EQ(std::string(current_page_background()), longest);
    std::string too_long = std::string(121, 'b');
    CapturedDiag diag;
    set_background(too_long.data());
    EXPECT_EQ(diag.text(), "quorv:  color name too long; ignored\n");
    EXPECT_EQ(std::string(current_page_background()), longest);
    char empty[] = "";
    set_background(empty);
    EXPECT_EQ(std::string(current_page_background()), longest);
}

// The prescan meets the pages in document order; output may take them in
// any order and each page still starts with its own color and background.
TEST_F(Color, PagesStartTheSameInAnyOrder) {
    // Keys 30 and 119 share a bucket (89 apart).
    const std::vector<long> keys = {30, 119, 500, 501, 777};
    struct Page {
        std::vector<const char*> specials;  // "push X", "pop", "set X", "bg X"
        const char* start;                  // what the page start writes
    };
    const std::vector<Page> pages = {
        {{"bg rgb 0.9 0.9 1", "push Red", "pop", "push rgb 0 0.6 0"},
         "gsave 0.9 0.9 1 TeXcolorrgb clippath fill grestore"},
        {{"bg gray 0.8", "pop"}, "gsave 0.8 TeXcolorgray clippath fill grestore 0 0.6 0 TeXcolorrgb"},
        {{"set cmyk 0 1 1 0"}, "gsave 0.8 TeXcolorgray clippath fill grestore"},
        {{"bg White", "push Blue"}, "0 1 1 0 TeXcolorcmyk"},
        {{}, "Blue"},
    };
    for (size_t i = 0; i < pages.size(); ++i) {
        at_page(keys[i]);
        begin_page_color(false);
        for (const char* s : pages[i].specials) {
            std::string text = s;
            std::string rest = text.substr(text.find(' ') + 1);
            if (text.starts_with("push ")) color_push(rest.data(), false);
            else if (text == "pop") color_pop(false);
            else if (text.starts_with("set ")) color_set(rest.data(), false);
            else set_background(rest.data());
        }
    }
    for (int round = 0; round < 2; ++round) {
        for (size_t n = 0; n < pages.size(); ++n) {
            // Reversed in the first round, in order in the second.
            size_t i = round == 0 ? pages.size() - 1 - n : n;
            EXPECT_EQ(rendered_start(keys[i]), pages[i].start) << "page " << i + 1 << " round " << round;
            // The page's own specials then change the state with output.
            if (i == 0) {
                char red[] = "Red";
                CapturedOutput output;
                color_push(red, true);
            }
        }
    }
}

TEST_F(Color, ResetForgetsThePages) {
    at_page(40);
    begin_page_color(false);
    char red[] = "Red", bg[] = "Yellow";
    color_push(red, false);
    set_background(bg);
    at_page(80);
    begin_page_color(false);
    EXPECT_EQ(rendered_start(80), "gsave Yellow clippath fill grestore Red");
    reset_color_state();
    EXPECT_EQ(current_page_background(), nullptr);
    EXPECT_STREQ(color_stack_text(), "\nBlack");
    at_page(80);
    begin_page_color(false);
    EXPECT_EQ(rendered_start(80), "");
}

}  // namespace
}  // namespace quorv
