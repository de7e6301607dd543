// Where the marks of a converted page land: paper chosen by name and size,
// landscape, crop marks, offsets, rules placed from DVI units at 300 and
// 600 dpi, and the drift of characters from their exactly rounded places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fonts/tfm.hpp"
#include "support/conversion.hpp"
#include "support/ghostscript.hpp"

namespace quorv {
namespace {

using test::Box;
using test::Conversion;
using test::ConversionResult;
using test::count_of;
using test::lines_starting;
using test::sp_per_inch;

// The configuration of the paper tests: letter first, so that it is the
// fallback; A4 with the code that makes Ghostscript's page that size; last
// a definition that fits any other size and asks for nothing.
const char paper_config[] =
    "@ letter 8.5in 11in\n"
    "@+ ! %%DocumentPaperSizes: letter\n"
    "@+ /setpagedevice where { pop << /PageSize [612 792] >> setpagedevice } if\n"
    "@ a4 210mm 297mm\n"
    "@+ ! %%DocumentPaperSizes: a4\n"
    "@+ /setpagedevice where { pop << /PageSize [595 842] >> setpagedevice } if\n"
    "@ unknown 0in 0in\n";

class LayoutE2E : public ::testing::Test {
protected:
    void SetUp() override {
        conversion.write_tfm("tst", test::letters_font());
        conversion.write("config.ps", paper_config);
    }
    ConversionResult convert(std::vector<std::string> args) {
        args.insert(args.begin(), {"-q", "-M"});
        args.push_back("doc");
        ConversionResult r = conversion.run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
    // The boxes of the marks of every page; the document must render.
    std::vector<Box> boxes() {
        test::GhostscriptResult g = test::gs_bbox(conversion.file("doc.ps"));
        EXPECT_TRUE(g.ok()) << g.output;
        return g.pages;
    }
    Conversion conversion;
    bool gs_ = test::ghostscript_available();
};

// The text of the DSC header, up to %%EndComments.
std::string header_of(const std::string& ps) { return ps.substr(0, ps.find("%%EndComments\n")); }

// Whether `command` stands in the PostScript text as whole words.
bool has_command(const std::string& ps, const std::string& command) {
    for (size_t at = ps.find(command); at != std::string::npos; at = ps.find(command, at + 1)) {
        bool starts = at == 0 || ps[at - 1] == ' ' || ps[at - 1] == '\n';
        size_t after = at + command.size();
        if (starts && (after == ps.size() || ps[after] == ' ' || ps[after] == '\n')) return true;
    }
    return false;
}

// One page with one rule of `width` by `height` with its lower left corner
// at (h, v) from the origin, in DVI units.
test::DviBuilder one_rule(int32_t h, int32_t v, int32_t width, int32_t height) {
    test::DviBuilder dvi;
    dvi.preamble().page(1).right(h).down(v).put_rule(height, width).eop().postamble();
    return dvi;
}

TEST_F(LayoutE2E, PaperByName) {
    conversion.write_dvi(test::marked_pages({1}));
    struct Case {
        std::vector<std::string> args;
        const char* box;
        const char* paper;   // the %%DocumentPaperSizes header line
        double height;       // of the page as the document sees it, in points
        const char* warning;
    };
    const Case cases[] = {
        {{"-t", "a4"}, "0 0 596 842", "a4", 842, nullptr},
        {{"-tA4"}, "0 0 596 842", "a4", 842, nullptr},
        {{"-t", "Letter"}, "0 0 612 792", "letter", 792, nullptr},
        {{"-t", "nosuch"}, "0 0 612 792", "letter", 792, "no match for papersize"},
        {{"-t", "a4", "-T", "8.5in,11in"}, "0 0 596 842", "a4", 792, "warning: -t selected paper may be too small"},
        {{"-T", "210mm,297mm"}, "0 0 596 842", "a4", 842, nullptr},
        // Within a quarter inch of letter: letter's box and code, the page's own size.
        {{"-T", "8.4in,11.1in"}, "0 0 612 792", "letter", 799.2, nullptr},
        {{}, "0 0 612 792", "letter", 792, nullptr},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        ConversionResult r = convert(c.args);
        std::string header = header_of(r.ps);
        EXPECT_NE(header.find(std::string("\n%%BoundingBox: ") + c.box + "\n"), std::string::npos) << header;
        EXPECT_NE(header.find(std::string("\n%%DocumentPaperSizes: ") + c.paper + "\n"), std::string::npos);
        EXPECT_EQ(lines_starting(r.ps, "%%Orientation:"), std::vector<std::string>{});
        if (c.warning) {
            EXPECT_NE(r.err.find(std::string(": ") + c.warning + "\n"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("paper"), std::string::npos) << r.err;
        }
        if (gs_) {
            // The mark lies one inch below the top edge of the page.
            std::vector<Box> b = boxes();
            ASSERT_EQ(b.size(), 1u);
            EXPECT_NEAR(b[0].ury, c.height - 72 - 72 + 18, 0.5);
            EXPECT_NEAR(b[0].llx, 72 + 36, 0.5);
        }
    }
}

TEST_F(LayoutE2E, Landscape) {
    // A rule one inch wide and a quarter inch high, one inch right of and
    // one inch below the origin.
    conversion.write_dvi(one_rule(sp_per_inch, sp_per_inch, sp_per_inch, sp_per_inch / 4));
    struct Case {
        std::vector<std::string> args;
        const char* box;
    };
    const Case cases[] = {
        {{"-t", "landscape"}, "0 0 612 792"},
        {{"-T", "297mm,210mm"}, "0 0 596 842"},  // A4 turned
        {{"-T", "11in,8.5in"}, "0 0 612 792"},   // letter turned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ConversionResult r = convert(c.args);
        std::string header = header_of(r.ps);
        EXPECT_NE(header.find("\n%%Orientation: Landscape\n%%BoundingBox: " + std::string(c.box) + "\n"),
                  std::string::npos)
            << header;
        EXPECT_EQ(count_of(r.ps.substr(r.ps.find("%%BeginSetup")), "@landscape"), 1u);
        if (gs_) {
            // Turned a quarter: the rule runs up the sheet.
            std::vector<Box> b = boxes();
            ASSERT_EQ(b.size(), 1u);
            EXPECT_NEAR(b[0].urx - b[0].llx, 18, 0.5);
            EXPECT_NEAR(b[0].ury - b[0].lly, 72, 0.5);
        }
    }
    // Landscape and a size of its own: the size wins.
    ConversionResult r = convert({"-t", "landscape", "-T", "8.5in,11in"});
    EXPECT_NE(r.err.find(": both landscape and papersize specified; ignoring landscape\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(lines_starting(r.ps, "%%Orientation:"), std::vector<std::string>{});
}

TEST_F(LayoutE2E, CropMarks) {
    conversion.write_dvi(test::marked_pages({1}));
    ConversionResult r = convert({"-k"});
    EXPECT_NE(r.err.find(": warning: -k crop marks wanted, but no paper size specified; using default\n"),
              std::string::npos)
        << r.err;
    // Letter enlarged by about half an inch in each dimension.
    EXPECT_NE(header_of(r.ps).find("\n%%BoundingBox: 0 0 649 829\n"), std::string::npos) << header_of(r.ps);
    EXPECT_NE(r.ps.find("%%BeginProcSet: crop.pro"), std::string::npos);
    EXPECT_LT(r.ps.find("%%BeginProcSet: tex.pro"), r.ps.find("%%BeginProcSet: crop.pro"));
    if (gs_) {
        std::vector<Box> b = boxes();
        ASSERT_EQ(b.size(), 1u);
        // The marks reach out to near the corners of the larger sheet.
        EXPECT_LT(b[0].llx, 10);
        EXPECT_LT(b[0].lly, 10);
        EXPECT_GT(b[0].urx, 612);
        EXPECT_GT(b[0].ury, 792);
    }
}

// Crop marks as printed: with the paper made larger by half an inch, the
// marks stand 3 to 17 points out from the corners of the page, which sits in
// the middle of the sheet, upright or turned.
const char crop_config[] =
    "@ letter 8.5in 11in\n"
    "@+ ! %%DocumentPaperSizes: letter\n"
    "@ unknown 0in 0in\n";

struct CropCase {
    const char* name;
    std::vector<std::string> options;
};

class CropMarks : public ::testing::TestWithParam<CropCase> {};

TEST_P(CropMarks, StandOutsideThePageCorners) {
    if (!test::ghostscript_available()) GTEST_SKIP() << "Ghostscript is not installed";
    test::Conversion c;
    c.write_tfm("tst", test::letters_font());
    c.write("config.ps", crop_config);
    c.write_dvi(test::marked_pages({1}));
    std::vector<std::string> args = {"-q", "-M", "-k"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.push_back("doc");
    test::ConversionResult r = c.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    test::GhostscriptResult g = test::gs_bbox(c.file("doc.ps"));
    ASSERT_TRUE(g.ok()) << g.output;
    ASSERT_EQ(g.pages.size(), 1u);
    const test::Box& b = g.pages[0];
    // A letter page (612 by 792 points) 18.06 points in from the sheet's
    // lower left corner; the marks reach 17 points beyond its corners. The
    // turned page fills the same part of the portrait sheet.
    const double room = 2376335 / 2.0 / 65781.76;
    EXPECT_NEAR(b.llx, room - 17, 0.25);
    EXPECT_NEAR(b.lly, room - 17, 0.25);
    EXPECT_NEAR(b.urx, room + 612 + 17, 0.25);
    EXPECT_NEAR(b.ury, room + 792 + 17, 0.25);
}

INSTANTIATE_TEST_SUITE_P(Orientations, CropMarks,
                         ::testing::Values(CropCase{"upright", {}}, CropCase{"turned", {"-t", "landscape"}},
                                           CropCase{"upright_600dpi", {"-D", "600"}}),
                         [](const ::testing::TestParamInfo<CropCase>& info) { return std::string(info.param.name); });

TEST_F(LayoutE2E, OffsetMovesTheMarks) {
    conversion.write_dvi(test::marked_pages({1}));
    ConversionResult plain = convert({});
    std::vector<Box> before = gs_ ? boxes() : std::vector<Box>{};
    ConversionResult moved = convert({"-O", "1in,1in"});
    // The rule's pixel position moves by 300 pixels on both axes.
    EXPECT_TRUE(has_command(plain.ps, "150 300 75 75 v")) << plain.ps.substr(plain.ps.find(" bop"));
    EXPECT_TRUE(has_command(moved.ps, "450 600 75 75 v")) << moved.ps.substr(moved.ps.find(" bop"));
    if (gs_) {
        std::vector<Box> after = boxes();
        ASSERT_EQ(before.size(), 1u);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_NEAR(after[0].llx - before[0].llx, 72, 0.3);
        EXPECT_NEAR(after[0].urx - before[0].urx, 72, 0.3);
        EXPECT_NEAR(after[0].lly - before[0].lly, -72, 0.3);
        EXPECT_NEAR(after[0].ury - before[0].ury, -72, 0.3);
    }
    ConversionResult negative = convert({"-O", "-0.5in, -0.25in"});
    EXPECT_TRUE(has_command(negative.ps, "0 225 75 75 v")) << negative.ps.substr(negative.ps.find(" bop"));
}

// Rules at known places, each on a page of its own: the box Ghostscript
// finds is the one the DVI units give, one inch in from the top left
// corner, y downwards, within a pixel.
TEST_F(LayoutE2E, RulePositions) {
    if (!gs_) GTEST_SKIP() << "Ghostscript is not installed";
    struct Rule {
        int32_t h, v, width, height;  // DVI units (scaled points)
    };
    const Rule rules[] = {
        {0, sp_per_inch, sp_per_inch, sp_per_inch},
        {sp_per_inch * 13 / 10, sp_per_inch * 27 / 10, sp_per_inch / 2, sp_per_inch / 8},
        {123457, 7654321, 400000, 1500000},
        {-sp_per_inch / 2, sp_per_inch * 8, sp_per_inch * 6, 65536},  // a one-point line
        {sp_per_inch * 5, sp_per_inch / 3, 30000, 30000},              // under 2 pixels at 300 dpi
        {sp_per_inch * 3, sp_per_inch * 5, 6000, 3 * sp_per_inch},     // 0.4 pixel wide at 300 dpi
    };
    struct Device {
        std::vector<std::string> args;
        int hres, vres;
        int32_t dvi_mag;     // the preamble's magnification
        double mag;          // the magnification in force
    };
    const Device devices[] = {
        {{}, 300, 300, 1000, 1000},
        {{"-D", "600"}, 600, 600, 1000, 1000},
        {{"-X", "300", "-Y", "600"}, 300, 600, 1000, 1000},
        {{"-X1200"}, 1200, 300, 1000, 1000},
        {{"-x", "500"}, 300, 300, 1000, 500},     // the option overrides the file
        {{}, 300, 300, 1200, 1200},               // the file's own magnification
        {{"-y", "500"}, 600, 600, 1200, 600.5},   // a factor, not rounded
    };
    for (const Device& d : devices) {
        std::vector<std::string> args = d.args;
        if (d.hres == 600 && d.vres == 600 && args.empty()) args = {"-D600"};
        if (d.dvi_mag == 1200 && d.mag == 600.5) args.push_back("-D600");
        SCOPED_TRACE(std::to_string(d.hres) + "x" + std::to_string(d.vres) + " dpi, magnification " +
                     std::to_string(d.mag));
        test::DviBuilder dvi;
        dvi.preamble("rules", d.dvi_mag);
        for (const Rule& rule : rules)
            dvi.page(1).push().right(rule.h).down(rule.v).put_rule(rule.height, rule.width).pop().eop();
        dvi.postamble();
        conversion.write_dvi(dvi);
        ConversionResult r = convert(args);
        if (d.hres != d.vres) {
            std::string both = std::to_string(d.hres) + "x" + std::to_string(d.vres);
            EXPECT_NE(r.ps.find("\n%QUORVParameters: dpi=" + both + "\n"), std::string::npos);
            EXPECT_NE(r.ps.find("\n%%Feature: *Resolution " + both + "dpi\n"), std::string::npos);
        }
        std::vector<Box> b = boxes();
        ASSERT_EQ(b.size(), std::size(rules));
        double pf = d.hres * d.mag / 1000 / 4736286.72, vpf = d.vres * d.mag / 1000 / 4736286.72;
        double px = 72.0 / d.hres, py = 72.0 / d.vres;
        for (size_t i = 0; i < b.size(); ++i) {
            SCOPED_TRACE("rule " + std::to_string(i));
            const Rule& rule = rules[i];
            double hh = std::floor(pf * rule.h + 0.5), vv = std::floor(vpf * rule.v + 0.5);
            double w = std::trunc(pf * rule.width + 0.9999999), ht = std::trunc(vpf * rule.height + 0.9999999);
            EXPECT_NEAR(b[i].llx, 72 + hh * px, px);
            EXPECT_NEAR(b[i].urx, 72 + (hh + w) * px, px);
            EXPECT_NEAR(b[i].lly, 792 - 72 - vv * py, py);
            EXPECT_NEAR(b[i].ury, 792 - 72 - (vv - ht) * py, py);
        }
    }
}

// The pixel positions (x, y) of the rules of the document's first page,
// from the rule commands "x y w h v" and "x y V" in the PostScript text.
std::vector<std::pair<int, int>> rule_points(const std::string& ps) {
    std::vector<std::pair<int, int>> found;
    size_t start = ps.find(" bop", ps.find("%%Page:")), end = ps.find("eop", start);
    std::istringstream words(ps.substr(start + 4, end - start - 4));
    std::vector<std::string> tokens;
    std::string word;
    auto at = [&](size_t back) { return std::atoi(tokens[tokens.size() - back].c_str()); };
    while (words >> word) {
        if (word == "V" && tokens.size() >= 2) found.emplace_back(at(2), at(1));
        if (word == "v" && tokens.size() >= 4) found.emplace_back(at(4), at(3));
        tokens.push_back(word);
    }
    return found;
}
std::vector<int> rule_positions(const std::string& ps) {
    std::vector<int> xs;
    for (const auto& p : rule_points(ps)) xs.push_back(p.first);
    return xs;
}

// A word of characters whose pixel widths are rounded down keeps its own
// spacing until the error reaches the drift limit; then each character is
// held at that distance from its exactly rounded place. A hairline after
// each character shows the pixel position reached.
TEST_F(LayoutE2E, DriftOfAWord) {
    const int count = 70;
    const int32_t width_fix = 3 * test::fix_one / 10;  // 12.45 pixels at 300 dpi
    test::DviBuilder dvi;
    dvi.preamble().font_def(0, "tst").page(1).font(0);
    for (int i = 0; i < count; ++i) dvi.set_char('a').put_rule(1, 1);
    dvi.eop().postamble();
    conversion.write_dvi(dvi);
    struct Case {
        std::vector<std::string> args;
        int dpi, maxdrift;
    };
    const Case cases[] = {
        {{}, 300, 3}, {{"-e", "0"}, 300, 0}, {{"-e1"}, 300, 1}, {{"-D", "600"}, 600, 6}, {{"-D600", "-e0"}, 600, 0},
    };
    int32_t tfm_width = scale_fix_word(width_fix, 655360);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("default") : c.args[0]);
        ConversionResult r = convert(c.args);
        std::vector<int> positions = rule_positions(r.ps);
        ASSERT_EQ(positions.size(), static_cast<size_t>(count)) << r.ps.substr(r.ps.find(" bop"));
        double pf = c.dpi / 4736286.72;
        int pixel_width = static_cast<int>(std::trunc(tfm_width * pf + 0.5));
        int64_t h = 0;
        int hh = 0, widest_gap = 0;
        for (int i = 0; i < count; ++i) {
            h += tfm_width;
            hh += pixel_width;
            int exact = static_cast<int>(std::floor(pf * static_cast<double>(h) + 0.5));
            if (exact - hh > c.maxdrift) hh = exact - c.maxdrift;
            if (hh - exact > c.maxdrift) hh = exact + c.maxdrift;
            widest_gap = std::max(widest_gap, std::abs(exact - hh));
            EXPECT_EQ(positions[i], hh) << "character " << i;
            if (c.maxdrift == 0) {
                EXPECT_EQ(positions[i], exact) << "character " << i;
            }
        }
        // The limit was reached, so the test saw the pull.
        EXPECT_EQ(widest_gap, c.maxdrift);
    }
}

// Moves of every kind on one page, each followed by a hairline that shows
// the pixel position reached: word spaces and large moves go to the exactly
// rounded place, kerns and small moves accumulate within the drift limit,
// on both axes; a rule moves by its rounded-up pixel width.
TEST_F(LayoutE2E, MovesAndThresholds) {
    const int32_t thin = 655360 / 6;  // the test font's thin space
    struct Op {
        char kind;  // c: character, r: right, d: down, s: set_rule
        int32_t amount;
    };
    std::vector<Op> ops;
    for (int i = 0; i < 10; ++i) ops.push_back({'c', 0});   // drifts to the limit
    ops.push_back({'r', thin});                               // a word space: exact
    for (int i = 0; i < 3; ++i) ops.push_back({'c', 0});
    ops.push_back({'r', -2 * thin});                          // a small backspace accumulates
    ops.push_back({'r', -6 * thin});                          // a large one is exact
    for (int i = 0; i < 4; ++i) ops.push_back({'r', 20000});  // kerns of 1.27 pixels
    for (int i = 0; i < 12; ++i) ops.push_back({'d', 40000}); // 2.53 pixels each
    ops.push_back({'d', sp_per_inch / 40});                   // 0.025 inch: exact
    ops.push_back({'d', -40000});
    ops.push_back({'s', 6000});                               // 0.38 pixel: drawn 1 wide
    for (int i = 0; i < 3; ++i) ops.push_back({'c', 0});

    test::DviBuilder dvi;
    dvi.preamble().font_def(0, "tst").page(1).font(0).down(sp_per_inch);
    for (const Op& op : ops) {
        if (op.kind == 'c') dvi.set_char('a');
        if (op.kind == 'r') dvi.right(op.amount);
        if (op.kind == 'd') dvi.down(op.amount);
        if (op.kind == 's') dvi.set_rule(1, op.amount);
        dvi.put_rule(1, 1);
    }
    dvi.eop().postamble();
    conversion.write_dvi(dvi);

    for (int dpi : {300, 600}) {
        SCOPED_TRACE(std::to_string(dpi) + " dpi");
        ConversionResult r = convert({"-D", std::to_string(dpi)});
        std::vector<std::pair<int, int>> seen = rule_points(r.ps);
        double pf = dpi / 4736286.72;
        int maxdrift = dpi == 300 ? 3 : 6;
        auto round_px = [](double t) { return static_cast<int>(std::floor(t + 0.5)); };
        int32_t tfm_width = scale_fix_word(3 * test::fix_one / 10, 655360);
        int pixel_width = static_cast<int>(std::trunc(tfm_width * pf + 0.5));
        int32_t v_threshold = static_cast<int32_t>(dpi * 0.025 / pf);
        int64_t h = 0, v = sp_per_inch;
        int hh = 0, vv = round_px(pf * v);
        auto hdrift = [&] {
            int exact = round_px(pf * static_cast<double>(h));
            hh = std::clamp(hh, exact - maxdrift, exact + maxdrift);
        };
        auto vdrift = [&] {
            int exact = round_px(pf * static_cast<double>(v));
            vv = std::clamp(vv, exact - maxdrift, exact + maxdrift);
        };
        std::vector<std::pair<int, int>> expected;
        for (const Op& op : ops) {
            if (op.kind == 'c') {
                h += tfm_width;
                hh += pixel_width;
                hdrift();
            } else if (op.kind == 'r') {
                h += op.amount;
                if (op.amount >= thin || op.amount <= -6 * thin) {
                    hh = round_px(pf * static_cast<double>(h));
                } else {
                    hh += round_px(pf * op.amount);
                    hdrift();
                }
            } else if (op.kind == 'd') {
                v += op.amount;
                if (op.amount >= v_threshold || op.amount <= -v_threshold) {
                    vv = round_px(pf * static_cast<double>(v));
                } else {
                    vv += round_px(pf * op.amount);
                    vdrift();
                }
            } else {
                expected.emplace_back(hh, vv);  // the rule itself, before it moves
                h += op.amount;
                hh += static_cast<int>(std::trunc(pf * op.amount + 0.9999999));
                hdrift();
            }
            expected.emplace_back(hh, vv);
        }
        EXPECT_EQ(seen, expected);
        if (gs_) {
            EXPECT_EQ(boxes().size(), 1u);
        }
        // The cases the sequence is made of did occur.
        ASSERT_EQ(expected.size(), ops.size() + 1);
        EXPECT_EQ(round_px(pf * tfm_width * 10) - expected[9].first, dpi == 300 ? 3 : -1);
        if (dpi == 300) {
            // Twelve downward steps rounded up ran 3 pixels ahead.
            EXPECT_EQ(expected[31].second - round_px(pf * (sp_per_inch + 12 * 40000.0)), 3);
        }
        EXPECT_EQ(expected[10].first, round_px(pf * (10.0 * tfm_width + thin)));
    }
}

}  // namespace
}  // namespace quorv
