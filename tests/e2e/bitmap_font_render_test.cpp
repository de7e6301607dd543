// A page of PK characters rendered by Ghostscript, downloaded plain and
// compressed: both must give the same pixels, each glyph inside its box.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "driver/run.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_state.hpp"
#include "dvi/sections.hpp"
#include "fonts/bitmap_download.hpp"
#include "fonts/pk_font.hpp"
#include "output/output_stream.hpp"
#include "support/bitmap_conversion.hpp"
#include "support/capture.hpp"
#include "support/ghostscript.hpp"
#include "support/glyph_art.hpp"
#include "support/pk_builder.hpp"

namespace quorv {
namespace {

// Keeps the bytes of each built font alive, since fmemopen reads them in place instead of copying.
// A deque leaves earlier strings where they are when another is pushed, so a stream still open on
// one stays valid.
std::deque<std::string> served;
// Ignores which font and resolution are asked for and opens the newest entry, so a font must have
// been pushed before anything is loaded.
std::FILE* serve_pk(const char*, const char*, const char*, const char*, int) {
    return fmemopen(served.back().data(), served.back().size(), "rb");
}
std::FILE* no_library(const char*, int) { return nullptr; }
void no_generation(const char*, int, int) {}
int close_stream(std::FILE* f) { return std::fclose(f); }

struct Placed {
    int code;
    int32_t h, v;
};

class BitmapFontRender : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::ghostscript_available()) GTEST_SKIP() << "Ghostscript not installed";
        saved = pk_sources;
        pk_sources = {no_library, serve_pk, no_generation, close_stream};
        // Each entry is code, rows, x, y, dyn_f. In the PK format a dyn_f of 14 means a raster
        // stored as plain bits and lower values mean packed runs, so both decodings are exercised.
        glyphs = {{65, test::cross_art(), 0, 8, 0}, {66, test::ring_art(), 2, 25, 8},
                  {67, test::stripes_art(), -1, 11, 14}, {68, {"#"}, 0, 0, 14}, {200, test::cross_art(), 3, 4, 0}};
        for (const auto& g : glyphs) {
            test::PkGlyph pk(g.code, g.rows);
            pk.x_offset = g.x;
            pk.y_offset = g.y;
            pk.escapement = static_cast<int>(g.rows[0].size()) + 3;
            pk.dyn_f = g.dyn_f;
            file.glyphs.push_back(pk);
        }
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp. Then nothing was saved, search is still null,
        // and the real sources must not be overwritten with the empty ones.
        if (saved.search) pk_sources = saved;
        settings = Settings{};
    }

    struct Glyph {
        int code;
        std::vector<std::string> rows;
        int x, y, dyn_f;
    };

    // Writes the page and renders it at 300 dpi, one pixel per device pixel.
    std::string render(bool compressed, int* width, int* height) {
        reset_run_state();
        settings.compress = compressed;
        settings.no_string_trick = large;
        dvi_state.fix_factor = 1.0 / 16;
        dvi_state.pixel_factor = 300.0 / 72.27 / 65536;
        served.push_back(test::build_pk(file));
        auto font = std::make_unique<FontDescriptor>();
        font->name = "testfont";
        font->dpi = 300;
        font->scaled_size = font->design_size = 10 << 16;
        load_pk(font.get());
        SectionFont entry;
        entry.font = font.get();
        for (const Placed& p : placed) {
            entry.chars_used[p.code >> 4] |= static_cast<uint16_t>(0x8000 >> (p.code & 15));
            if (compressed && !(font->chars[p.code].flags & CF_REPACKED)) repack_char(font->chars[p.code]);
        }

        std::string prologue = test::read_file(std::string(QUORV_SOURCE_DIR) + "/prologues/texc.pro");
        if (!compressed) {
            // The plain prologue: the same without the decoder.
            size_t a = prologue.find("% ==== compressed characters ====");
            size_t b = prologue.find("% ==== end compressed characters ====");
            prologue.erase(a, b - a);
        }
        test::TempDir dir;
        std::string ps = dir.file("page.ps");
        std::FILE* f = std::fopen(ps.c_str(), "w");
        std::fputs("%!PS-Adobe-2.0\n<< /PageSize [612 792] >> setpagedevice\n", f);
        std::fputs(prologue.c_str(), f);
        attach_output(f);
        emit_token("TeXDict");
        emit_token("begin");
        emit_number(40258431);
        emit_number(52099146);
        emit_number(1000);
        emit_number(300);
        emit_number(300);
        emit_raw_char('(');
        emit_raw_char(')');
        emit_token("@start");
        download_font(entry, 1);
        emit_token("end");
        emit_newline();
        emit_token("TeXDict");
        emit_token("begin");
        emit_number(1);
        emit_number(0);
        emit_token("bop");
        reset_printer_state();
        for (const Placed& p : placed) {
            hh = p.h;
            vv = p.v;
            draw_char(font->chars[p.code].pixel_width, p.code, 1);
        }
        flush_string();
        emit_char('p');
        emit_token("eop");
        emit_token("end");
        emit_newline();
        std::fclose(f);
        out.stream = nullptr;
        std::string pixels;
        test::GhostscriptResult r = test::gs_gray_pixels(ps, 300, &pixels, width, height);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("Error"), std::string::npos) << r.output;
        return pixels;
    }

    test::PkFile file;
    std::vector<Glyph> glyphs;
    // The first four follow one another on a line: the cross is 10 wide and advances 13, which
    // takes h from 10 to 23.
    std::vector<Placed> placed = {{65, 10, 40}, {66, 23, 40}, {67, 56, 40}, {68, 104, 40},
                                  {200, 300, 200}, {65, 313, 200}, {67, 400, 600}};
    PkSources saved{};
    bool large = false;  // every character with explicit numbers
};

TEST_F(BitmapFontRender, CompressedAndPlainPrintTheSamePixelsInsideTheGlyphBoxes) {
  for (bool as_large : {false, true}) {
    SCOPED_TRACE(as_large ? "large characters" : "characters with parameter bytes");
    large = as_large;
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    std::string plain = render(false, &w1, &h1);
    std::string packed = render(true, &w2, &h2);
    // The page of 612 by 792 points is 8.5 by 11 inches, so 2550 by 3300 pixels at 300 dpi.
    ASSERT_EQ(w1, 2550);
    ASSERT_EQ(h1, 3300);
    ASSERT_EQ(plain.size(), static_cast<size_t>(w1) * h1);
    ASSERT_EQ(w1, w2);
    ASSERT_EQ(h1, h2);
    // Compared inside EXPECT_TRUE so that a failure does not print two pages of over eight million
    // bytes each.
    EXPECT_TRUE(plain == packed) << "compressed rendering differs";

    // Every glyph prints exactly its bitmap: pixel (i, j) of a glyph drawn at
    // (h, v) is device pixel (300 + h - x + i, 300 + v - y - 1 + j), the DVI
    // origin being one inch from the top left corner.
    std::vector<test::ArtGlyph> art;
    // The list is completed before marks takes pointers into it, as a later push_back could move
    // its elements.
    for (const Glyph& g : glyphs) art.push_back({g.code, g.rows, g.x, g.y});
    std::vector<test::PlacedGlyph> marks;
    for (const Placed& p : placed) {
        for (const test::ArtGlyph& a : art)
            if (a.code == p.code) marks.push_back({&a, p.h, p.v});
    }
    // For example, glyph 67 at (400, 600) with offsets -1 and 11 has its top left pixel at (701,
    // 888).
    std::string expected = test::expected_page(marks, 1, w1, h1);
    EXPECT_GT(test::black_pixels(plain), 300);
    EXPECT_EQ(test::differing_pixels(plain, expected), 0) << "pixels outside or missing from the glyph bitmaps";
  }
}

}  // namespace
}  // namespace quorv

namespace quorv {
namespace {

// The compressed prologue is the plain one with the decoder added (made by
// prologues/make-texc.sh), so that both define characters the same way.
TEST(BitmapPrologues, CompressedPrologueIsThePlainOneWithTheDecoder) {
    const std::string dir = std::string(QUORV_SOURCE_DIR) + "/prologues/";
    std::string plain = test::read_file(dir + "tex.pro");
    std::string decoder = test::read_file(dir + "texc-decoder.ps");
    std::string compressed = test::read_file(dir + "texc.pro");
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(decoder.empty());
    // Without its first line and its final "end".
    std::string body = plain.substr(plain.find('\n') + 1);
    // Cuts at the last "end", so the decoder can be inserted while the dictionary is still open
    // and one "end" closes both parts.
    body = body.substr(0, body.rfind("end"));
    EXPECT_EQ(compressed.substr(compressed.find('\n') + 1), body + decoder + "end\n")
        << "run prologues/make-texc.sh";
}

}  // namespace
}  // namespace quorv
