// Missing fonts as a user meets them: a document naming fonts that do not
// exist gets one warning per font saying what will be missing and why, no
// checksum warning for the cmr10 stand-in, and a summary at the end of the
// run; the document is still written and the exit status stays 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bitmap_conversion.hpp"
#include "support/dvi_builder.hpp"
#include "support/ghostscript.hpp"
#include "support/pk_builder.hpp"
#include "support/tfm_builder.hpp"

namespace quorv {
namespace {

const test::ArtGlyph square = {'a', {"####", "#..#", "#..#", "####"}, 0, 3, 6};

test::PkFile font_with(const std::string& codes) {
    std::vector<test::ArtGlyph> glyphs;
    for (char c : codes) {
        test::ArtGlyph g = square;
        g.code = static_cast<unsigned char>(c);
        glyphs.push_back(g);
    }
    return test::art_font(glyphs);
}

struct UsedFont {
    std::string name;
    std::string text;        // the characters the page sets
    int32_t scaled = test::ten_point_units;
    uint32_t checksum = 0;
};

// One line of text per font.
test::DviBuilder page_of(const std::vector<UsedFont>& used) {
    const int32_t px = test::units_per_pixel_300;
    test::DviBuilder dvi;
    dvi.preamble("missing", 1000, test::pixel_num, test::pixel_den);
    for (size_t k = 0; k < used.size(); ++k)
        dvi.font_def(static_cast<int32_t>(k), used[k].name, used[k].scaled, test::ten_point_units, used[k].checksum);
    dvi.page(1);
    for (size_t k = 0; k < used.size(); ++k)
        dvi.push().down((30 + 20 * static_cast<int32_t>(k)) * px).font(static_cast<int32_t>(k)).chars(used[k].text).pop();
    dvi.eop().postamble();
    return dvi;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

class MissingFontsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // No generator on the path: nothing can make the missing fonts.
        ws.environment["PATH"] = ws.file("no-programs-here");
        test::TfmSpec cmr10;
        cmr10.checksum = 0x12345678;
        cmr10.design_size = 12 * test::fix_one;  // neither the checksum nor the size is the missing font's
        for (char c = 'a'; c <= 'z'; ++c) cmr10.chars.push_back({c, test::fix_one / 2});
        ws.write("tfm/cmr10.tfm", test::build_tfm(cmr10));
    }
    test::BitmapWorkspace ws;
};

TEST_F(MissingFontsE2E, OneWarningPerFontAndASummaryAtTheEnd) {
    ws.add_pk("qhere", font_with("abc"), 300);
    ws.add_tfm("qgone", font_with("abc"));
    const std::vector<UsedFont> used = {
        {"qhere", "abc"}, {"qgone", "abca"}, {"qnothing", "xyxy", test::ten_point_units, 0xABCDEF01}};
    ws.write_dvi("page.dvi", page_of(used));
    for (const char* epsf : {"-E0", "-E"}) {
        test::BitmapRun r = ws.run({"-q", epsf, "-o", "page.ps", "page.dvi"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines_of(r.err),
                  (std::vector<std::string>{
                      "quorv: font qgone at 300 dpi not found (no PK file, generator mktexpk not found); its "
                      "characters are left blank",
                      "quorv: font qnothing at 300 dpi not found (no PK file, generator mktexpk not found, no TFM "
                      "file); its characters are left blank, with the widths of cmr10",
                      "quorv: 2 fonts were missing, 5 characters left blank: qgone at 300 dpi, qnothing at 300 dpi",
                  }))
            << epsf << "\n"
            << r.err;
        // What was found is printed.
        std::string ps = test::read_file(ws.file("page.ps"));
        bool found_font_sent = false;
        for (const std::string& line : test::lines_starting(ps, "%QUORVBitmapFont:"))
            found_font_sent = found_font_sent || line.find(" qhere ") != std::string::npos;
        EXPECT_TRUE(found_font_sent) << epsf;
        if (test::ghostscript_available()) {
            test::GhostscriptResult gs = test::gs_bbox(ws.file("page.ps"));
            EXPECT_TRUE(gs.ok()) << gs.output;
            ASSERT_EQ(gs.pages.size(), 1u);
            EXPECT_FALSE(gs.pages[0].empty);
        }
    }
}

// -M: the command goes to missfont.log and the warning says generation is
// off; a font scaled from a last-resort size is counted in the summary too.
TEST_F(MissingFontsE2E, SwitchedOffGenerationAndScaledFontsAreSummedUp) {
    ws.add_pk("qscaled", font_with("ab"), 300);
    ws.add_tfm("qgone", font_with("ab"));
    ws.config("R 300\n");
    const std::vector<UsedFont> used = {{"qscaled", "ab", test::ten_point_units * 11 / 10}, {"qgone", "b"}};
    ws.write_dvi("page.dvi", page_of(used));
    test::BitmapRun r = ws.run({"-q", "-M", "-o", "page.ps", "page.dvi"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.err);
    ASSERT_FALSE(lines.empty()) << r.err;
    EXPECT_EQ(lines.back(),
              "quorv: 1 font was missing, 1 character left blank: qgone at 300 dpi; 1 font was scaled from another "
              "size: qscaled at 329 dpi from 300")
        << r.err;
    EXPECT_NE(r.err.find("quorv: font qgone at 300 dpi not found (no PK file, font generation is off); its "
                         "characters are left blank\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(test::read_file(ws.file("missfont.log")).find("'qgone'"), std::string::npos);
    // Secure mode makes no font either, and says so.
    r = ws.run({"-q", "-R", "-o", "page.ps", "page.dvi"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("quorv: font qgone at 300 dpi not found (no PK file, no font is made in secure mode); its "
                         "characters are left blank\n"),
              std::string::npos)
        << r.err;
}

// A long list names the first eight fonts; every font found gives no summary.
TEST_F(MissingFontsE2E, TheSummaryNamesTheFirstFontsOfALongList) {
    std::vector<UsedFont> used;
    for (int k = 0; k < 11; ++k) used.push_back({"qgone" + std::to_string(k), "a"});
    ws.write_dvi("page.dvi", page_of(used));
    test::BitmapRun r = ws.run({"-q", "-o", "page.ps", "page.dvi"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 12u) << r.err;
    EXPECT_EQ(lines.back(),
              "quorv: 11 fonts were missing, 11 characters left blank: qgone0 at 300 dpi, qgone1 at 300 dpi, qgone2 "
              "at 300 dpi, qgone3 at 300 dpi, qgone4 at 300 dpi, qgone5 at 300 dpi, qgone6 at 300 dpi, qgone7 at "
              "300 dpi and 3 more");
    ws.add_pk("qhere", font_with("a"), 300);
    ws.write_dvi("found.dvi", page_of({{"qhere", "a"}}));
    r = ws.run({"-q", "-o", "found.ps", "found.dvi"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace quorv
