// Font libraries as a user configures them: an L line names their directory
// and names; a font in a library is taken before a PK file of the same font,
// the open-file cache keeps four libraries, and a damaged library or library
// member ends the run with the PK message form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bitmap_conversion.hpp"
#include "support/dvi_builder.hpp"
#include "support/font_library_builder.hpp"
#include "support/ghostscript.hpp"
#include "support/pk_builder.hpp"

namespace quorv {
namespace {

using test::ArtGlyph;
using test::PlacedGlyph;

// What the PK file of "tfa" holds: a cross.
const ArtGlyph pk_cross = {65, {"#...#", ".#.#.", "..#..", ".#.#.", "#...#"}, 0, 4, 8};
// What the library holds for the same font: a solid block of another size.
const ArtGlyph library_block = {65, std::vector<std::string>(9, "#######"), 0, 8, 8};

// A bar i pixels wide: the glyph of font f<i> in library l<i>.
ArtGlyph bar(int i) { return {65, std::vector<std::string>(12, std::string(static_cast<size_t>(i), '#')), 0, 11, 8}; }

test::DviBuilder one_char_page(const std::vector<std::string>& fonts, int h, int v, int step) {
    test::DviBuilder dvi;
    const int32_t px = test::units_per_pixel_300;
    dvi.preamble("libraries", 1000, test::pixel_num, test::pixel_den);
    for (size_t k = 0; k < fonts.size(); ++k)
        dvi.font_def(static_cast<int32_t>(k), fonts[k], test::ten_point_units, test::ten_point_units);
    dvi.page(1);
    for (size_t k = 0; k < fonts.size(); ++k)
        dvi.push().right((h + step * static_cast<int>(k)) * px).down(v * px).font(static_cast<int32_t>(k)).set_char(65).pop();
    dvi.eop().postamble();
    return dvi;
}

test::LibraryDescription library_of(const std::vector<std::pair<std::string, test::PkFile>>& fonts, int dpi = 300) {
    test::LibraryDescription d;
    test::LibraryResolution size{test::fixed_dpi(dpi), {}};
    for (const auto& [name, pk] : fonts) size.fonts.push_back({name, test::build_pk(pk)});
    d.sizes.push_back(size);
    return d;
}

class FontLibraryE2E : public ::testing::Test {
protected:
    std::string config_line(const std::string& names) { return "L " + ws.file("lib") + "/;" + names + "\n"; }

    test::BitmapWorkspace ws;
};

TEST_F(FontLibraryE2E, LibraryFontIsTakenBeforeThePkFile) {
    if (!test::ghostscript_available()) GTEST_SKIP() << "Ghostscript not installed";
    ws.add_pk("tfa", test::art_font({pk_cross}), 300);
    ws.write("lib/mylib.fli", test::build_font_library(library_of({{"tfa", test::art_font({library_block})}})).bytes);
    ws.config(config_line("mylib"));
    ws.write_dvi("page.dvi", one_char_page({"tfa"}, 200, 300, 0));
    test::BitmapRun r = ws.run({"-d", "4", "-o", "page.ps", "page.dvi"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Font library mylib.fli has 1 font size, 1 font\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Font library mylib.fli size 300dpi has 1 font\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Loading pk font mylib.fli tfa 300dpi at"), std::string::npos) << r.err;

    std::string pixels;
    int w = 0, h = 0;
    test::GhostscriptResult g = test::gs_gray_pixels(ws.file("page.ps"), 300, &pixels, &w, &h);
    ASSERT_TRUE(g.ok()) << g.output;
    std::vector<PlacedGlyph> placed = {{&library_block, 200, 300}};
    EXPECT_EQ(test::black_pixels(pixels), 63);
    EXPECT_EQ(test::differing_pixels(pixels, test::expected_page(placed, 1, w, h)), 0)
        << "the PK file's glyph printed instead of the library's";
}

TEST_F(FontLibraryE2E, FontMissingFromTheLibraryComesFromItsPkFile) {
    ws.add_pk("tfa", test::art_font({pk_cross}), 300);
    ws.write("lib/mylib.fli", test::build_font_library(library_of({{"other", test::art_font({library_block})}})).bytes);
    ws.config(config_line("mylib"));
    ws.write_dvi("page.dvi", one_char_page({"tfa"}, 200, 300, 0));
    test::BitmapRun r = ws.run({"-d", "4", "-o", "page.ps", "page.dvi"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Trying tfa at 300dpi\nfli open:   mylib.fli\n  Searching mylib.fli\n    Checking size 300dpi\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Trying tfa at 301dpi\nfli open:   mylib.fli\n  Searching mylib.fli\n    Skipping size 300dpi\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Loading pk font tfa.300pk at"), std::string::npos) << r.err;
}

// The L line's directories form the library path and its other words the
// names; a name with an extension is searched as given, and a library that
// is found nowhere is skipped without a word.
TEST_F(FontLibraryE2E, LibraryLineGivesDirectoriesAndNames) {
    ws.write("liba/one.fli", test::build_font_library(library_of({{"fone", test::art_font({bar(1)})}})).bytes);
    ws.write("libb/two.lib", test::build_font_library(library_of({{"ftwo", test::art_font({bar(2)})}})).bytes);
    ws.config("L " + ws.file("liba") + "/;" + ws.file("libb") + "/;one;absent;two.lib\n");
    ws.write_dvi("page.dvi", one_char_page({"fone", "ftwo"}, 100, 100, 20));
    test::BitmapRun r = ws.run({"-d", "6", "-o", "page.ps", "page.dvi"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\nfli path " + ws.file("liba") + ";" + ws.file("libb") + "\nfli names one;absent;two.lib\n" +
                         "- directories:\n   " + ws.file("liba") + "/\n   " + ws.file("libb") + "/\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Font library one.fli has 1 font size, 1 font\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Font library two.lib has 1 font size, 1 font\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Loading pk font one.fli fone 300dpi"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Loading pk font two.lib ftwo 300dpi"), std::string::npos) << r.err;
    r = ws.run({"-q", "-o", "page.ps", "page.dvi"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// Fonts f1..f5 live in libraries l1..l5; the document uses them in the order
// f5 f1 f4 f2 f3. The cache holds l1..l4 after the directories are read, so
// l5 pushes out l4, l4 pushes out l3 and l3 pushes out l5 again.
TEST_F(FontLibraryE2E, FiveLibrariesShareFourOpenFiles) {
    std::vector<std::string> names;
    for (int i = 1; i <= 5; ++i) {
        std::string lib = "l" + std::to_string(i);
        ws.write("lib/" + lib + ".fli",
                 test::build_font_library(library_of({{"f" + std::to_string(i), test::art_font({bar(i)})}})).bytes);
        names.push_back(lib);
    }
    ws.config(config_line("l1;l2;l3;l4;l5"));
    const std::vector<std::string> order = {"f5", "f1", "f4", "f2", "f3"};
    ws.write_dvi("page.dvi", one_char_page(order, 100, 200, 40));
    test::BitmapRun r = ws.run({"-d", "4", "-o", "page.ps", "page.dvi"});
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<std::string> seen;
    for (size_t at = r.err.find("fli open:"); at != std::string::npos; at = r.err.find("fli open:", at + 1))
        seen.push_back(r.err.substr(at, r.err.find('\n', at) - at));
    const std::vector<std::string> expected = {
        "fli open:   l1.fli   l2.fli   l3.fli   l4.fli",  // f5: l5 is not open
        "fli open:   l5.fli   l1.fli   l2.fli   l3.fli",  // f1
        "fli open:   l1.fli   l5.fli   l2.fli   l3.fli",  // f4: l4 reopened
        "fli open:   l4.fli   l1.fli   l5.fli   l2.fli",  // f2
        "fli open:   l2.fli   l4.fli   l1.fli   l5.fli",  // f3: l3 reopened
    };
    EXPECT_EQ(seen, expected) << r.err;
    for (int i = 1; i <= 5; ++i) {
        std::string lib = "l" + std::to_string(i) + ".fli";
        EXPECT_NE(r.err.find("Font library " + lib + " has 1 font size, 1 font\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Loading pk font " + lib + " f" + std::to_string(i) + " 300dpi"), std::string::npos)
            << r.err;
    }

    if (!test::ghostscript_available()) return;
    std::string pixels;
    int w = 0, h = 0;
    test::GhostscriptResult g = test::gs_gray_pixels(ws.file("page.ps"), 300, &pixels, &w, &h);
    ASSERT_TRUE(g.ok()) << g.output;
    std::vector<ArtGlyph> bars;
    for (int i = 1; i <= 5; ++i) bars.push_back(bar(i));
    std::vector<PlacedGlyph> placed;
    for (size_t k = 0; k < order.size(); ++k)
        placed.push_back({&bars[static_cast<size_t>(order[k][1] - '1')], 100 + 40 * static_cast<int>(k), 200});
    EXPECT_EQ(test::black_pixels(pixels), 12 * (1 + 2 + 3 + 4 + 5));
    EXPECT_EQ(test::differing_pixels(pixels, test::expected_page(placed, 1, w, h)), 0);
}

// ---- Damaged libraries ----

struct DamagedLibrary {
    const char* what;
    test::LibraryDescription (*description)();
    const char* message;
};

test::LibraryDescription good_library() { return library_of({{"tfa", test::art_font({library_block})}}); }

const DamagedLibrary damaged_libraries[] = {
    {"bad magic", [] { auto d = good_library(); d.magic = "FLIX"; return d; }, "mylib.fli: incorrect font library format"},
    {"bad version", [] { auto d = good_library(); d.version[0] = 3; return d; }, "mylib.fli: incorrect font library format"},
    {"directory cut short", [] { auto d = good_library(); d.truncate_to = 24; return d; }, "mylib.fli: "},
    {"font count beyond the file", [] { auto d = good_library(); d.font_count = 4000; return d; }, "mylib.fli: "},
    {"member cut short",
     [] {
         auto d = good_library();
         d.truncate_to = build_font_library(d).bytes.size() - 6;
         return d;
     },
     "mylib.fli tfa 300dpi: unexpected eof"},
    {"member with an unexpected command",
     [] {
         test::PkFile pk = test::art_font({library_block});
         pk.before_glyphs = std::string(1, static_cast<char>(250));
         return library_of({{"tfa", pk}});
     },
     "mylib.fli tfa 300dpi: unexpected command"},
};

TEST_F(FontLibraryE2E, DamagedLibrariesEndTheRunWithThePkMessage) {
    ws.add_pk("tfa", test::art_font({pk_cross}), 300);
    ws.config(config_line("mylib"));
    ws.write_dvi("page.dvi", one_char_page({"tfa"}, 200, 300, 0));
    for (const DamagedLibrary& c : damaged_libraries) {
        SCOPED_TRACE(c.what);
        ws.write("lib/mylib.fli", test::build_font_library(c.description()).bytes);
        test::BitmapRun r = ws.run({"-q", "-o", "page.ps", "page.dvi"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string("! Bad PK file ") + c.message), std::string::npos) << r.err;
    }
}

// An entry whose offset does not lead to PK data is passed over with a
// warning, and the font comes from its PK file.
TEST_F(FontLibraryE2E, EntryThatIsNotPkIsIgnored) {
    ws.add_pk("tfa", test::art_font({pk_cross}), 300);
    auto d = good_library();
    d.sizes[0].fonts[0].pk = "not a pk file at all";
    ws.write("lib/mylib.fli", test::build_font_library(d).bytes);
    ws.config(config_line("mylib"));
    ws.write_dvi("page.dvi", one_char_page({"tfa"}, 200, 300, 0));
    test::BitmapRun r = ws.run({"-d", "4", "-o", "page.ps", "page.dvi"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("mylib.fli tfa 300dpi isn't PK format, ignoring"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Loading pk font tfa.300pk at"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quorv
