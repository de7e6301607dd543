// The main prologue as the page body uses it: a document made of tex.pro and
// a body written by the output primitives, rendered by Ghostscript. Every mark
// must land where its pixel coordinates say: one inch from the left and top
// edges, pixels at the document's resolution, the vertical axis downward.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fonts/font_records.hpp"
#include "output/output_stream.hpp"
#include "support/capture.hpp"
#include "support/ghostscript.hpp"

namespace quorv {
namespace {

using test::Box;
using test::TempDir;

// TeX has 65536 sp to the point and 72.27 points to the inch, so one bp is 65781.76 sp; 612 and
// 792 of them, rounded, give these values.
constexpr int32_t letter_width_sp = 40258437;   // 612 bp
constexpr int32_t letter_height_sp = 52099154;  // 792 bp

// A mark in page pixels, y downward: [x0, x1] x [y0, y1].
struct PixelBox {
    // The edges lie between pixels, so an 8 pixel wide mark at 100 spans 100 to 108. With y
    // downward, y0 is the top edge.
    double x0, y0, x1, y1;
};

// A character of the test fonts: its bitmap rows, PK offsets and width.
struct Glyph {
    // As glyph_box uses them, x counts the columns left of the reference point and y the rows
    // above the baseline row; a negative x puts the bitmap to the right.
    int code, w, h, x, y, pixel_width;
    std::vector<std::vector<uint8_t>> strings;  // rows of ceil(w/8) bytes; several strings for the large form
    bool large = false;
    bool blank = false;
};

// Builds an all-black bitmap, most significant bit leftmost, with each row padded to whole bytes.
// A width of 12 gives the bytes FF F0 per row.
std::vector<uint8_t> solid_rows(int w, int h) {
    std::vector<uint8_t> rows;
    int r = (w + 7) / 8;
    for (int row = 0; row < h; ++row)
        for (int i = 0; i < r; ++i) {
            // Only the last byte of a row can be partly filled. For width 6 the shift is 2, and
            // the cast drops the bits above the byte, leaving FC.
            int bits = w - 8 * i >= 8 ? 8 : w - 8 * i;
            rows.push_back(static_cast<uint8_t>(0xFF << (8 - bits)));
        }
    return rows;
}

// Fa: A (65, D) a solid 8x10 block on the baseline; B (66, I) a 6x5 block
// hanging 2 pixels below the baseline, 2 pixels right of the reference
// point; F (70, D) blank; G (71, I) the large form, 12x6, its rows in two
// strings, starting one pixel left of the reference point.
std::vector<Glyph> font_a() {
    std::vector<Glyph> g;
    g.push_back({65, 8, 10, 0, 9, 10, {solid_rows(8, 10)}});
    g.push_back({66, 6, 5, -2, 2, 8, {solid_rows(6, 5)}});
    g.push_back({70, 1, 1, 0, 0, 10, {{0}}, false, true});
    g.push_back({71, 12, 6, 1, 5, 12, {solid_rows(12, 3), solid_rows(12, 3)}, true});
    return g;
}
// Places a bitmap whose reference point is at (h, v). The baseline row lies just above v, hence
// the + 1: A at (100, 200) covers 100 to 108 by 190 to 200, and B covers 102 to 108 by 197 to 202.
// With scale 2, A covers 100 to 116 by 180 to 200.
PixelBox glyph_box(const Glyph& g, double h, double v, double scale = 1) {
    return {h - g.x * scale, v - (g.y + 1) * scale, h + (g.w - g.x) * scale, v + (g.h - g.y - 1) * scale};
}

// The font definition as the bitmap download writes it.
void write_font(int number, const std::vector<Glyph>& glyphs, int dpi, int loaded_dpi) {
    char letters[font_name_size];
    font_letters(number, letters);
    const std::string name = std::string("/") + letters;
    emit_newline();
    emit_token(name.c_str());
    // The character count comes first, then one more than the highest code: Fa is written with 4
    // and 72, Fb with 1 and 66.
    emit_number(static_cast<int32_t>(glyphs.size()));
    emit_number(glyphs.back().code + 1);
    // A font loaded at another resolution than the page's passes both values to dfs; otherwise df
    // needs neither.
    if (dpi != loaded_dpi) {
        emit_number(dpi);
        emit_number(loaded_dpi);
        emit_token("dfs");
    } else {
        emit_token("df");
    }
    // Starts low enough that no first character, not even code 0, passes for the successor of
    // another and gets I.
    int last = -5;
    for (const Glyph& g : glyphs) {
        if (g.large) emit_raw_char('[');
        for (size_t i = 0; i < g.strings.size(); ++i) {
            std::vector<uint8_t> bytes = g.strings[i];
            // In the small form the five metrics follow the bitmap as bytes of the same string.
            // The offsets are biased by 128 to fit an unsigned byte, so B's -2 is stored as 126. A
            // ends in 08 0A 80 89 0A.
            if (!g.large) {
                for (int p : {g.w, g.h, g.x + 128, g.y + 128, g.pixel_width}) bytes.push_back(static_cast<uint8_t>(p));
            }
            emit_raw_char('<');
            emit_hex(bytes.data(), static_cast<long>(bytes.size()));
            emit_raw_char('>');
        }
        // In the large form the metrics follow as plain numbers. Nothing here writes a closing
        // bracket, so the operator that comes next must collect everything since the opening one.
        if (g.large)
            for (int p : {g.w, g.h, g.x + 128, g.y + 128, g.pixel_width}) emit_number(p);
        if (g.code == last + 1) {
            emit_token("I");
        } else {
            emit_number(g.code);
            emit_token("D");
        }
        last = g.code;
    }
    emit_token("E");
    emit_newline();
}

// One operation of a page body.
struct Op {
    // The kind decides which fields count: Char uses font, code, h and v, Rule uses h, v, w and
    // ht, and Show uses none. Positions are absolute page pixels.
    enum Kind { Char, Show, Rule } kind;
    int font = 1;  // section number
    int code = 0;
    int32_t h = 0, v = 0, w = 0, ht = 0;
};
Op chr(int code, int32_t h, int32_t v, int font = 1) { return {Op::Char, font, code, h, v}; }
Op show() { return {Op::Show}; }
Op rule(int32_t h, int32_t v, int32_t w, int32_t ht) { return {Op::Rule, 1, 0, h, v, w, ht}; }

struct PageCase {
    std::string name;
    std::vector<Op> ops;
    std::string must_contain;  // the compact command the page must exercise
};

// The glyphs of both test fonts, used to write the file and to predict its marks, so the two
// cannot disagree.
struct Fonts {
    std::vector<Glyph> a = font_a();
    std::vector<Glyph> b = {{65, 8, 10, 0, 9, 20, {solid_rows(8, 10)}}};  // Fb: bitmaps at half the resolution
    // Returns a reference into this object, which must outlive it. A code absent from the font
    // gives Fa's first glyph.
    const Glyph& find(int font, int code) const {
        for (const Glyph& g : font == 1 ? a : b)
            if (g.code == code) return g;
        return a[0];
    }
    // Must match the resolutions write_document passes for the fonts: Fb is loaded at half the
    // page's dpi, so its bitmaps print twice as large.
    double scale(int font) const { return font == 1 ? 1 : 2; }
};

// The union of the visible marks of a page, in pixels.
PixelBox expected_marks(const Fonts& fonts, const std::vector<Op>& ops) {
    // The box starts inside out, so the first mark replaces all four edges. A page needs at least
    // one visible mark for the result to mean anything.
    PixelBox u{1e9, 1e9, -1e9, -1e9};
    auto add = [&](PixelBox b) {
        u.x0 = std::min(u.x0, b.x0), u.y0 = std::min(u.y0, b.y0);
        u.x1 = std::max(u.x1, b.x1), u.y1 = std::max(u.y1, b.y1);
    };
    for (const Op& op : ops) {
        if (op.kind == Op::Char) {
            // A blank glyph adds no ink. It serves only to move the current point before the
            // character under test.
            const Glyph& g = fonts.find(op.font, op.code);
            if (!g.blank) add(glyph_box(g, op.h, op.v, fonts.scale(op.font)));
        } else if (op.kind == Op::Rule) {
            // A rule stands on its reference point and grows upward: 30 by 20 at (100, 200) covers
            // 100 to 130 by 180 to 200.
            add({double(op.h), double(op.v - op.ht), double(op.h + op.w), double(op.v)});
        }
    }
    return u;
}

// The page body through the primitives, as page rendering writes it.
void write_page(const Fonts& fonts, int number, const std::vector<Op>& ops) {
    reset_printer_state();
    emit_newline();
    emit_number(number);
    emit_number(number - 1);
    emit_token("bop");
    out.last_shift = 0;
    for (const Op& op : ops) {
        switch (op.kind) {
        case Op::Char: {
            CharDescriptor ch;
            ch.pixel_width = static_cast<int16_t>(fonts.find(op.font, op.code).pixel_width);
            hh = op.h;
            vv = op.v;
            draw_char(ch.pixel_width, op.code, op.font);
            break;
        }
        case Op::Show:
            flush_string();
            emit_char('p');
            break;
        case Op::Rule:
            hh = op.h;
            vv = op.v;
            draw_rule(op.w, op.ht);
            break;
        }
    }
    if (out.pending_length > 0) {
        flush_string();
        emit_char('p');
    }
    emit_token("eop");
}

// The coordinates are chosen so that one particular movement command results. F is 10 pixels wide,
// so after F at 200 the point is at 210: A at 250 needs "40 b", A at 150 needs "-60 b".
std::vector<PageCase> page_cases() {
    std::vector<PageCase> pages = {
        {"D_defines_a_character", {chr('A', 100, 200)}, "100 200 a Fa(A)p"},
        {"I_and_offsets", {chr('B', 100, 200)}, "(B)p"},
        {"large_form_in_two_strings", {chr('G', 100, 200)}, "(G)p"},
        {"dfs_scales_the_bitmap", {chr('A', 100, 200, 2)}, "Fb(A)p"},
        {"one_string_two_characters", {chr('A', 100, 200), chr('B', 110, 200)}, "(AB)p"},
        {"font_change", {chr('A', 100, 200), chr('A', 110, 200, 2)}, "(A)p Fb(A)p"},
        {"b", {chr('F', 200, 300), chr('A', 250, 300)}, "(F)40 b(A)"},
        {"b_backwards", {chr('F', 200, 300), chr('A', 150, 300)}, "(F)-60 b(A)"},
        {"w", {chr('F', 200, 300), show(), chr('A', 235, 300)}, "25 w(A)"},
        {"x", {chr('F', 200, 300), show(), chr('A', 210, 350)}, "50 x(A)"},
        {"a_inside_page", {chr('F', 200, 300), show(), chr('A', 260, 380)}, "260 380 a(A)"},
        {"y", {chr('F', 200, 300), chr('A', 260, 380)}, "(F)260 380 y(A)"},
        {"v_then_V", {rule(100, 200, 30, 20), rule(400, 500, 30, 20)}, "100 200 30 20 v 400 500 V"},
        {"rule_keeps_the_current_point",
         {chr('A', 100, 200), rule(300, 400, 5, 5), chr('B', 110, 200)},
         "(A)p 300 400 5 5 v(B)p"},
    };
    // The letters l to t stand for gaps of -4 to 4 pixels. Gap 0 would be p itself, which is a
    // plain show, so d = 0 is left out. With d = -4, A goes to 206 and the command is l.
    const char around_p[] = "lmnopqrst";
    for (int d = -4; d <= 4; ++d) {
        if (d == 0) continue;
        pages.push_back({std::string("letter_") + around_p[d + 4],
                         {chr('F', 200, 300), chr('A', 210 + d, 300)},
                         std::string("(F)") + around_p[d + 4] + "(A)"});
    }
    // These letters repeat the previous shift with a change of -4 to 4. The two F leave a gap of
    // 20, set by b; the next gap is 20 + e, so e = -4 gives c and e = 0 gives g.
    const char computed[] = "cdefghijk";
    for (int e = -4; e <= 4; ++e) {
        pages.push_back({std::string("letter_") + computed[e + 4],
                         {chr('F', 200, 300), chr('F', 230, 300), chr('A', 260 + e, 300)},
                         std::string("(F)20 b(F)") + computed[e + 4] + "(A)"});
    }
    return pages;
}

struct Document {
    std::string path;
    std::vector<std::string> page_texts;
};

// tex.pro, the paper, the start parameters and fonts, then the pages. With
// `sections` > 1 every section is written the way a shared file has it.
Document write_document(const std::string& path, int dpi, const std::vector<PageCase>& pages, bool landscape,
                        int sections = 1) {
    Document doc{path, {}};
    Fonts fonts;
    std::string prologue = test::read_file(std::string(QUORV_SOURCE_DIR) + "/prologues/tex.pro");
    std::FILE* f = std::fopen(path.c_str(), "w");
    // The direct writes and the later output primitives share one FILE, so the text keeps its
    // order in the buffer.
    std::fputs("%!PS-Adobe-2.0\n", f);
    std::fputs(prologue.c_str(), f);
    std::fputs("<< /PageSize [612 792] >> setpagedevice\n", f);
    attach_output(f);
    for (int s = 0; s < sections; ++s) {
        emit_token("TeXDict");
        emit_token("begin");
        if (landscape) emit_token("@landscape");
        emit_number(1);
        emit_token("@copies");
        // In landscape the paper's width and height are passed swapped, while the physical page
        // size set above stays 612 by 792.
        emit_number(landscape ? letter_height_sp : letter_width_sp);
        emit_number(landscape ? letter_width_sp : letter_height_sp);
        emit_real(1000);
        emit_number(dpi);
        emit_number(dpi);
        // The name contains a space and parentheses, so it passes through string_char one
        // character at a time.
        for (const char* c = "test (1).dvi"; *c; ++c) string_char(*c);
        flush_string();
        emit_token("@start");
        if (sections > 1) emit_token("bos");
        write_font(1, fonts.a, dpi, dpi);
        write_font(2, fonts.b, dpi, dpi / 2);
        // A lone section closes TeXDict after its fonts and reopens it for the pages. A shared one
        // keeps it open between bos and eos.
        if (sections == 1) {
            emit_token("end");
            emit_newline();
            emit_token("TeXDict");
            emit_token("begin");
        }
        int number = 1;
        for (const PageCase& page : pages) {
            // The flush puts the buffered bytes into the file, so the offsets from ftell match
            // what read_file sees and cut out exactly this page's text.
            std::fflush(f);
            long start = std::ftell(f);
            write_page(fonts, number++, page.ops);
            std::fflush(f);
            long end = std::ftell(f);
            std::string all = test::read_file(path);
            doc.page_texts.push_back(all.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
        }
        if (sections > 1) emit_token("eos");
        emit_token("end");
        emit_newline();
    }
    std::fclose(f);
    // Detaches the primitives from the stream just closed, so the next document starts by
    // attaching its own.
    attach_output(nullptr);
    return doc;
}

// Page pixels to PostScript points on a 612 x 792 sheet.
Box to_points(const PixelBox& p, int dpi, bool landscape) {
    // At 300 dpi a pixel is 0.24 points. The rule covering 100 to 130 by 180 to 200 becomes 96 to
    // 103.2 across and 672 to 676.8 up; y1 gives the lower edge because the axis turns over.
    double k = 72.0 / dpi;
    // Page y becomes sheet x and page x becomes sheet y, both growing, so nothing is subtracted.
    // The same rule covers 115.2 to 120 by 96 to 103.2.
    if (landscape)  // the page's width runs up the sheet
        return {72 + p.y0 * k, 72 + p.x0 * k, 72 + p.y1 * k, 72 + p.x1 * k, false};
    return {72 + p.x0 * k, 792 - 72 - p.y1 * k, 72 + p.x1 * k, 792 - 72 - p.y0 * k, false};
}

void expect_box_near(const Box& got, const Box& want, const std::string& what) {
    // A pixel is 0.24 points at 300 dpi and 0.12 at 600, so a mark one pixel off still fails at
    // both resolutions.
    const double tolerance = 0.06;  // the bbox device measures at its own resolution
    EXPECT_FALSE(got.empty) << what;
    EXPECT_NEAR(got.llx, want.llx, tolerance) << what;
    EXPECT_NEAR(got.lly, want.lly, tolerance) << what;
    EXPECT_NEAR(got.urx, want.urx, tolerance) << what;
    EXPECT_NEAR(got.ury, want.ury, tolerance) << what;
}

class PrologueRender : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!test::ghostscript_available()) GTEST_SKIP() << "Ghostscript is not installed";
    }
    TempDir dir;
};

// Two checks go together: the page text proves that the intended command was written, and the
// bounding box proves that the prologue moved by the right amount.
TEST_P(PrologueRender, MarksStandAtTheirPixelPositions) {
    int dpi = GetParam();
    std::vector<PageCase> pages = page_cases();
    Document doc = write_document(dir.file("page.ps"), dpi, pages, false);
    test::GhostscriptResult r = test::gs_bbox(doc.path);
    ASSERT_TRUE(r.ok()) << r.output;
    // The page counts must agree first, since boxes and cases are paired by index.
    ASSERT_EQ(r.pages.size(), pages.size()) << r.output;
    Fonts fonts;
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_NE(doc.page_texts[i].find(pages[i].must_contain), std::string::npos)
            << pages[i].name << ": " << doc.page_texts[i];
        expect_box_near(r.pages[i], to_points(expected_marks(fonts, pages[i].ops), dpi, false), pages[i].name);
    }
}

TEST_P(PrologueRender, LandscapeTurnsThePageOnTheSheet) {
    int dpi = GetParam();
    // B has unequal offsets on its two axes, so a turn in the wrong direction would move its box.
    // Only the boxes are compared here, not the commands.
    std::vector<PageCase> pages = {{"rule", {rule(100, 200, 30, 20)}, "v"},
                                   {"character", {chr('B', 300, 100)}, "(B)p"}};
    Document doc = write_document(dir.file("landscape.ps"), dpi, pages, true);
    test::GhostscriptResult r = test::gs_bbox(doc.path);
    ASSERT_TRUE(r.ok()) << r.output;
    ASSERT_EQ(r.pages.size(), pages.size()) << r.output;
    Fonts fonts;
    for (size_t i = 0; i < pages.size(); ++i)
        expect_box_near(r.pages[i], to_points(expected_marks(fonts, pages[i].ops), dpi, true), pages[i].name);
}

// Both sections define Fa and Fb again under the same names in one file, and the pages of the
// second must still come out like those of the first.
TEST_P(PrologueRender, SectionsInOneFileRedefineTheirFonts) {
    int dpi = GetParam();
    std::vector<PageCase> pages = {{"A", {chr('A', 100, 200)}, "(A)p"},
                                   {"G", {chr('G', 40, 60), chr('A', 60, 60, 2)}, "(G)p"}};
    Document doc = write_document(dir.file("sections.ps"), dpi, pages, false, 2);
    test::GhostscriptResult r = test::gs_bbox(doc.path);
    ASSERT_TRUE(r.ok()) << r.output;
    ASSERT_EQ(r.pages.size(), 2 * pages.size()) << r.output;
    Fonts fonts;
    for (size_t i = 0; i < r.pages.size(); ++i) {
        // The sections hold the same pages in the same order, so result 2 is compared with page 0
        // again and result 3 with page 1.
        const PageCase& page = pages[i % pages.size()];
        expect_box_near(r.pages[i], to_points(expected_marks(fonts, page.ops), dpi, false), page.name);
    }
}

TEST_P(PrologueRender, ManualFeedIsAccepted) {
    int dpi = GetParam();
    std::string prologue = test::read_file(std::string(QUORV_SOURCE_DIR) + "/prologues/tex.pro");
    std::string path = dir.file("feed.ps");
    // Written by hand because write_document never emits @manualfeed. The page needs no font, just
    // one rule, and only success and the page count are checked.
    test::write_file(path, "%!PS-Adobe-2.0\n" + prologue +
                               "TeXDict begin @manualfeed 40258437 52099154 1000 " + std::to_string(dpi) + " " +
                               std::to_string(dpi) + " (x.dvi) @start end\nTeXDict begin 1 0 bop " +
                               "10 10 5 5 v eop end\n");
    test::GhostscriptResult r = test::gs_bbox(path);
    ASSERT_TRUE(r.ok()) << r.output;
    EXPECT_EQ(r.pages.size(), 1u);
}

// The suffix makes names such as 300dpi, since gtest allows only letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(Resolutions, PrologueRender, ::testing::Values(300, 600),
                         [](const auto& info) { return std::to_string(info.param) + "dpi"; });

}  // namespace
}  // namespace quorv
