// A page of PK characters rendered by Ghostscript, downloaded plain and
// compressed: both must give the same pixels, each glyph inside its box.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "driver/run.hpp"
#include "driver/settings.hpp"
#include "dvi/dvi_state.hpp"
#include "dvi/sections.hpp"
#include "fonts/bitmap_download.hpp"
#include "fonts/pk_font.hpp"
#include "output/output_stream.hpp"
#include "support/capture.hpp"
#include "support/ghostscript.hpp"
#include "support/pk_builder.hpp"

namespace quorv {
namespace {

std::deque<std::string> served;
std::FILE* serve_pk(const char*, const char*, const char*, const char*, int) {
    return fmemopen(served.back().data(), served.back().size(), "rb");
}
std::FILE* no_library(const char*, int) { return nullptr; }
void no_generation(const char*, int, int) {}
int close_stream(std::FILE* f) { return std::fclose(f); }

// The pixels of a binary PGM file, whose header may carry comment lines.
std::string read_pgm(const std::string& data, int* width, int* height) {
    size_t at = 0;
    int values[3] = {};
    int found = 0;
    if (data.compare(0, 2, "P5") != 0) return {};
    at = 2;
    while (found < 3 && at < data.size()) {
        char c = data[at];
        if (c == '#') {
            at = data.find('\n', at);
            if (at == std::string::npos) return {};
        } else if (c >= '0' && c <= '9') {
            int v = 0;
            while (at < data.size() && data[at] >= '0' && data[at] <= '9') v = v * 10 + (data[at++] - '0');
            values[found++] = v;
            continue;
        }
        ++at;
    }
    *width = values[0];
    *height = values[1];
    return data.substr(at + 1);
}

struct Placed {
    int code;
    int32_t h, v;
};

const std::vector<std::string> glyph_x = {
    "##......##", ".##....##.", "..##..##..", "...####...", "....##....",
    "...####...", "..##..##..", ".##....##.", "##......##",
};

std::vector<std::string> glyph_ring() {
    std::vector<std::string> rows;
    for (int y = 0; y < 30; ++y) {
        std::string row;
        for (int x = 0; x < 30; ++x) {
            int dx = 2 * x - 29, dy = 2 * y - 29, d = dx * dx + dy * dy;
            row += d < 29 * 29 && d > 17 * 17 ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> glyph_stripes() {
    std::vector<std::string> rows;
    for (int y = 0; y < 12; ++y) {
        std::string row;
        for (int x = 0; x < 45; ++x) row += ((x / 3 + y / 4) % 2 || x == y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

class BitmapFontRender : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::ghostscript_available()) GTEST_SKIP() << "Ghostscript not installed";
        saved = pk_sources;
        pk_sources = {no_library, serve_pk, no_generation, close_stream};
        glyphs = {{65, glyph_x, 0, 8, 0}, {66, glyph_ring(), 2, 25, 8}, {67, glyph_stripes(), -1, 11, 14},
                  {68, {"#"}, 0, 0, 14}, {200, glyph_x, 3, 4, 0}};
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
            draw_char(font->chars[p.code], p.code, 1);
        }
        flush_string();
        emit_char('p');
        emit_token("eop");
        emit_token("end");
        emit_newline();
        std::fclose(f);
        out.stream = nullptr;
        std::string output;
        int status = test::run_command("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r300 -sOutputFile=" +
                                           dir.file("page.pgm") + " " + ps,
                                       &output);
        EXPECT_EQ(status, 0) << output;
        EXPECT_EQ(output.find("Error"), std::string::npos) << output;
        return read_pgm(test::read_file(dir.file("page.pgm")), width, height);
    }

    test::PkFile file;
    std::vector<Glyph> glyphs;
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
    ASSERT_EQ(w1, 2550);
    ASSERT_EQ(h1, 3300);
    ASSERT_EQ(plain.size(), static_cast<size_t>(w1) * h1);
    ASSERT_EQ(w1, w2);
    ASSERT_EQ(h1, h2);
    EXPECT_TRUE(plain == packed) << "compressed rendering differs";

    // Every glyph prints exactly its bitmap: pixel (i, j) of a glyph drawn at
    // (h, v) is device pixel (300 + h - x + i, 300 + v - y - 1 + j), the DVI
    // origin being one inch from the top left corner.
    std::vector<uint8_t> expected(plain.size(), 255);
    for (const Placed& p : placed) {
        for (const Glyph& g : glyphs) {
            if (g.code != p.code) continue;
            for (size_t j = 0; j < g.rows.size(); ++j) {
                for (size_t i = 0; i < g.rows[j].size(); ++i) {
                    if (g.rows[j][i] != '#') continue;
                    long col = 300 + p.h - g.x + static_cast<long>(i);
                    long row = 300 + p.v - g.y - 1 + static_cast<long>(j);
                    expected[static_cast<size_t>(row * w1 + col)] = 0;
                }
            }
        }
    }
    long wrong = 0, black = 0;
    for (size_t k = 0; k < plain.size(); ++k) {
        bool is_black = static_cast<uint8_t>(plain[k]) < 128;
        black += is_black;
        if (is_black != (expected[k] == 0)) ++wrong;
    }
    EXPECT_GT(black, 300);
    EXPECT_EQ(wrong, 0) << "pixels outside or missing from the glyph bitmaps";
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
    body = body.substr(0, body.rfind("end"));
    EXPECT_EQ(compressed.substr(compressed.find('\n') + 1), body + decoder + "end\n")
        << "run prologues/make-texc.sh";
}

}  // namespace
}  // namespace quorv
