#include "fonts/pk_font.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "config/search_paths.hpp"
#include "base/messages.hpp"
#include "driver/run.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_state.hpp"
#include "fonts/missing_fonts.hpp"
#include "fonts/tfm.hpp"
#include "support/capture.hpp"
#include "support/tfm_builder.hpp"
#include "support/pk_builder.hpp"

namespace quorv {
namespace {

using test::PkFile;
using test::PkForm;
using test::PkGlyph;

// The search, library and generation steps are faked: each attempt is
// logged, and the files a test provides are served from memory.
struct FakeSources {
    // Served only when both `kind` and `dpi` match a request exactly, so a font stored at 330
    // stays invisible to a request for 329.
    struct File {
        std::string kind;  // "library" or "search"
        int dpi;
        std::string bytes;
    };
    static inline std::vector<File> files;
    static inline std::vector<std::string> log;
    static inline std::deque<std::string> buffers;  // keeps fmemopen data in place

    // Hands out the first match in the order the files were provided, and null when nothing
    // matches, which the search takes as a failed attempt.
    static std::FILE* serve(const std::string& kind, int dpi) {
        for (const File& f : files) {
            if (f.kind == kind && f.dpi == dpi) {
                buffers.push_back(f.bytes);
                // `fmemopen` reads from this memory without copying it, so the stream must be
                // given the stored copy. A deque keeps its elements in place on `push_back`; in a
                // vector, growth would move short strings and leave open streams pointing at freed
                // memory.
                std::string& b = buffers.back();
                return fmemopen(b.data(), b.size(), "rb");
            }
        }
        return nullptr;
    }
    static std::FILE* library(const char* name, int dpi) {
        // Logged before the lookup, so that failed attempts appear too; the search-order tests
        // compare the complete sequence.
        log.push_back("library " + std::string(name) + " " + std::to_string(dpi));
        return serve("library", dpi);
    }
    static std::FILE* search(const char* path, const char* file_name, const char* mode, const char*, int dpi) {
        // The dpi is left out of the entry because the file name already carries it, as in
        // `cmr10.329pk`.
        log.push_back("search " + std::string(path) + " " + file_name + " " + mode);
        return serve("search", dpi);
    }
    static void generate(const char* name, int dpi, int base) {
        // Only records the request and creates no file, so a search made after it finds just what
        // the test had provided beforehand.
        log.push_back("generate " + std::string(name) + " " + std::to_string(dpi) + " " + std::to_string(base));
    }
    // The log entry lets tests tell a stream that was closed from one left open, as with a
    // library.
    static int close(std::FILE* f) {
        log.push_back("close");
        return std::fclose(f);
    }
};

// Gives each test a 10pt `cmr10` at 300 dpi and helpers to load it from bytes. Tests that need
// another resolution, area or kind change `font` before they load.
class PkFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        // 32000 acts as the end mark of the list: with {600, 32000} the expected log shows an
        // attempt at 600 and none at 32000. Alone, it leaves no size to fall back on.
        settings.last_resort_sizes = {32000};
        // Widths in the font file count 2^20 as one design size, and scaled points count 2^16 as
        // one point, hence the factor of 1/16.
        dvi_state.fix_factor = 1.0 / 16;  // DVI units are scaled points
        // Turns scaled points into pixels at 300 dpi: 65536 to the point and 72.27 points to the
        // inch, so 10pt is about 41.5 pixels.
        dvi_state.pixel_factor = 300.0 / 72.27 / 65536;
        paths.pkpath = "pkdir";
        FakeSources::files.clear();
        FakeSources::log.clear();
        FakeSources::buffers.clear();
        saved_sources = pk_sources;
        pk_sources = {FakeSources::library, FakeSources::search, FakeSources::generate, FakeSources::close};
        font = std::make_unique<FontDescriptor>();
        font->name = "cmr10";
        font->dpi = 300;
        font->scaled_size = 10 << 16;
        font->design_size = 10 << 16;
    }
    void TearDown() override {
        pk_sources = saved_sources;
        paths.pkpath = nullptr;
        // Drops options that tests switch on, such as `compress` or `conserve_memory`.
        settings = Settings{};
    }
    // Files add up and the first match wins, so a second `provide` with the same kind and dpi has
    // no effect until `SetUp` clears the list.
    void provide(const std::string& bytes, int dpi = 300, const std::string& kind = "search") {
        FakeSources::files.push_back({kind, dpi, bytes});
    }
    // Loads the font from `bytes`; returns the run's end status if it ended.
    std::optional<int> load(const std::string& bytes) {
        // Provided at 300 dpi under "search", which fits the fixture's font as long as its `dpi`
        // has not been changed.
        provide(bytes);
        return test::run_status([&] { load_pk(font.get()); });
    }
    // Needs a character that was loaded: `packed` must not be null. It reads the raster back from
    // the stored block, so it checks the copying done by `load_pk` as well as the unpacking.
    std::vector<std::string> unpacked(int code) {
        const uint8_t* block = font->chars[code].packed;
        RasterHeader h = read_raster_header(block);
        // Rows are padded to 16 bits: a glyph 12 wide and 10 high takes 2 bytes a row, 20 in all.
        // The 2 extra bytes keep the vector non-empty when a dimension is 0.
        std::vector<uint8_t> bitmap(static_cast<size_t>(2 * ((h.width + 15) / 16) * h.height) + 2, 0);
        // The block starts with the flag and the dimensions; only what lies behind them is raster,
        // so the header length is taken off the front and off the count.
        unpack_pk(block + h.header_length, raster_block_length(block) - h.header_length, bitmap.data(), h.width,
                  h.height, h.flag);
        return test::bitmap_art(bitmap.data(), h.width, h.height);
    }

    std::unique_ptr<FontDescriptor> font;
    PkSources saved_sources{};
};

// A glyph with some fields set.
template <typename... Setters>
PkGlyph glyph(int code, std::vector<std::string> rows, Setters... setters) {
    // The setters run from left to right on the finished glyph, so they override the constructor's
    // defaults and a later one wins over an earlier one.
    PkGlyph g(code, std::move(rows));
    (setters(g), ...);
    return g;
}

// 12 by 10 pixels, with three equal rows above the bar and four below it, so repeat counts have
// something to shorten.
const std::vector<std::string> glyph_a = {
    "....####....",
    "...##..##...",
    "..##....##..",
    "..##....##..",
    "..##....##..",
    "..########..",
    "..##....##..",
    "..##....##..",
    "..##....##..",
    "..##....##..",
};

// A glyph with long white and black runs (several-nybble run counts at
// every dyn_f) and blocks of equal rows.
std::vector<std::string> big_glyph() {
    std::vector<std::string> rows;
    for (int r = 0; r < 40; ++r) {
        std::string row(70, '.');
        // Three full rows of 70 make a first run of 210 black pixels that crosses two row ends.
        if (r < 3) row.assign(70, '#');
        else if (r < 20) row.replace(5, 3, "###");
        else if (r < 25) row.replace(10, 50, std::string(50, '#'));
        else if (r % 2) row.replace(static_cast<size_t>(r), 4, "####");
        // From row 25 on, the even rows stay blank, which gives white runs longer than a row:
        // between the bars of rows 25 and 27 lie 41 + 70 + 27 = 138 pixels.
        rows.push_back(row);
    }
    return rows;
}

TEST_F(PkFontTest, UnpacksEveryDynFWithAndWithoutRepeatCounts) {
    // The small glyphs are edge cases: a single run of one black pixel, a raster with no black at
    // all, and a row of 17 pixels that spills one pixel into a second 16-bit word.
    const std::vector<std::vector<std::string>> glyphs = {glyph_a, big_glyph(), {"#"}, {"."}, {"#.#.#.#.#.#.#.#.#"}};
    for (const auto& rows : glyphs) {
        // Values 0 to 13 select how run lengths are split into nybbles; 14 means a plain bitmap
        // without runs.
        for (int dyn_f = 0; dyn_f <= 14; ++dyn_f) {
            for (bool repeats : {true, false}) {
                bool black_first = false;
                std::string raster = test::pk_raster(rows, dyn_f, repeats, &black_first);
                const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
                std::vector<uint8_t> bitmap(static_cast<size_t>(2 * ((w + 15) / 16) * h), 0);
                // The layout of the flag byte: `dyn_f` in the high four bits, and 8 when the first
                // run is black. `dyn_f` 8 with black first gives 0x88.
                int flag = (dyn_f << 4) | (black_first ? 8 : 0);
                long used = unpack_pk(reinterpret_cast<const uint8_t*>(raster.data()),
                                      static_cast<long>(raster.size()), bitmap.data(), w, h, flag);
                EXPECT_EQ(test::bitmap_art(bitmap.data(), w, h), rows) << "dyn_f " << dyn_f << " repeats " << repeats;
                // The return value is the number of raster bytes read. It must reach the end
                // exactly, or the decoder stopped early even though the picture looks right.
                EXPECT_EQ(used, static_cast<long>(raster.size())) << "dyn_f " << dyn_f;
            }
        }
    }
}

// Backs up the round trip above: if `pk_raster` ignored its `repeats` argument, both halves of
// that loop would decode the same bytes and still pass. In the big glyph, rows 3 to 19 are equal
// and need sending only once.
TEST_F(PkFontTest, RepeatCountsMakeTheRasterSmaller) {
    bool bf;
    EXPECT_LT(test::pk_raster(big_glyph(), 8, true, &bf).size(), test::pk_raster(big_glyph(), 8, false, &bf).size());
}

TEST_F(PkFontTest, UnpacksAHandWrittenBlackFirstRaster) {
    // Flag 0x88: dyn_f 8, first run black. Runs 2 black, 4 white, 2 black,
    // then a repeat count of 1 (15) before the white run of 2 that starts
    // row 3, which is therefore sent once for two rows: 2 white, 2 black.
    const uint8_t raster[] = {0x24, 0x2F, 0x22};
    // Four rows of one 16-bit word each. The white run of 4 crosses a row end: two pixels finish
    // row 1 and two begin row 2.
    uint8_t bitmap[8] = {};
    long used = unpack_pk(raster, sizeof raster, bitmap, 4, 4, 0x88);
    EXPECT_EQ(test::bitmap_art(bitmap, 4, 4), (std::vector<std::string>{"##..", "..##", "..##", "..##"}));
    EXPECT_EQ(used, 3);
}

TEST_F(PkFontTest, RawRasterIsReadBitByBitWithoutRowPadding) {
    // 3 x 3, dyn_f 14: bits 101 010 111 -> 10101011 1.......
    const uint8_t raster[] = {0xAB, 0x80};
    uint8_t bitmap[6] = {};
    // 0xE0 is `dyn_f` 14 with the black-first bit clear. The 9 bits take 2 bytes of raster, while
    // the unpacked bitmap still starts each row on a new 16-bit word, hence its 6 bytes.
    EXPECT_EQ(unpack_pk(raster, sizeof raster, bitmap, 3, 3, 0xE0), 2);
    EXPECT_EQ(test::bitmap_art(bitmap, 3, 3), (std::vector<std::string>{"#.#", ".#.", "###"}));
}

TEST_F(PkFontTest, DamagedRastersEndTheRun) {
    struct Case {
        const char* what;
        std::vector<uint8_t> raster;
        int width, height, flag;
        const char* message;
    };
    // All the run-coded cases use `dyn_f` 8, where a nybble from 1 to 8 is a run of that length, F
    // repeats the row once and E is followed by a repeat count. So 0x45 is 4 black and 5 white, 9
    // pixels for a picture of 8, and 0xE5 0x40 asks for a row of 4 to be repeated 5 times in a
    // picture of 2 rows. One message covers both too many pixels and too few.
    const Case cases[] = {
        {"repeat inside a repeat count", {0xEE, 0x21}, 4, 4, 0x80, "! recursive repeat count in pk file"},
        {"two repeat counts for one row", {0xF1, 0xF3}, 4, 4, 0x80, "! recursive repeat count in pk file"},
        {"last row left incomplete", {0x44, 0x20}, 4, 3, 0x80, "! error while unpacking; more bits than required"},
        {"runs beyond the last row", {0x45}, 4, 2, 0x80,
         "! error while unpacking; more bits than required"},
        {"repeat beyond the last row", {0xE5, 0x40}, 4, 2, 0x80, "! error while unpacking; more bits than required"},
        {"raster ends early", {0x11}, 8, 8, 0x80, "! error while unpacking; more bits than required"},
        {"raw raster too short", {0xFF}, 8, 2, 0xE0, "! error while unpacking; more bits than required"},
        {"endless zero nybbles", {0x00, 0x00}, 8, 2, 0x80, "! error while unpacking; more bits than required"},
    };
    for (const Case& c : cases) {
        test::CapturedDiag diag_text;
        std::vector<uint8_t> bitmap(64, 0);
        auto status = test::run_status([&] {
            unpack_pk(c.raster.data(), static_cast<long>(c.raster.size()), bitmap.data(), c.width, c.height, c.flag);
        });
        // Status 1 means the run was ended by the error; an empty status would mean that
        // `unpack_pk` had returned normally.
        EXPECT_EQ(status, 1) << c.what;
        EXPECT_NE(diag_text.text().find(c.message), std::string::npos) << c.what << ": " << diag_text.text();
    }
}

TEST_F(PkFontTest, LoadsTheThreePacketForms) {
    PkFile file;
    PkGlyph a(65, glyph_a);
    a.x_offset = -1;
    a.y_offset = 9;
    a.escapement = 14;
    a.form = PkForm::short_form;
    a.dyn_f = 8;
    // Copied from `a`, so the three glyphs share picture, offsets and width, and one loop can
    // check them whatever their packet form.
    PkGlyph b = a;
    b.code = 66;
    b.form = PkForm::extended_short;
    b.dyn_f = 3;
    PkGlyph c = a;
    c.code = 200;
    c.form = PkForm::long_form;
    c.dyn_f = 14;
    c.dx_fixed = 688128;  // 10.5 pixels
    file.glyphs = {a, b, c};
    ASSERT_EQ(load(test::build_pk(file)), std::nullopt);

    EXPECT_EQ(font->kind, FK_BITMAP);
    EXPECT_EQ(font->loaded_dpi, 300);
    // One more than the highest code loaded, here 200.
    EXPECT_EQ(font->char_limit, 201);
    for (int code : {65, 66, 200}) {
        const CharDescriptor& ch = font->chars[code];
        ASSERT_NE(ch.packed, nullptr) << code;
        // Stored in scaled points at the font's size: half of 10pt is 327680.
        EXPECT_EQ(ch.tfm_width, (10 << 16) / 2) << code;
        EXPECT_EQ(unpacked(code), glyph_a) << code;
        RasterHeader h = read_raster_header(ch.packed);
        EXPECT_EQ(h.width, 12);
        EXPECT_EQ(h.height, 10);
        EXPECT_EQ(h.x_offset, -1);
        EXPECT_EQ(h.y_offset, 9);
    }
    EXPECT_EQ(font->chars[65].pixel_width, 14);
    EXPECT_EQ(font->chars[66].pixel_width, 14);
    EXPECT_EQ(font->chars[200].pixel_width, 11);  // 10.5 rounds up
    // Among these three forms only the short one goes without `CF_LARGE`.
    EXPECT_EQ(font->chars[65].flags & CF_LARGE, 0);
    EXPECT_NE(font->chars[66].flags & CF_LARGE, 0);
    EXPECT_NE(font->chars[200].flags & CF_LARGE, 0);
    // The block is the flag byte and the packet from its width field on.
    std::string packet = test::pk_packet(a);
    // The first 7 bytes of the short packet shrink to the flag alone, so the block holds 1 + (size
    // - 7) = size - 6 bytes.
    const uint8_t* block = font->chars[65].packed;
    // (flag, length, code, 3 width bytes, escapement, then the block's part)
    EXPECT_EQ(raster_block_length(block), static_cast<long>(packet.size()) - 6);
    EXPECT_EQ(block[0], static_cast<uint8_t>(packet[0]));
    EXPECT_EQ(std::memcmp(block + 1, packet.data() + 7, packet.size() - 7), 0);
    EXPECT_EQ(FakeSources::log.back(), "close");
}

TEST_F(PkFontTest, LargeBitForShortFormsWhenTheStringTrickIsOffOrTheFontIsScaled) {
    PkFile file;
    file.glyphs = {glyph(1, {"#"}, [](PkGlyph& g) { g.form = PkForm::short_form; })};
    // The same short form loads without `CF_LARGE` in the test above; this setting alone brings
    // the bit in.
    settings.no_string_trick = true;
    ASSERT_EQ(load(test::build_pk(file)), std::nullopt);
    EXPECT_NE(font->chars[1].flags & CF_LARGE, 0);
}

TEST_F(PkFontTest, SkipsSpecialsAndNoOps) {
    PkFile file;
    std::string specials;
    // The literals are split because a hexadecimal escape takes in every hex digit that follows:
    // "\x03abc" would be one escape. Where the bytes include zeros, an explicit length keeps the
    // string from ending at the first one.
    specials += "\xF0\x03" "abc";                 // xxx1
    specials += std::string("\xF1\x00\x02" "de", 5);  // xxx2
    specials += std::string("\xF2\x00\x00\x01", 4) + "f";        // xxx3
    specials += std::string("\xF3\x00\x00\x00\x02", 5) + "gh";   // xxx4
    // This command has a four-byte value and no text after it, so the 7 must not be taken for a
    // length to skip.
    specials += std::string("\xF4\x00\x00\x00\x07", 5);          // yyy
    specials += "\xF6";                                          // no_op
    file.before_glyphs = specials;
    file.glyphs = {PkGlyph(7, glyph_a)};
    ASSERT_EQ(load(test::build_pk(file)), std::nullopt);
    EXPECT_EQ(unpacked(7), glyph_a);
    // Only characters count towards the limit: 7 + 1.
    EXPECT_EQ(font->char_limit, 8);
}

// The four-byte special length is signed; a negative one skips nothing, as
// for the specials of a DVI file, and the file goes on after it.
TEST_F(PkFontTest, NegativeFourByteSpecialLengthSkipsNothing) {
    PkFile file;
    // The lengths are -16 and -2147483648, the latter having no positive counterpart in 32 bits.
    // If either were read as unsigned, the loader would run past the end of the file.
    file.before_glyphs = std::string("\xF3\xFF\xFF\xFF\xF0", 5) + std::string("\xF3\x80\x00\x00\x00", 5);
    file.glyphs = {PkGlyph(65, {"##", "##"})};
    test::CapturedDiag diag_text;
    ASSERT_EQ(load(test::build_pk(file)), std::nullopt) << diag_text.text();
    EXPECT_NE(font->chars[65].packed, nullptr);
    EXPECT_EQ(font->char_limit, 66);
}

TEST_F(PkFontTest, DamagedFilesAreReportedWithTheFileName) {
    PkFile good;
    good.glyphs = {PkGlyph(65, glyph_a)};
    const std::string bytes = test::build_pk(good);
    // Takes the string by value, so the good file stays intact for the other cases.
    auto with = [](std::string b, size_t at, char v) {
        b[at] = v;
        return b;
    };
    auto long_code = [&](int64_t code) {
        PkFile f;
        f.glyphs = {glyph(65, glyph_a, [&](PkGlyph& g) {
            g.form = PkForm::long_form;
            g.long_code = code;
        })};
        return test::build_pk(f);
    };
    // With an empty raster the packet holds little more than its dimensions, so taking even one
    // byte off the declared length makes it too small, while a large positive adjustment promises
    // bytes the file lacks.
    auto adjusted = [&](PkForm form, int adjust) {
        PkFile f;
        f.glyphs = {glyph(65, {"#"}, [&](PkGlyph& g) {
            g.form = form;
            g.raster = std::string();
            g.length_adjust = adjust;
        })};
        return test::build_pk(f);
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    PkFile no_post = good;
    no_post.post = false;
    // Where the first packet starts: the command, the identification and the comment length take 3
    // bytes, then come the comment and four fields of 4 bytes each.
    const size_t glyph_at = 3 + good.comment.size() + 16;
    // Packets of dimensions only (no raster): extended short and long form.
    const std::string pre = bytes.substr(0, glyph_at);
    // Nine bytes of flag, length 13, code 65, width and escapement, then 0xFFFF for both width and
    // height and zero offsets. The 13 counts from the width field on: 3 + 2 + 8.
    const std::string huge_short = pre + std::string("\x04\x00\x0d\x41\x08\x00\x00\x00\x0b", 9) +
                                   std::string("\xff\xff\xff\xff\x00\x00\x00\x00", 8) + "\xF5";
    auto long_packet = [&](uint32_t w, uint32_t h) {
        std::string p = "\x07";
        auto be32 = [&p](uint32_t v) {
            // Most significant byte first, as PK files store numbers; the cast keeps the low 8
            // bits of each shifted value.
            for (int i = 3; i >= 0; --i) p += static_cast<char>(v >> (8 * i));
        };
        // 28 is the packet length: the seven four-byte fields that follow the code.
        be32(28);  // code, tfm, dx, dy, w, h, hoff, voff
        be32(65);
        be32(1 << 19);
        be32(11 << 16);
        be32(0);
        be32(w);
        be32(h);
        be32(0);
        be32(0);
        return pre + p + "\xF5";
    };
    // The size cases sit just beyond the limit: 4096 x 4096 is accepted in a later test, so one
    // column more must fail. 65537 would become 1 if cut to 16 bits, so the check has to see the
    // full values. The special of negative length skips nothing, and the file then ends where the
    // next command should be.
    const Case cases[] = {
        {"not a PK file", with(bytes, 0, 'X'), "expected pre"},
        {"wrong identification", with(bytes, 1, 90), "wrong id byte"},
        {"command 247 in the body", bytes.substr(0, glyph_at) + "\xF7", "unexpected command"},
        {"command 255 in the body", bytes.substr(0, glyph_at) + "\xFF", "unexpected command"},
        {"long-form code 256", long_code(256), "character code out of range"},
        {"long-form code -1", long_code(-1), "character code out of range"},
        {"short packet without dimensions", adjusted(PkForm::short_form, -1), "packet length too small"},
        {"extended packet without dimensions", adjusted(PkForm::extended_short, -1), "packet length too small"},
        {"long packet without dimensions", adjusted(PkForm::long_form, -1), "packet length too small"},
        {"negative long packet length", adjusted(PkForm::long_form, -100), "packet length too small"},
        {"empty file", std::string(), "unexpected eof"},
        {"cut in the preamble", bytes.substr(0, 10), "unexpected eof"},
        {"cut in the comment", bytes.substr(0, 5), "unexpected eof"},
        {"cut in a packet", bytes.substr(0, glyph_at + 8), "unexpected eof"},
        {"no post", test::build_pk(no_post), "unexpected eof"},
        {"packet longer than the file", adjusted(PkForm::long_form, 1 << 30), "unexpected eof"},
        {"special longer than the file", bytes.substr(0, glyph_at) + "\xF3\x7F\xFF\xFF\xFF", "unexpected eof"},
        {"negative special length", bytes.substr(0, glyph_at) + "\xF3\xFF\xFF\xFF\xF0", "unexpected eof"},
        // Unpacking would need the whole raster at once: refused when loaded.
        {"65535 x 65535 pixels", huge_short, "character too large"},
        {"4097 x 4096 pixels", long_packet(4097, 4096), "character too large"},
        {"65536 x 65537 pixels, 1 x 1 in 16 bits", long_packet(65537, 65537), "character too large"},
    };
    for (const Case& c : cases) {
        // Without this, `serve` would go on returning the first case's bytes, since files add up
        // within a test.
        SetUp();
        test::CapturedDiag diag_text;
        EXPECT_EQ(load(c.bytes), 1) << c.what;
        std::string expected = "! Bad PK file cmr10.300pk: " + std::string(c.message);
        EXPECT_NE(diag_text.text().find(expected), std::string::npos) << c.what << ": " << diag_text.text();
    }
}

TEST_F(PkFontTest, WarnsAboutDesignSizeAndChecksum) {
    PkFile file;
    // 12pt in units of 2^20 to the point, against the font's 10pt in units of 2^16; both warnings
    // must come without ending the run.
    file.design_size = 12 << 20;
    file.checksum = 1234;
    font->checksum = 4321;
    test::CapturedDiag diag_text;
    ASSERT_EQ(load(test::build_pk(file)), std::nullopt);
    EXPECT_NE(diag_text.text().find("Design size mismatch in font cmr10.300pk"), std::string::npos);
    EXPECT_NE(diag_text.text().find("Checksum mismatch in font cmr10.300pk"), std::string::npos);

    // Clears the file provided above and makes a new descriptor without the checksum 4321, so the
    // second load really reads the changed file.
    SetUp();
    // Divided by 16 this is 10 << 16, exactly the descriptor's design size.
    file.design_size = 10 << 20;
    file.checksum = 0;  // no checksum in the file: nothing to compare
    test::CapturedDiag quiet;
    ASSERT_EQ(load(test::build_pk(file)), std::nullopt);
    EXPECT_EQ(quiet.text(), "");
}

TEST_F(PkFontTest, ZeroEscapementsWithRealWidthsAreReplacedAndExplainedOnce) {
    PkFile file;
    // Glyph 1 has a real width and gets a replacement escapement. Glyph 2 has no width either, so
    // its 0 is legitimate and it is left out of the count in the message.
    file.glyphs = {glyph(1, {"#"}, [](PkGlyph& g) { g.escapement = 0; }),
                   glyph(2, {"#"}, [](PkGlyph& g) {
                       g.tfm_width = 0;
                       g.escapement = 0;
                   })};
    test::CapturedDiag first;
    ASSERT_EQ(load(test::build_pk(file)), std::nullopt);
    // Half of 10pt at 300 dpi is 20.75 pixels.
    EXPECT_EQ(font->chars[1].pixel_width, 21);
    EXPECT_EQ(font->chars[2].pixel_width, 0);
    std::string text = first.text();
    EXPECT_NE(text.find("Font cmr10 at 300 dpi has most likely been made improperly;"), std::string::npos);
    EXPECT_NE(text.find("1 characters have 0 escapements but non-trivial TFM widths."), std::string::npos);
    EXPECT_NE(text.find("preloaded ."), std::string::npos);

    // A second font in the same run: the descriptor is replaced by hand rather than through
    // `SetUp`, so the explanation given for the first font still counts as given. The line naming
    // the font must come again, the explanation must not.
    font = std::make_unique<FontDescriptor>();
    font->name = "line10";
    font->dpi = 300;
    font->scaled_size = font->design_size = 10 << 16;
    test::CapturedDiag second;
    ASSERT_EQ(load(test::build_pk(file)), std::nullopt);
    EXPECT_NE(second.text().find("Font line10 at 300 dpi has most likely"), std::string::npos);
    EXPECT_EQ(second.text().find("characters have 0 escapements"), std::string::npos);
}

TEST_F(PkFontTest, ConservingMemoryKeepsOnlyTheCharactersThePagesUse) {
    PkFile file;
    file.glyphs = {PkGlyph(65, glyph_a), glyph(66, glyph_a, [](PkGlyph& g) { g.escapement = 9; }),
                   PkGlyph(67, glyph_a)};
    settings.conserve_memory = true;
    font->kind = FK_DEFERRED;
    // Marks 66 as the one character the pages use; 65 and 67 are in the file but unmarked, so
    // their rasters are to be dropped.
    font->chars[66].flags = CF_AVAILABLE | CF_PAGE;  // only the available bit survives
    font->chars[66].tfm_width = 99;
    ASSERT_EQ(load(test::build_pk(file)), std::nullopt);
    EXPECT_EQ(font->chars[65].packed, nullptr);
    EXPECT_EQ(font->chars[67].packed, nullptr);
    ASSERT_NE(font->chars[66].packed, nullptr);
    EXPECT_EQ(font->chars[66].flags, CF_AVAILABLE);
    EXPECT_EQ(unpacked(66), glyph_a);
    EXPECT_EQ(font->chars[65].tfm_width, (10 << 16) / 2);  // widths are kept for every character
    EXPECT_EQ(font->chars[66].pixel_width, 9);
    // Follows the highest character kept, 66, not the highest in the file.
    EXPECT_EQ(font->char_limit, 67);
}

TEST_F(PkFontTest, ConservingMemoryDropsMarkedCharactersTheFileLacks) {
    PkFile file;
    file.glyphs = {PkGlyph(65, glyph_a)};
    settings.conserve_memory = true;
    font->kind = FK_DEFERRED;
    font->chars[65].flags = CF_AVAILABLE;
    font->chars[66].flags = CF_AVAILABLE;  // used by a page, not in the file
    ASSERT_EQ(load(test::build_pk(file)), std::nullopt);
    EXPECT_EQ(font->chars[65].flags, CF_AVAILABLE);
    // A mark without a raster behind it must not survive the load, or the character would still
    // count as available.
    EXPECT_EQ(font->chars[66].flags, 0);
}

TEST_F(PkFontTest, CharacterOfTheLargestSizeIsLoaded) {
    // 4096 x 4096 pixels in the extended short form, dimensions only.
    PkFile empty;
    // Leaves the file open after the preamble so that a packet can be appended by hand; the 0xF5
    // at its end is the closing command.
    empty.post = false;
    std::string bytes = test::build_pk(empty);
    bytes += std::string("\x04\x00\x0d\x41\x08\x00\x00\x00\x0b\x10\x00\x10\x00\x00\x00\x00\x00\xF5", 18);
    // 4096 x 4096 is the largest size accepted. The packet has no raster at all, yet it loads,
    // because loading stores the packet without unpacking it.
    ASSERT_EQ(load(bytes), std::nullopt);
    ASSERT_NE(font->chars[65].packed, nullptr);
}

TEST_F(PkFontTest, FontWithoutRastersHasCharLimitOne) {
    ASSERT_EQ(load(test::build_pk(PkFile{})), std::nullopt);
    // The limit is 1, not 0, even when the file holds no characters.
    EXPECT_EQ(font->char_limit, 1);
}

TEST_F(PkFontTest, DebugLineNamesTheFileAndSize) {
    debug_flags = D_FONTS;
    test::CapturedDiag diag_text;
    ASSERT_EQ(load(test::build_pk(PkFile{})), std::nullopt);
    debug_flags = 0;
    EXPECT_NE(diag_text.text().find("Loading pk font cmr10.300pk at 10.0pt\n"), std::string::npos);
}

// ---- The search order ----

TEST_F(PkFontTest, NeighbouringResolutionIsTakenAsTheWantedOne) {
    // Only 330 exists. A difference of one dot is put down to rounding, so the font counts as
    // loaded at 329, with no warning. The log shows the order: the library at the exact size, one
    // above and one below, then the search path in the same order until it succeeds.
    font->dpi = 329;
    provide(test::build_pk(PkFile{}), 330);
    test::CapturedDiag diag_text;
    ASSERT_TRUE(find_pk(font.get()));
    EXPECT_EQ(font->loaded_dpi, 329);
    EXPECT_EQ(diag_text.text(), "");
    EXPECT_EQ(FakeSources::log, (std::vector<std::string>{
                                    "library cmr10 329", "library cmr10 330", "library cmr10 328",
                                    "search pkdir cmr10.329pk rb", "search pkdir cmr10.330pk rb"}));
}

TEST_F(PkFontTest, SixHundredDpiTriesTwoNeighboursEachWay) {
    font->dpi = 600;
    settings.last_resort_sizes.clear();
    test::CapturedDiag diag_text;
    ASSERT_FALSE(find_pk(font.get()));
    EXPECT_EQ(FakeSources::log, (std::vector<std::string>{
                                    "library cmr10 600", "library cmr10 601", "library cmr10 599",
                                    "library cmr10 602", "library cmr10 598", "search pkdir cmr10.600pk rb",
                                    "search pkdir cmr10.601pk rb", "search pkdir cmr10.599pk rb",
                                    "search pkdir cmr10.602pk rb", "search pkdir cmr10.598pk rb",
                                    "generate cmr10 600 300", "search pkdir cmr10.600pk rb"}));
    // The search only tells why it found nothing; the loader warns.
    EXPECT_EQ(diag_text.text(), "");
    EXPECT_STREQ(pk_missing_reason(), "no PK file");
}

TEST_F(PkFontTest, LibraryComesFirstAndStaysOpen) {
    // A neighbouring size in the library wins over the exact size on the search path, since all
    // library attempts come first.
    provide(test::build_pk(PkFile{}), 301, "library");
    provide(test::build_pk(PkFile{}), 300);
    ASSERT_EQ(test::run_status([&] { load_pk(font.get()); }), std::nullopt);
    // No "close" entry follows: a stream that belongs to a library is left open after loading.
    EXPECT_EQ(FakeSources::log, (std::vector<std::string>{"library cmr10 300", "library cmr10 301"}));
    EXPECT_FALSE(pk_in_library);
}

TEST_F(PkFontTest, GenerationIsTriedOnceAndCanBeSwitchedOff) {
    provide(test::build_pk(PkFile{}), 300);
    // Matches neither "library" nor "search", so the file stays hidden and every attempt fails.
    FakeSources::files.back().kind = "none yet";
    settings.no_font_generation = true;
    settings.last_resort_sizes.clear();
    test::CapturedDiag diag_text;
    EXPECT_FALSE(find_pk(font.get()));
    ASSERT_GE(FakeSources::log.size(), 1u);
    // With `no_font_generation` set, the generation step is the last entry: the repeated search
    // that follows it in the 600 dpi test is left out.
    EXPECT_EQ(FakeSources::log.back(), "generate cmr10 300 300");
}

TEST_F(PkFontTest, LastResortSizesGoDownwardThenUpward) {
    font->dpi = 329;
    settings.last_resort_sizes = {300, 600, 32000};
    provide(test::build_pk(PkFile{}), 600);
    test::CapturedDiag diag_text;
    ASSERT_TRUE(find_pk(font.get()));
    EXPECT_EQ(font->loaded_dpi, 600);
    // The last four attempts: each fallback size is tried in the library and then on the path,
    // without neighbours. Sizes below 329 come first, so 300 precedes 600.
    std::vector<std::string> tail(FakeSources::log.end() - 4, FakeSources::log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"library cmr10 300", "search pkdir cmr10.300pk rb",
                                              "library cmr10 600", "search pkdir cmr10.600pk rb"}));
    EXPECT_NE(diag_text.text().find("Font cmr10 at 329 dpi not found; scaling 600 instead."), std::string::npos);
    EXPECT_NE(diag_text.text().find("Such scaling will generate extremely poor output."), std::string::npos);
}

TEST_F(PkFontTest, ScalingWarningNamesTheSizeUsedAndTheGeneralOneComesOnce) {
    font->dpi = 329;
    settings.last_resort_sizes = {300, 600, 32000};
    provide(test::build_pk(PkFile{}), 300);
    provide(test::build_pk(PkFile{}), 600);
    test::CapturedDiag diag_text;
    ASSERT_TRUE(find_pk(font.get()));
    EXPECT_EQ(font->loaded_dpi, 300);
    EXPECT_EQ(font->widths_rescaled, 0);
    // The second search in the same run falls back again, but the general remark about poor output
    // must not be repeated.
    ASSERT_TRUE(find_pk(font.get()));
    std::string text = diag_text.text();
    EXPECT_NE(text.find("Font cmr10 at 329 dpi not found; scaling 300 instead."), std::string::npos);
    size_t general = text.find("Such scaling");
    ASSERT_NE(general, std::string::npos);
    EXPECT_EQ(text.find("Such scaling", general + 1), std::string::npos);
}

TEST_F(PkFontTest, FontWithAnAreaIsLookedForOnlyThere) {
    // An area replaces both the library and `pkdir`: neighbours and last resort sizes are looked
    // for in that directory alone, and nothing is generated.
    font->area = "myfonts/";
    settings.last_resort_sizes = {600, 32000};
    test::CapturedDiag diag_text;
    EXPECT_FALSE(find_pk(font.get()));
    EXPECT_EQ(FakeSources::log, (std::vector<std::string>{
                                    "search myfonts/ cmr10.300pk rb", "search myfonts/ cmr10.301pk rb",
                                    "search myfonts/ cmr10.299pk rb", "search myfonts/ cmr10.600pk rb"}));
}

TEST_F(PkFontTest, LastResortSizesAreSkippedForHugeFonts) {
    // At this resolution the fallback list must be passed over entirely, although it holds a size
    // below the wanted one.
    font->dpi = 30000;
    settings.last_resort_sizes = {300, 32000};
    test::CapturedDiag diag_text;
    EXPECT_FALSE(find_pk(font.get()));
    for (const std::string& line : FakeSources::log) {
        EXPECT_NE(line, "search pkdir cmr10.300pk rb");
        EXPECT_NE(line, "library cmr10 300");
    }
}

TEST_F(PkFontTest, LastResortSizesAreSkippedForAFontOfNoDots) {
    font->dpi = 0;
    settings.last_resort_sizes = {300, 32000};
    test::CapturedDiag diag_text;
    EXPECT_FALSE(find_pk(font.get()));
    for (const std::string& line : FakeSources::log) EXPECT_NE(line, "search pkdir cmr10.300pk rb");
    EXPECT_STREQ(pk_missing_reason(), "no PK file") << diag_text.text();
}

// One warning per missing font says what is missing and why; without its
// own metrics the font takes cmr10's widths, with no checksum or design
// size warning for the stand-in.
TEST_F(PkFontTest, MissingFontKeepsItsTfmWidthsAndIsABitmapFont) {
    settings.last_resort_sizes.clear();
    test::TempDir dir;
    test::TfmSpec spec;
    spec.checksum = 0x12345678;
    spec.chars = {{5, test::fix_one / 2}};
    test::write_file(dir.file("cmr10.tfm"), test::build_tfm(spec));
    std::string tfm_dir = dir.path() + "/";
    paths.tfm.dirs = {tfm_dir.c_str()};
    struct Case {
        const char* name;
        const char* area;
        int32_t design_size;
        uint32_t checksum;
        const char* message;
    };
    const Case cases[] = {
        {"cmr10", "", 10 << 16, 0x12345678,
         "quorv: font cmr10 at 300 dpi not found (no PK file); its characters are left blank\n"},
        {"cmbx12", "", 12 << 16, 0x11111111,
         "quorv: font cmbx12 at 300 dpi not found (no PK file, no TFM file); its characters are left blank, "
         "with the widths of cmr10\n"},
        {"mine", "fonts/", 10 << 16, 0x11111111,
         "quorv: font mine at 300 dpi not found (no PK file in fonts/, no TFM file); its characters are left "
         "blank, with the widths of cmr10\n"},
    };
    std::vector<std::unique_ptr<FontDescriptor>> loaded;  // the summary names them at the end
    for (const Case& c : cases) {
        loaded.push_back(std::make_unique<FontDescriptor>());
        FontDescriptor* font = loaded.back().get();
        font->name = c.name;
        font->area = c.area;
        font->dpi = 300;
        font->checksum = c.checksum;
        font->scaled_size = font->design_size = c.design_size;
        font->chars[5].packed = reinterpret_cast<uint8_t*>(1);  // stale: cleared by the loader
        test::CapturedDiag diag_text;
        ASSERT_EQ(test::run_status([&] { load_pk(font); }), std::nullopt) << diag_text.text();
        EXPECT_EQ(font->kind, FK_BITMAP);
        EXPECT_EQ(font->chars[5].packed, nullptr);
        EXPECT_EQ(font->chars[5].tfm_width, font->scaled_size / 2);
        EXPECT_EQ(diag_text.text(), c.message);
        // Metrics asked for again (the EPSF box) bring no second warning.
        diag_text.text();
        const TfmMetrics& again = open_tfm(font);
        EXPECT_EQ(again.checksum(), 0x12345678u);
        EXPECT_EQ(diag_text.text(), c.message);
    }
    paths.tfm.dirs.clear();
    EXPECT_EQ(missing_fonts_summary(),
              "3 fonts were missing, 0 characters left blank: cmr10 at 300 dpi, cmbx12 at 300 dpi, mine at 300 dpi");
}

// ---- Raster memory ----

TEST_F(PkFontTest, SmallBlocksShareChunksAndLargeOnesStandAlone) {
    uint8_t* a = raster_block(100);
    uint8_t* b = raster_block(100);
    EXPECT_FALSE(raster_block_is_own(a));
    EXPECT_GT(b, a);
    // Two blocks in a row come from the same chunk, 100 bytes apart plus a little room for
    // bookkeeping and alignment.
    EXPECT_LT(b - a, 120);
    EXPECT_EQ(raster_block_length(b), 100);
    long before = raster_pool.free_count;
    uint8_t* big = raster_block(5000);  // fits: taken from the chunk
    EXPECT_FALSE(raster_block_is_own(big));
    EXPECT_LT(raster_pool.free_count, before);
    uint8_t* huge = raster_block(9000);  // never starts a chunk
    EXPECT_TRUE(raster_block_is_own(huge));
    // The limit falls sharply here: 241 bytes get a block of their own, whereas 5000 could share a
    // chunk before.
    settings.compress = true;  // with compression everything above 240 stands alone
    EXPECT_TRUE(raster_block_is_own(raster_block(241)));
    EXPECT_FALSE(raster_block_is_own(raster_block(240)));
}

TEST_F(PkFontTest, SectionStartAlignsTheFreePart) {
    raster_block(3);
    bool odd = raster_pool.free_count & 1;
    uint8_t* before = raster_pool.free_part;
    align_raster_pool();
    EXPECT_EQ(raster_pool.free_count % 2, 0);
    // An odd number of free bytes costs one byte, which moves the start forward by 1; an even
    // number costs nothing.
    EXPECT_EQ(raster_pool.free_part - before, odd ? 1 : 0);
    uint8_t* next = raster_block(10);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(next) % 2, 0u);
}

TEST_F(PkFontTest, MemoryDebugLineForANewChunk) {
    debug_flags = D_MEM;
    test::CapturedDiag diag_text;
    raster_block(50);
    debug_flags = 0;
    // "0 left" holds because the fixture starts with an empty pool, so the very first block needs
    // a new chunk.
    EXPECT_NE(diag_text.text().find("Allocating new raster memory (50 req, 0 left)\n"), std::string::npos);
}

}  // namespace
}  // namespace quorv
