// The DVI opcodes as every page pass treats them: one table, one decoder.
#pragma once
#include <array>
#include <cstdint>

namespace quorv {

enum class DviCommand : uint8_t {
    set_char,   // 0..127: typeset the character, move right
    set1,       // 128 c[1]
    put1,       // 133 c[1]
    set_rule,   // 132 a[4] b[4]
    put_rule,   // 137 a[4] b[4]
    nop,        // 138
    eop,        // 140
    push,       // 141
    pop,        // 142
    right,      // 143..146 b[1..4] signed
    w0, w,      // 147; 148..151 b[1..4]
    x0, x,      // 152; 153..156
    down,       // 157..160
    y0, y,      // 161; 162..165
    z0, z,      // 166; 167..170
    fnt_num,    // 171..234: font 0..63
    fnt,        // 235..238 k[1..4] unsigned
    xxx,        // 239..242 k[1..4] x[k]
    fnt_def,    // 243..246
    refused,    // set2..set4, put2..put4, bop, pre, post, post_post, 250..255
};

struct DviOpcodeInfo {
    DviCommand command;
    uint8_t operand_bytes;  // size of the first operand, 0 for none
};

constexpr std::array<DviOpcodeInfo, 256> make_dvi_opcode_table() {
    std::array<DviOpcodeInfo, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = {DviCommand::refused, 0};
    for (int i = 0; i < 128; ++i) t[i] = {DviCommand::set_char, 0};
    t[128] = {DviCommand::set1, 1};
    t[132] = {DviCommand::set_rule, 4};
    t[133] = {DviCommand::put1, 1};
    t[137] = {DviCommand::put_rule, 4};
    t[138] = {DviCommand::nop, 0};
    t[140] = {DviCommand::eop, 0};
    t[141] = {DviCommand::push, 0};
    t[142] = {DviCommand::pop, 0};
    for (int n = 1; n <= 4; ++n) {
        t[142 + n] = {DviCommand::right, static_cast<uint8_t>(n)};
        t[147 + n] = {DviCommand::w, static_cast<uint8_t>(n)};
        t[152 + n] = {DviCommand::x, static_cast<uint8_t>(n)};
        t[156 + n] = {DviCommand::down, static_cast<uint8_t>(n)};
        t[161 + n] = {DviCommand::y, static_cast<uint8_t>(n)};
        t[166 + n] = {DviCommand::z, static_cast<uint8_t>(n)};
        t[234 + n] = {DviCommand::fnt, static_cast<uint8_t>(n)};
        t[238 + n] = {DviCommand::xxx, static_cast<uint8_t>(n)};
        t[242 + n] = {DviCommand::fnt_def, static_cast<uint8_t>(n)};
    }
    t[147] = {DviCommand::w0, 0};
    t[152] = {DviCommand::x0, 0};
    t[161] = {DviCommand::y0, 0};
    t[166] = {DviCommand::z0, 0};
    for (int i = 171; i <= 234; ++i) t[i] = {DviCommand::fnt_num, 0};
    return t;
}

inline constexpr std::array<DviOpcodeInfo, 256> dvi_opcodes = make_dvi_opcode_table();

// Opcodes read outside pages.
constexpr int dvi_set1 = 128, dvi_nop = 138, dvi_bop = 139, dvi_push = 141, dvi_pop = 142;
constexpr int dvi_fnt_num_0 = 171, dvi_xxx1 = 239, dvi_fnt_def1 = 243;
constexpr int dvi_pre = 247, dvi_post = 248, dvi_post_post = 249;

}  // namespace quorv
