// Color and background specials through the binary: every page starts with
// the color and background that the document leaves before it, whichever
// pages are printed and in which order, and the document renders.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "driver/run.hpp"
#include "output/headers.hpp"
#include "specials/specials.hpp"
#include "support/capture.hpp"
#include "support/conversion.hpp"
#include "support/dvi_builder.hpp"
#include "support/ghostscript.hpp"

namespace quorv {
namespace {

using test::Conversion;
using test::ConversionResult;
using test::DviBuilder;

// Blanks and line ends as single blanks.
std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\n';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

// The text of each page from its bop to its eop, by TeX page number.
std::map<int, std::string> pages_of(const std::string& ps) {
    std::map<int, std::string> pages;
    // The prolog defines bop and eop.
    size_t prolog_end = ps.find("\n%%EndProlog");
    std::string flat = squeezed(ps.substr(prolog_end == std::string::npos ? 0 : prolog_end));
    for (size_t at = flat.find(" bop "); at != std::string::npos; at = flat.find(" bop ", at + 1)) {
        size_t number_end = flat.rfind(' ', at - 1);      // "n ordinal bop"
        size_t number_start = flat.rfind(' ', number_end - 1);
        int page = std::stoi(flat.substr(number_start + 1, number_end - number_start - 1));
        size_t end = flat.find(" eop", at);
        pages[page] = flat.substr(at + 5, end - at - 5);
    }
    return pages;
}

class ColorE2E : public ::testing::Test {
protected:
    ConversionResult convert(std::vector<std::string> args) {
        args.insert(args.begin(), {"-q", "-M"});
        args.push_back("doc");
        ConversionResult r = conversion.run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        if (gs_) {
            // Low resolution: the bbox device takes long over a filled clip path.
            std::string pixels;
            int width = 0, height = 0;
            test::GhostscriptResult gs = test::gs_gray_pixels(conversion.file("doc.ps"), 10, &pixels, &width, &height);
            EXPECT_TRUE(gs.ok()) << gs.output;
        }
        return r;
    }
    Conversion conversion;
    bool gs_ = test::ghostscript_available();
};

// Page 1 sets a gray background and pushes red without popping it; page 2
// pops; page 3 turns the background white. Each page holds a rule.
DviBuilder three_pages() {
    DviBuilder dvi;
    dvi.preamble();
    dvi.page(1).special("background gray 0.8").special("color push rgb 1 0 0").set_rule(400000, 400000).eop();
    dvi.page(2).set_rule(400000, 400000).special("color pop").set_rule(400000, 400000).eop();
    dvi.page(3).special("background White").set_rule(400000, 400000).eop();
    dvi.postamble();
    return dvi;
}

TEST_F(ColorE2E, PagesStartAlikeInAnyOrder) {
    conversion.write_dvi(three_pages());
    const std::string gray = "gsave 0.8 TeXcolorgray clippath fill grestore ";
    const std::map<int, std::string> starts = {
        {1, gray}, {2, gray + "1 0 0 TeXcolorrgb "}, {3, ""}};
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"-r"}, {"-p", "2"}, {"-p", "3", "-r"}, {"-a"}}) {
        std::string what;
        for (const std::string& a : args) what += a + " ";
        ConversionResult r = convert(args);
        std::map<int, std::string> pages = pages_of(r.ps);
        ASSERT_FALSE(pages.empty()) << what << r.ps;
        for (const auto& [page, text] : pages) {
            const std::string& start = starts.at(page);
            EXPECT_EQ(text.substr(0, start.size()), start) << what << "page " << page << ": " << text;
            if (start.empty()) {
                EXPECT_EQ(text.find("clippath"), std::string::npos) << what << text;
                EXPECT_EQ(text.find("TeXcolor"), std::string::npos) << what << text;
            }
        }
        // The pop on page 2 goes back to black.
        if (pages.count(2)) {
            EXPECT_NE(pages[2].find(" Black "), std::string::npos) << what << pages[2];
        }
        EXPECT_NE(r.ps.find("%%BeginProcSet: color.pro"), std::string::npos) << what;
    }
}

TEST_F(ColorE2E, ColorForms) {
    DviBuilder dvi;
    dvi.preamble();
    dvi.page(1)
        .special("color push Maroon")
        .set_rule(100000, 100000)
        .special("color push cmyk 0 1 1 0")
        .special("color push \"0.5 setgray")
        .special("color pop")
        .special("color pop")
        .special("color pop")
        .special("color pop")
        .eop();
    dvi.postamble();
    conversion.write_dvi(dvi);
    ConversionResult r = convert({});
    std::string page = pages_of(r.ps)[1];
    for (const char* part : {"Maroon ", "0 1 1 0 TeXcolorcmyk 0.5 setgray 0 1 1 0 TeXcolorcmyk Maroon Black"})
        EXPECT_NE(page.find(part), std::string::npos) << part << ": " << page;
    // The fourth pop finds only the bottom entry and writes nothing.
    EXPECT_EQ(page.find("Black Black"), std::string::npos) << page;
}

TEST_F(ColorE2E, BackgroundFillsThePage) {
    if (!gs_) GTEST_SKIP() << "Ghostscript not installed";
    DviBuilder dvi;
    dvi.preamble();
    dvi.page(1).special("background gray 0.5").eop();
    dvi.postamble();
    conversion.write_dvi(dvi);
    convert({});
    std::string pixels;
    int width = 0, height = 0;
    test::GhostscriptResult gs = test::gs_gray_pixels(conversion.file("doc.ps"), 10, &pixels, &width, &height);
    ASSERT_TRUE(gs.ok()) << gs.output;
    ASSERT_FALSE(pixels.empty());
    long mid = 0;
    for (unsigned char p : pixels)
        if (p > 100 && p < 160) ++mid;
    EXPECT_GT(mid, static_cast<long>(pixels.size()) * 9 / 10);
}

// A global color change inside a pushed color is reported once, while the
// document is scanned.
TEST_F(ColorE2E, GlobalChangeWarning) {
    DviBuilder dvi;
    dvi.preamble();
    dvi.page(4).special("color push Red").special("color Blue").special("color pop").set_rule(1000, 1000).eop();
    dvi.postamble();
    conversion.write_dvi(dvi);
    ConversionResult r = convert({});
    EXPECT_EQ(test::count_of(r.err, "You've mistakenly made a global color change to Blue within nested colors\n"
                                    "on page 4. Will try to recover.\n"),
              1u)
        << r.err;
}

}  // namespace
}  // namespace quorv
