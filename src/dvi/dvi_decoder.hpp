// Layer dvi (src/LAYERS): the DVI file read and decoded, its unit factors and
// page registers, and the section records; it may use config, base and
// platform.
//
// The one DVI command decoder. Every pass that reads a page (page-list
// prescan, scanning, skipping, rendering, bounding box) and every virtual
// packet runs through decode_commands(); a pass supplies what it does per
// command by hiding members of DviPassDefaults. Calls are resolved at compile
// time: no virtual dispatch per command.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/messages.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_opcodes.hpp"

namespace quorv {

// The DVI position registers, in DVI units, and the pixel position.
struct DviRegisters {
    int32_t h = 0, v = 0, w = 0, x = 0, y = 0, z = 0;
    int32_t hh = 0, vv = 0;
};

// The length (opcode and operands) of a command that only places marks or
// moves: set_char_0..127, set_rule, put_rule, nop, push, pop and the moves;
// 0 for every other opcode.
constexpr std::array<uint8_t, 256> make_plain_lengths() {
    std::array<uint8_t, 256> t{};
    for (int op = 0; op < 256; ++op) {
        const DviOpcodeInfo info = dvi_opcodes[op];
        switch (info.command) {
            case DviCommand::set_char:
            case DviCommand::nop:
            case DviCommand::push:
            case DviCommand::pop:
            case DviCommand::w0:
            case DviCommand::x0:
            case DviCommand::y0:
            case DviCommand::z0: t[op] = 1; break;
            case DviCommand::set_rule:
            case DviCommand::put_rule: t[op] = 9; break;
            case DviCommand::right:
            case DviCommand::w:
            case DviCommand::x:
            case DviCommand::down:
            case DviCommand::y:
            case DviCommand::z: t[op] = static_cast<uint8_t>(1 + info.operand_bytes); break;
            default: t[op] = 0; break;
        }
    }
    return t;
}
inline constexpr std::array<uint8_t, 256> dvi_plain_lengths = make_plain_lengths();

// A pass may take stretches of such commands in bulk: before each command
// the decoder calls take_in_bulk(cursor, end) with the bytes in memory
// (the packet, or the file); it advances the cursor over as many commands
// as it handles exactly as the decoder and its own hooks would, never
// closer than plain_margin bytes to the end (so that no command there is
// cut short), and leaves the rest to the decoder.
constexpr long plain_margin = 16;

// How many of the eight bytes at p are set_char commands (below 128) before
// the first that is not: 0 to 8; and, when fewer than 8, that byte. Without
// a branch on the length: words come in every length.
inline int set_char_run(const uint8_t* p, unsigned* next = nullptr) {
    uint64_t bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    const uint64_t high = bytes & 0x8080808080808080ull;
    int run;
    // A bit past the last byte stands for "no such byte": 8.
    if constexpr (std::endian::native == std::endian::little)
        run = (std::countr_zero((high >> 7) | (uint64_t{1} << 63)) + 1) >> 3;
    else
        run = (std::countl_zero(high | 1) + 1) >> 3;
    if (next != nullptr) *next = p[run & 7];
    return run;
}

// Defaults: read the operands and do nothing with them.
struct DviPassDefaults {
    DviRegisters regs;
    static constexpr bool takes_in_bulk = false;
    void take_in_bulk(const uint8_t*& /*cursor*/, const uint8_t* /*end*/) {}
    void on_char(int /*code*/, bool /*advance*/) {}
    void on_rule(int32_t /*height*/, int32_t /*width*/, bool /*advance*/) {}
    void on_push() {}
    void on_pop() {}
    void on_right(int32_t /*amount*/) {}
    void on_down(int32_t /*amount*/) {}
    void on_font(int32_t /*number*/) {}
    void on_special(int32_t length) { skip_bytes(length); }
    void on_font_def(int number_bytes) { skip_font_def(number_bytes); }
    // Returns true when decoding ends here (end of page or of a packet).
    bool on_eop() { return true; }
    [[noreturn]] void on_refused(int opcode) {
        report_error(format_error("! DVI file contains unexpected command (%d)", opcode));
        end_run(1);
    }
};

// Decodes commands until the pass's on_eop() returns true. Register loads of
// w, x, y and z happen here; the pass sees the (unscaled) amount of each move.
template <class Pass>
void decode_commands(Pass& pass) {
    for (;;) {
        if constexpr (Pass::takes_in_bulk) {
            if (dvi_input.packet_cursor != nullptr) pass.take_in_bulk(dvi_input.packet_cursor, dvi_input.packet_end);
            else pass.take_in_bulk(dvi_input.file_cursor, dvi_input.file_end);
        }
        int op = read_u8();
        const DviOpcodeInfo info = dvi_opcodes[op];
        DviRegisters& r = pass.regs;
        switch (info.command) {
            case DviCommand::set_char: pass.on_char(op, true); break;
            case DviCommand::set1: pass.on_char(read_u8(), true); break;
            case DviCommand::put1: pass.on_char(read_u8(), false); break;
            case DviCommand::set_rule:
            case DviCommand::put_rule: {
                int32_t height = read_s32();
                int32_t width = read_s32();
                pass.on_rule(height, width, info.command == DviCommand::set_rule);
                break;
            }
            case DviCommand::nop: break;
            case DviCommand::eop:
                if (pass.on_eop()) return;
                break;
            case DviCommand::push: pass.on_push(); break;
            case DviCommand::pop: pass.on_pop(); break;
            case DviCommand::right: pass.on_right(read_signed(info.operand_bytes)); break;
            case DviCommand::w: r.w = read_signed(info.operand_bytes); [[fallthrough]];
            case DviCommand::w0: pass.on_right(r.w); break;
            case DviCommand::x: r.x = read_signed(info.operand_bytes); [[fallthrough]];
            case DviCommand::x0: pass.on_right(r.x); break;
            case DviCommand::down: pass.on_down(read_signed(info.operand_bytes)); break;
            case DviCommand::y: r.y = read_signed(info.operand_bytes); [[fallthrough]];
            case DviCommand::y0: pass.on_down(r.y); break;
            case DviCommand::z: r.z = read_signed(info.operand_bytes); [[fallthrough]];
            case DviCommand::z0: pass.on_down(r.z); break;
            case DviCommand::fnt_num: pass.on_font(op - dvi_fnt_num_0); break;
            case DviCommand::fnt: pass.on_font(read_unsigned(info.operand_bytes)); break;
            case DviCommand::xxx: pass.on_special(read_special_length(info.operand_bytes)); break;
            case DviCommand::fnt_def: pass.on_font_def(info.operand_bytes); break;
            case DviCommand::refused: pass.on_refused(op); break;
        }
    }
}

// Decodes a virtual character's packet, stored as len[2] commands[len],
// through the same decoder; the packet's end reads as eop and ends it.
template <class Pass>
void decode_packet(Pass& pass, const uint8_t* packet) {
    const uint8_t* data = packet + 2;
    PacketScope scope(data, data + (packet[0] << 8 | packet[1]));
    decode_commands(pass);
}

}  // namespace quorv
