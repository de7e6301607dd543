/*
 * Builds virtual font files in memory, writes them to a temporary directory and checks what
 * load_virtual_font() makes of them: character packets, local fonts, warnings and fatal messages.
 * The usual path is define(), which puts a font at the head of the global list, then load(), which
 * writes the file under that font's name and runs the loader, then checks on the descriptor and on
 * messages(). Loops over damaged or varied files call SetUp() for each one, because the font list,
 * the raster pool and the captured text would otherwise carry over.
 */
#include "fonts/virtual_font.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "config/search_paths.hpp"
#include "driver/run.hpp"
#include "dvi/dvi_state.hpp"
#include "fonts/font_definitions.hpp"
#include "fonts/pk_font.hpp"
#include "fonts/tfm.hpp"
#include "support/capture.hpp"
#include "support/dvi_builder.hpp"
#include "support/vf_builder.hpp"

namespace quorv {
namespace {

using test::DviBuilder;
using test::VfChar;
using test::VfFile;
using test::VfFontDef;

constexpr int32_t ten_points = 10 << 16;  // DVI units are scaled points here
// The number 1.0 in the file's fixed-point format with 20 fraction bits. Widths and local font
// sizes are fractions of the virtual font's size: fix_one / 2 at ten points is 327680 DVI units.
constexpr int32_t fix_one = 1 << 20;

// Keeps the temporary directory for the whole test while SetUp() may run many times, so a later
// load() of the same font name overwrites the earlier file.
class VirtualFontLoad : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        // Replaces an existing capture: emplace() destroys the old one before it builds the new
        // one, so captures do not nest and messages() starts out empty.
        diag_text.emplace();
        // Turns the file's fixed-point sizes into DVI units: 1.0 is 2^20 there and one point is
        // 2^16 here, hence a sixteenth. A design size of 10 * fix_one becomes 655360, the same as
        // ten_points.
        dvi_state.fix_factor = 1.0 / 16;
        dvi_state.size_tolerance = 66;
        // Pixels per DVI unit at 300 dpi, with 72.27 points to the inch and 65536 units to the
        // point.
        dvi_state.pixel_factor = 300.0 / 72.27 / 65536;
        // The search path is this one directory, so a font is found only if the test wrote its
        // file.
        paths.vf.dirs = {pool_string((dir.path() + "/").c_str())};
    }
    void TearDown() override { diag_text.reset(); }

    // A font as a DVI definition leaves it, first in the font list.
    FontDescriptor* define(const char* name, int32_t scaled = ten_points, uint32_t checksum = 0,
                           int32_t design = ten_points) {
        FontDescriptor* f = new_font(checksum, scaled, design, pool_string(name), "");
        // Pushed in front, the order that the check on the head of the list in the first test
        // builds on.
        f->next = fonts.font_list;
        fonts.font_list = f;
        return f;
    }

    // Writes NAME.vf and loads font NAME from it; the run's end status, or
    // none when the load returned (its result in `loaded`).
    std::optional<int> load(FontDescriptor* f, const std::string& bytes) {
        test::write_file(dir.file(std::string(f->name) + ".vf"), bytes);
        // When the run ends inside the loader the assignment does not happen and the flag keeps
        // its older value. Look at it only after a load that returned without a status.
        return test::run_status([&] { loaded = load_virtual_font(f); });
    }
    std::optional<int> load(const std::string& bytes) { return load(define("tv"), bytes); }

    std::string messages() { return diag_text->text(); }

    test::TempDir dir;
    std::optional<test::CapturedDiag> diag_text;
    bool loaded = false;
};

// Returns the packet together with its length prefix. The first two bytes hold the length of the
// commands, high byte first and without counting themselves: FF FD stands for 65533. The character
// must have a packet, since the pointer is read without a test for null.
std::vector<uint8_t> stored(const CharDescriptor& ch) {
    const uint8_t* p = ch.packed;
    size_t n = static_cast<size_t>(p[0] << 8 | p[1]);
    return std::vector<uint8_t>(p, p + 2 + n);
}

// A small well-formed file with one local font and two characters. The tests change one detail at
// a time, so that a message can be traced to that detail.
VfFile sample_vf() {
    VfFile vf;
    vf.fonts = {{0, "base"}};
    vf.chars = {{'a', test::packet(DviBuilder().set_char('A').right(1000).set_char('B'))},
                {'b', test::packet(DviBuilder().set_rule(100, 200))}};
    return vf;
}

TEST_F(VirtualFontLoad, PacketsAndLocalFontsAreReadInFileOrder) {
    VfFile vf;
    // The fields are number, name, size, design size, checksum and area. Two entries share a name
    // but differ in size, and the number 300 does not fit in one byte.
    vf.fonts = {{5, "base"}, {7, "base", 2 * fix_one}, {300, "other", fix_one / 2, 5 * fix_one, 0x1234, "dir/"}};
    std::vector<uint8_t> commands = test::packet(DviBuilder().set_char('A').right(1000).set_char('B'));
    vf.chars = {{'a', commands},
                {200, commands, 3 * fix_one / 4, true},
                {'z', {}, 0}};
    FontDescriptor* tv = define("tv");
    EXPECT_EQ(load(tv, test::build_vf(vf)), std::nullopt) << messages();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(tv->kind, FK_VIRTUAL);
    EXPECT_EQ(messages(), "");

    // Local fonts keep the file's order; sizes are relative to the virtual font.
    std::vector<int32_t> numbers;
    for (FontReference* r = tv->local_fonts; r != nullptr; r = r->next) numbers.push_back(r->number);
    EXPECT_EQ(numbers, (std::vector<int32_t>{5, 7, 300}));
    FontDescriptor* base = tv->local_fonts->font;
    FontDescriptor* big = tv->local_fonts->next->font;
    FontDescriptor* other = tv->local_fonts->next->next->font;
    EXPECT_STREQ(base->name, "base");
    EXPECT_EQ(base->scaled_size, ten_points);
    // The name alone does not identify a font: twice the size must give a descriptor of its own.
    EXPECT_NE(big, base);
    EXPECT_EQ(big->scaled_size, 2 * ten_points);
    EXPECT_STREQ(other->name, "other");
    EXPECT_STREQ(other->area, "dir/");
    EXPECT_EQ(other->scaled_size, ten_points / 2);
    EXPECT_EQ(other->design_size, 5 * 65536);
    EXPECT_EQ(other->checksum, 0x1234u);
    EXPECT_EQ(base->kind, FK_NONE);  // settled when a packet first uses it
    // New fonts go to the front of the global list, so the one defined last is its head, although
    // the local list keeps the order of the file.
    EXPECT_EQ(fonts.font_list, other);

    // Short and long forms store the same packet behind its length.
    std::vector<uint8_t> expected = {0, static_cast<uint8_t>(commands.size())};
    expected.insert(expected.end(), commands.begin(), commands.end());
    EXPECT_EQ(stored(tv->chars['a']), expected);
    EXPECT_EQ(stored(tv->chars[200]), expected);
    // An empty packet is still stored, as a bare length of zero. Its pointer is therefore not
    // null, which is what tells this character apart from the undefined codes checked below.
    EXPECT_EQ(stored(tv->chars['z']), (std::vector<uint8_t>{0, 0}));
    // Half of 10pt is 327680 units, 20.75 pixels at 300 dpi: 21.
    EXPECT_EQ(tv->chars['a'].tfm_width, ten_points / 2);
    EXPECT_EQ(tv->chars['a'].pixel_width, 21);
    EXPECT_EQ(tv->chars[200].tfm_width, 3 * ten_points / 4);
    EXPECT_EQ(tv->chars[200].pixel_width, 31);  // 31.13
    for (int c : {int{'a'}, 200, int{'z'}}) EXPECT_EQ(tv->chars[c].flags, CF_AVAILABLE) << c;
    EXPECT_EQ(tv->chars['z'].tfm_width, 0);
    // Codes next to the defined ones and at both ends of the table, to catch a packet stored under
    // the wrong index.
    for (int c : {0, int{'b'}, 199, 255}) {
        EXPECT_EQ(tv->chars[c].packed, nullptr) << c;
        EXPECT_EQ(tv->chars[c].flags, 0) << c;
        EXPECT_EQ(tv->chars[c].tfm_width, 0) << c;
    }
}

TEST_F(VirtualFontLoad, NoFileLeavesTheFontAsItWas) {
    FontDescriptor* f = define("novf");
    // A marker: the loader must not clear the character table before it knows that there is a file
    // to read.
    f->chars['a'].flags = CF_AVAILABLE;
    // Calls the loader directly, since the load() helper would create the file whose absence is
    // being tested.
    EXPECT_EQ(test::run_status([&] { loaded = load_virtual_font(f); }), std::nullopt);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(f->kind, FK_NONE);
    EXPECT_EQ(f->chars['a'].flags, CF_AVAILABLE);
    EXPECT_EQ(messages(), "");
}

TEST_F(VirtualFontLoad, FontsUsedByTwoVirtualFontsAreShared) {
    FontDescriptor* dvi_font = define("base", ten_points, 7);
    VfFile first = sample_vf();
    first.fonts = {{0, "base", fix_one, 10 * fix_one, 11}};
    VfFile second = sample_vf();
    // The second size is 16 steps of 2^-20 above 1.0. Times 655360 that makes 10 DVI units, so
    // this entry scales to 655370 instead of 655360.
    second.fonts = {{3, "base", fix_one, 10 * fix_one, 12}, {4, "base", fix_one + 16}};
    FontDescriptor* a = define("tva");
    FontDescriptor* b = define("tvb");
    ASSERT_EQ(load(a, test::build_vf(first)), std::nullopt) << messages();
    ASSERT_EQ(load(b, test::build_vf(second)), std::nullopt) << messages();
    EXPECT_EQ(a->local_fonts->font, dvi_font);
    EXPECT_EQ(b->local_fonts->font, dvi_font);
    // The checksum went from 7 through 11 to 12 as each definition was met. A different checksum
    // does not lead to a separate font; name and size agree, so the descriptor is shared and
    // updated.
    EXPECT_EQ(dvi_font->checksum, 12u);  // the later definition's
    // Ten DVI units larger is another scaled size: another font.
    EXPECT_NE(b->local_fonts->next->font, dvi_font);
}

// A checksum of zero means unknown and agrees with anything. The design size may be off by two DVI
// units in either direction before a warning appears, and the font is loaded as virtual in every
// case.
TEST_F(VirtualFontLoad, ChecksumAndDesignSizeDifferencesAreWarnings) {
    struct Case {
        const char* what;
        uint32_t font_checksum, vf_checksum;
        int32_t design_offset;  // fix-word units: 16 are one DVI unit here
        std::string expected;
    } cases[] = {
        {"agreeing", 5, 5, 0, ""},
        {"checksum unknown to the font", 0, 5, 0, ""},
        {"checksum unknown to the file", 5, 0, 0, ""},
        {"checksums differ", 5, 6, 0, "Checksum mismatch in font tv.vf\n"},
        {"design size 2 units off", 0, 0, 2 * 16, ""},
        {"design size 2 units under", 0, 0, -2 * 16, ""},
        {"design size 3 units off", 0, 0, 3 * 16, "Design size mismatch in font tv.vf\n"},
        {"design size 3 units under", 0, 0, -3 * 16, "Design size mismatch in font tv.vf\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        VfFile vf = sample_vf();
        vf.checksum = c.vf_checksum;
        vf.design_size = 10 * fix_one + c.design_offset;
        FontDescriptor* f = define("tv", ten_points, c.font_checksum);
        EXPECT_EQ(load(f, test::build_vf(vf)), std::nullopt) << c.what;
        EXPECT_EQ(f->kind, FK_VIRTUAL) << c.what;
        std::string text = messages();
        // Compared as the entire text, so a warning has to be the one message printed and an
        // agreeing file must print nothing.
        std::string expected = c.expected.empty() ? "" : std::string(program_name) + ": " + c.expected;
        EXPECT_EQ(text, expected) << c.what;
    }
}

TEST_F(VirtualFontLoad, PacketLengthLimits) {
    // The longest packet allowed: 65533 command bytes and the two length bytes make a block of
    // 65535, the largest number that 16 bits can hold.
    std::vector<uint8_t> nops(65533, 138);
    VfFile longest = sample_vf();
    longest.chars = {{'l', nops}};
    FontDescriptor* f = define("tv");
    ASSERT_EQ(load(f, test::build_vf(longest)), std::nullopt) << messages();
    ASSERT_NE(f->chars['l'].packed, nullptr);
    EXPECT_EQ(f->chars['l'].packed[0], 0xFF);
    EXPECT_EQ(f->chars['l'].packed[1], 0xFD);
    EXPECT_EQ(f->chars['l'].packed[2 + 65532], 138);
    EXPECT_EQ(raster_block_length(f->chars['l'].packed), 65535);

    // The last two fields of a character replace the length and the code written to the file, so
    // these can contradict the packet itself. The code 0x80000041 must be refused as a whole: cut
    // down to its low byte it would pass for 'A', and as a signed number it would slip under a
    // mere upper limit.
    struct Case {
        const char* what;
        VfChar ch;
        const char* message;
    } cases[] = {
        {"one byte too long", {'l', std::vector<uint8_t>(65534, 138)}, "packet too long"},
        {"length far too long", {'l', {}, 0, true, INT32_MAX}, "packet too long"},
        {"negative length", {'l', {}, 0, true, -1}, "negative length packet"},
        {"code above 255", {'l', {}, 0, true, std::nullopt, 256}, "character code out of range"},
        {"code with the top bit set", {'l', {}, 0, true, std::nullopt, 0x80000041u}, "character code out of range"},
        {"length beyond the file", {'l', {}, 0, true, 60000}, "unexpected eof"},
        {"short length beyond the file", {'l', {}, 0, false, 241}, "unexpected eof"},
    };
    for (const Case& c : cases) {
        SetUp();
        VfFile vf = sample_vf();
        vf.chars.push_back(c.ch);
        // With no postamble the damaged packet is the last thing in the file, so a stated length
        // beyond its bytes runs into the end of the file.
        vf.post = false;
        EXPECT_EQ(load(test::build_vf(vf)), 1) << c.what;
        EXPECT_NE(messages().find("! Bad VF file tv.vf: " + std::string(c.message)), std::string::npos)
            << c.what << ": " << messages();
    }
}

TEST_F(VirtualFontLoad, DamagedFilesEndTheRunWithTheirMessage) {
    const std::string good = test::build_vf(sample_vf());
    VfFile wrong_id = sample_vf();
    wrong_id.id = 89;
    VfFile command_in_preamble = sample_vf();
    command_in_preamble.after_fonts = "\xF9";
    VfFile post_after_fonts = sample_vf();
    // With no characters the postamble directly follows the font definitions, where the loader
    // still expects a definition or a first packet.
    post_after_fonts.chars.clear();
    VfFile missing_post = sample_vf();
    missing_post.after_chars = "\xF7";
    VfFile bad_def = sample_vf();
    bad_def.fonts = {{0, std::string(200, 'n')}};
    // Two of the files end inside a string: cutting at 60 bytes stops before the 200-byte font
    // name is complete, and the comment claims 255 bytes (FF) where three follow.
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"not a VF file", "\x01\xCA", "expected pre"},
        {"a PK file", "\xF7\x59", "wrong id byte"},
        {"wrong id", test::build_vf(wrong_id), "wrong id byte"},
        {"opcode above the definitions", test::build_vf(command_in_preamble), "unexpected command in preamble"},
        {"post right after the definitions", test::build_vf(post_after_fonts), "unexpected command in preamble"},
        {"another byte instead of post", test::build_vf(missing_post), "missing postamble"},
        {"names beyond the file", test::build_vf(bad_def).substr(0, 60), "unexpected eof"},
        {"comment beyond the file", std::string("\xF7\xCA\xFF", 3) + "abc", "unexpected eof"},
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(load(c.bytes), 1) << c.what;
        EXPECT_NE(messages().find("! Bad VF file tv.vf: " + std::string(c.message)), std::string::npos)
            << c.what << ": " << messages();
    }
}

TEST_F(VirtualFontLoad, FileCutAnywhereBeforeItsPostambleIsUnexpectedEof) {
    VfFile vf = sample_vf();
    // A two-byte font number, an area and a long-form packet give the cuts below more kinds of
    // fields to fall into.
    vf.fonts.push_back({300, "second", fix_one, 10 * fix_one, 0, "area/"});
    vf.chars.push_back({'l', test::packet(DviBuilder().set_char('C')), fix_one, true});
    const std::string bytes = test::build_vf(vf);
    // The file ends in a run of F8 bytes, and this is the index of the first of them, the
    // postamble command. It works because the byte before the run is not F8 itself; a last packet
    // ending in F8 would shift the result.
    const size_t post_at = bytes.find_last_not_of('\xF8') + 1;
    for (size_t cut = 0; cut <= post_at + 1; ++cut) {
        SetUp();
        std::optional<int> status = load(bytes.substr(0, cut));
        std::string text = messages();
        // A cut at post_at keeps the bytes before the postamble command and still fails. One byte
        // more includes the command itself, and that single byte is enough for a successful load.
        if (cut <= post_at) {
            EXPECT_EQ(status, 1) << "cut at " << cut;
            EXPECT_NE(text.find("! Bad VF file tv.vf: unexpected eof"), std::string::npos)
                << "cut at " << cut << ": " << text;
        } else {
            EXPECT_EQ(status, std::nullopt) << text;
        }
    }
}

TEST_F(VirtualFontLoad, PacketsComeFromRasterChunksAndLargeOnesThatDoNotFitStandAlone) {
    VfFile vf = sample_vf();
    vf.chars = {{'a', std::vector<uint8_t>(10, 138)},
                {'b', std::vector<uint8_t>(8000, 138)},  // still fits behind 'a'
                {'c', std::vector<uint8_t>(300, 138)},   // does not fit: a block of its own
                {'d', std::vector<uint8_t>(5, 138)}};
    FontDescriptor* f = define("tv");
    // Makes each allocation print a line; the searches at the end of the test use these to tell
    // which packets needed new memory.
    debug_flags = D_MEM;
    ASSERT_EQ(load(f, test::build_vf(vf)), std::nullopt) << messages();
    EXPECT_FALSE(raster_block_is_own(f->chars['a'].packed));
    EXPECT_FALSE(raster_block_is_own(f->chars['b'].packed));
    EXPECT_TRUE(raster_block_is_own(f->chars['c'].packed));
    EXPECT_FALSE(raster_block_is_own(f->chars['d'].packed));
    EXPECT_EQ(raster_block_length(f->chars['a'].packed), 12);
    EXPECT_EQ(raster_block_length(f->chars['b'].packed), 8002);
    EXPECT_EQ(raster_block_length(f->chars['c'].packed), 302);
    // 'a' and 'b' lie one after the other in the first chunk.
    EXPECT_GT(f->chars['b'].packed, f->chars['a'].packed);
    // The first block takes 12 bytes, so a distance below 32 leaves room for alignment and
    // bookkeeping but not for another packet in between.
    EXPECT_LT(f->chars['b'].packed - f->chars['a'].packed, 32);
    // After a block of its own the pool counts as full: 'd' opens a new chunk.
    EXPECT_GT(raster_pool.free_count, raster_chunk_size - 20);
    std::string text = messages();
    EXPECT_NE(text.find("Allocating new raster memory (12 req, 0 left)\n"), std::string::npos) << text;
    // No line for the 8002 bytes of 'b' proves that they came out of the chunk opened for 'a'.
    EXPECT_EQ(text.find("Allocating new raster memory (8002 req"), std::string::npos) << text;
    EXPECT_NE(text.find("Allocating new raster memory (302 req, "), std::string::npos) << text;
    EXPECT_NE(text.find("Allocating new raster memory (7 req, 0 left)\n"), std::string::npos) << text;
}

TEST_F(VirtualFontLoad, FontDebuggingNamesTheFileAndSize) {
    debug_flags = D_FONTS;
    // Scaled to 12pt while the design size stays at 10pt, so the message shows which of the two it
    // reports.
    FontDescriptor* f = define("tv", 12 * 65536);
    ASSERT_EQ(load(f, test::build_vf(sample_vf())), std::nullopt) << messages();
    EXPECT_NE(messages().find("Loading virtual font tv.vf at 12.0pt\n"), std::string::npos) << messages();
}

TEST_F(VirtualFontLoad, DefinitionsBeyondTheCapAreRefused) {
    VfFile vf = sample_vf();
    // Repeats one definition up to the limit. This must load, and a single further one is refused,
    // so the cap counts definitions and not distinct fonts.
    vf.fonts.assign(limits::max_vf_local_fonts, VfFontDef{0, "base"});
    ASSERT_EQ(load(test::build_vf(vf)), std::nullopt) << messages();
    SetUp();
    vf.fonts.push_back({1, "base"});
    EXPECT_EQ(load(test::build_vf(vf)), 1);
    EXPECT_NE(messages().find("! Bad VF file tv.vf: too many fonts"), std::string::npos) << messages();
}

}  // namespace
}  // namespace quorv
