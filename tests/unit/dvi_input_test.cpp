/*
 * Checks how DVI bytes are read from an open stream, from the file held in memory, and from a
 * packet in memory. The readers take no source argument but work on shared global state, so an
 * input test first installs a source and then calls plain functions, each going on where the last
 * one stopped. Reads that must fail run inside run_status, which hands back the exit status for
 * comparison. The last two tests need no source: they check the opcode tables that tell a pass how
 * long a command is and how to treat it.
 */
#include "dvi/dvi_input.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dvi/dvi_decoder.hpp"
#include "dvi/dvi_opcodes.hpp"
#include "driver/run.hpp"
#include "specials/specials.hpp"
#include "support/capture.hpp"
#include "support/conversion.hpp"
#include "support/dvi_builder.hpp"

namespace quorv {
namespace {

// The lambdas capture nothing and so convert to plain function pointers; each widens its result to
// int32_t so that one table serves all widths. Equal bytes read both ways show the sign extension:
// FF FF FE is -2 signed and 16777214 unsigned.
TEST(DviInput, ReadsBigEndianSignedAndUnsigned) {
    struct Case { std::vector<uint8_t> bytes; int32_t (*read)(); int32_t expected; };
    const Case cases[] = {
        {{0xFF, 0xFF}, [] { return static_cast<int32_t>(read_s16()); }, -1},
        {{0xFF, 0xFF}, [] { return static_cast<int32_t>(read_u16()); }, 65535},
        {{0x80, 0x00, 0x00, 0x00}, [] { return read_s32(); }, INT32_MIN},
        {{0x7F, 0xFF, 0xFF, 0xFF}, [] { return read_s32(); }, INT32_MAX},
        {{0xFF, 0xFF, 0xFE}, [] { return read_s24(); }, -2},
        {{0xFF, 0xFF, 0xFE}, [] { return read_u24(); }, 16777214},
        {{0x80}, [] { return static_cast<int32_t>(read_s8()); }, -128},
        {{0x80}, [] { return static_cast<int32_t>(read_u8()); }, 128},
    };
    for (const auto& c : cases) {
        test::DviStream input(c.bytes);
        EXPECT_EQ(c.read(), c.expected);
    }
}

TEST(DviInput, EndOfFileIsFatal) {
    test::DviStream input({0x01});
    test::CapturedDiag diagnostics;
    EXPECT_EQ(read_u8(), 1);
    // The only byte is used up, so this read meets the end of the file; run_status reports the
    // fatal exit as 1.
    EXPECT_EQ(test::run_status([] { read_u8(); }), 1);
    EXPECT_NE(diagnostics.text().find("! unexpected eof on DVI file"), std::string::npos);
}

TEST(DviInput, PacketEndReadsAsEopUnsignedAndIsFatalSigned) {
    const uint8_t packet[] = {1, 2, 3};
    PacketScope scope(packet, packet + 3);
    EXPECT_EQ(read_u8(), 1);
    EXPECT_EQ(read_u8(), 2);
    EXPECT_EQ(read_u8(), 3);
    // Past its last byte a packet yields eop to unsigned reads, which gives a loop over opcodes an
    // end mark. The two-byte read gets eop twice: 140 * 256 + 140 = 35980.
    EXPECT_EQ(read_u8(), dvi_eop);
    EXPECT_EQ(read_u16(), dvi_eop << 8 | dvi_eop);
    test::CapturedDiag diagnostics;
    // A signed read gets no such mark: eop taken as a signed byte would be -116, which looks like
    // a real operand.
    EXPECT_EQ(test::run_status([] { read_s8(); }), 1);
    EXPECT_NE(diagnostics.text().find("! unexpected end of virtual packet"), std::string::npos);
}

// A special in a packet may declare two gigabytes: skipping it must end at
// the packet's end at once, not read eop two billion times.
TEST(DviInput, SkipPastAPacketsEndStopsThere) {
    const uint8_t packet[] = {1, 2, 3, 4};
    PacketScope scope(packet, packet + 4);
    skip_bytes(2);
    EXPECT_EQ(read_u8(), 3);
    // One byte is left here. The count has to be cut down to that before the cursor moves, as the
    // cursor plus the largest long lies far outside the packet.
    skip_bytes(std::numeric_limits<long>::max());
    EXPECT_EQ(dvi_input.packet_cursor, packet + 4);
    EXPECT_EQ(read_u8(), dvi_eop);
}

TEST(DviInput, PacketScopeRestoresTheOuterSource) {
    const uint8_t outer[] = {7, 8};
    const uint8_t inner[] = {9};
    PacketScope a(outer, outer + 2);
    EXPECT_EQ(read_u8(), 7);
    {
        PacketScope b(inner, inner + 1);
        EXPECT_EQ(read_u8(), 9);
    }
    // The inner scope ended with its block; the outer packet goes on at its second byte, not from
    // its start.
    EXPECT_EQ(read_u8(), 8);
}

TEST(DviInput, SkipBytesIgnoresCountsBelowOne) {
    test::DviStream input({5, 6});
    // Neither call may move the position in either direction, or the next read would miss the 5.
    skip_bytes(0);
    skip_bytes(-5);
    EXPECT_EQ(read_u8(), 5);
    skip_bytes(1);
    test::CapturedDiag diagnostics;
    EXPECT_EQ(test::run_status([] { read_u8(); }), 1);
}

// A run reads its DVI file from memory: every reader gives what it gives
// on the stream, positions are the file's offsets, and the end is fatal.
TEST(DviInput, FileInMemoryReadsAsTheStream) {
    // The first five reads take 1, 1, 2, 3 and 3 bytes, so the first dvi_tell gives 10. They cover
    // both signs: FF is -1, FE 12 is -494, 34 56 78 is 3430008.
    const std::vector<uint8_t> bytes = {0x80, 0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE,
                                        0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    std::string seen[2];
    for (bool from_memory : {false, true}) {
        test::DviStream input(bytes);
        if (from_memory) {
            load_dvi_file();
            ASSERT_NE(dvi_input.file_start, nullptr);
        }
        std::string& s = seen[from_memory];
        s += std::to_string(read_u8()) + " " + std::to_string(read_signed(1)) + " ";
        s += std::to_string(read_signed(2)) + " " + std::to_string(read_signed(3)) + " ";
        s += std::to_string(read_unsigned(3)) + " " + std::to_string(dvi_tell()) + " ";
        dvi_seek(2);
        s += std::to_string(read_s32()) + " " + std::to_string(read_signed(4)) + " ";
        // The two four-byte reads from offset 2 end at 10, the skip leads to 15, and the next read
        // ends exactly at 19, the file's size. The two-byte read after it therefore has nothing
        // left.
        skip_bytes(5);
        s += std::to_string(dvi_tell()) + " " + std::to_string(read_signed(4)) + " ";
        test::CapturedDiag diagnostics;
        s += std::to_string(test::run_status([] { read_signed(2); }).value_or(-1)) + " ";
        dvi_seek(16);
        // Only three bytes follow offset 16, so a skip of four is fatal too. Unlike in a packet, a
        // skip past the end of the file is not cut short.
        s += std::to_string(test::run_status([] { skip_bytes(4); }).value_or(-1));
        EXPECT_EQ(test::count_of(diagnostics.text(), "! unexpected eof on DVI file"), 2u) << from_memory;
    }
    EXPECT_EQ(seen[1], seen[0]);
}

// What is left of the file is the file's own, read from memory or not: a
// long special that the file holds is read, one it cannot hold is refused
// before any room is made for it.
TEST(DviInput, BytesLeftAndLongSpecialsFromMemory) {
    std::vector<uint8_t> bytes(100000, 'x');
    for (bool from_memory : {false, true}) {
        test::TempDir dir;
        const std::string path = dir.file("long.dvi");
        test::write_file(path, std::string(bytes.begin(), bytes.end()));
        reset_run_state();
        dvi_input.stream = std::fopen(path.c_str(), "rb");
        ASSERT_NE(dvi_input.stream, nullptr);
        if (from_memory) {
            load_dvi_file();
            ASSERT_NE(dvi_input.file_start, nullptr);
        }
        EXPECT_EQ(dvi_bytes_left(), 100000) << from_memory;
        // From 100000 bytes, the skip leaves 99990 and the special of 70000 leaves 29990, so a
        // second special of that length cannot fit.
        skip_bytes(10);
        EXPECT_EQ(dvi_bytes_left(), 99990) << from_memory;
        char* text = read_special_text(70000, "! too long");
        ASSERT_NE(text, nullptr) << from_memory;
        EXPECT_EQ(std::strlen(text), 70000u) << from_memory;
        EXPECT_EQ(dvi_bytes_left(), 29990) << from_memory;
        test::CapturedDiag diagnostics;
        EXPECT_EQ(test::run_status([] { read_special_text(70000, "! too long"); }), 1) << from_memory;
        EXPECT_NE(diagnostics.text().find("! unexpected eof on DVI file"), std::string::npos) << from_memory;
        EXPECT_EQ(dvi_bytes_left(), 29990) << from_memory;   // refused before reading
        reset_run_state();
    }
}

TEST(DviOpcodes, PlainLengthsAndSetCharRuns) {
    EXPECT_EQ(dvi_plain_lengths[0], 1);
    EXPECT_EQ(dvi_plain_lengths[127], 1);
    EXPECT_EQ(dvi_plain_lengths[132], 9);    // set_rule
    EXPECT_EQ(dvi_plain_lengths[146], 5);    // right4
    EXPECT_EQ(dvi_plain_lengths[147], 1);    // w0
    // A length counts the opcode byte itself, as in 1 + 4 + 4 = 9 for set_rule. Zero marks an
    // opcode that cannot be passed over by a fixed step, such as eop (140) or a special with its
    // own length (239).
    for (int op : {128, 133, 139, 140, 171, 235, 239, 243, 255}) EXPECT_EQ(dvi_plain_lengths[op], 0) << op;
    const struct {
        std::vector<uint8_t> bytes;
        int run;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8}, 8},
        {{147, 2, 3, 4, 5, 6, 7, 8}, 0},
        {{'a', 'b', 'c', 147, 'd', 'e', 'f', 'g'}, 3},
        {{0, 0, 0, 0, 0, 0, 0, 255}, 7},
        {{127, 128, 0, 0, 0, 0, 0, 0}, 1},
    };
    // The run is the number of leading bytes below 128 among eight; characters after the first
    // other byte do not count, so "abc", 147, "defg" gives 3. That other byte comes back in next,
    // which has no meaning to check when all eight are characters.
    for (const auto& c : cases) {
        unsigned next = 0;
        EXPECT_EQ(set_char_run(c.bytes.data(), &next), c.run);
        if (c.run < 8) {
            EXPECT_EQ(next, c.bytes[static_cast<size_t>(c.run)]);
        }
    }
}

TEST(DviOpcodes, TableClassifiesEveryOpcode) {
    EXPECT_EQ(dvi_opcodes[0].command, DviCommand::set_char);
    EXPECT_EQ(dvi_opcodes[127].command, DviCommand::set_char);
    // Refused are the longer set and put forms (129 to 131, 134 to 136), a bop inside a page
    // (139), the preamble and postamble codes (247 to 249) and undefined codes.
    for (int op : {129, 130, 131, 134, 135, 136, 139, 247, 248, 249, 250, 255})
        EXPECT_EQ(dvi_opcodes[op].command, DviCommand::refused) << op;
    EXPECT_EQ(dvi_opcodes[146].command, DviCommand::right);
    EXPECT_EQ(dvi_opcodes[146].operand_bytes, 4);
    EXPECT_EQ(dvi_opcodes[147].command, DviCommand::w0);
    EXPECT_EQ(dvi_opcodes[242].command, DviCommand::xxx);
    EXPECT_EQ(dvi_opcodes[243].operand_bytes, 1);
}

}  // namespace
}  // namespace quorv
