// Byte readers for DVI commands, from the DVI file or from a virtual-font
// character packet. Every pass reads through these; they never allocate.
#pragma once
#include <cstdint>
#include <cstdio>

namespace quorv {

struct DviInput {
    std::FILE* stream = nullptr;            // the DVI file; must be seekable
    const uint8_t* packet_cursor = nullptr; // next byte of a virtual packet, or null
    const uint8_t* packet_end = nullptr;    // first byte behind that packet
};
extern DviInput dvi_input;

[[noreturn]] void dvi_eof();
[[noreturn]] void packet_overrun();

// eop: a packet's end reads as eop so that a packet ends exactly like a page.
constexpr int dvi_eop = 140;

inline int read_u8() {
    if (dvi_input.packet_cursor != nullptr) {
        if (dvi_input.packet_cursor >= dvi_input.packet_end) return dvi_eop;
        return *dvi_input.packet_cursor++;
    }
    int c = getc_unlocked(dvi_input.stream);
    if (c == EOF) dvi_eof();
    return c;
}

inline int read_s8() {
    if (dvi_input.packet_cursor != nullptr && dvi_input.packet_cursor >= dvi_input.packet_end) packet_overrun();
    int c = read_u8();
    return c > 127 ? c - 256 : c;
}

inline int read_u16() { int hi = read_u8(); return hi << 8 | read_u8(); }
inline int32_t read_u24() { int32_t hi = read_u16(); return hi << 8 | read_u8(); }
inline int read_s16() { int hi = read_s8(); return static_cast<int>(static_cast<uint32_t>(hi) << 8) | read_u8(); }
inline int32_t read_s24() {
    int32_t hi = read_s16();
    return static_cast<int32_t>(static_cast<uint32_t>(hi) << 8) | read_u8();
}
inline int32_t read_s32() {
    int32_t hi = read_s16();
    return static_cast<int32_t>(static_cast<uint32_t>(hi) << 16 | static_cast<uint32_t>(read_u16()));
}

// Reads a big-endian value of 1 to 4 bytes: signed, or unsigned (a 4-byte
// unsigned value is the 32-bit pattern, as the DVI format's fields are).
inline int32_t read_signed(int bytes) {
    switch (bytes) {
        case 1: return read_s8();
        case 2: return read_s16();
        case 3: return read_s24();
        default: return read_s32();
    }
}
inline int32_t read_unsigned(int bytes) {
    switch (bytes) {
        case 1: return read_u8();
        case 2: return read_u16();
        case 3: return read_u24();
        default: return read_s32();
    }
}

inline void skip_bytes(long n) {
    if (n <= 0) return;
    if (dvi_input.packet_cursor != nullptr) {
        // Behind a packet's end every byte reads as eop: a length that runs
        // past it skips to the end at once instead of reading eop n times.
        long left = dvi_input.packet_end - dvi_input.packet_cursor;
        dvi_input.packet_cursor += n < left ? n : left;
        return;
    }
    while (n-- > 0) read_u8();
}

// The length of an xxx1..xxx4 special: 1 to 3 bytes unsigned, 4 bytes signed.
inline int32_t read_special_length(int bytes) { return bytes == 4 ? read_s32() : read_unsigned(bytes); }

// fnt_def k[count] c[4] s[4] d[4] a[1] l[1] n[a+l], read after its opcode.
void skip_font_def(int count);

// Reads the bytes of a virtual packet instead of the file until it ends.
struct PacketScope {
    const uint8_t* saved_cursor;
    const uint8_t* saved_end;
    PacketScope(const uint8_t* begin, const uint8_t* end)
        : saved_cursor(dvi_input.packet_cursor), saved_end(dvi_input.packet_end) {
        dvi_input.packet_cursor = begin;
        dvi_input.packet_end = end;
    }
    ~PacketScope() {
        dvi_input.packet_cursor = saved_cursor;
        dvi_input.packet_end = saved_end;
    }
    PacketScope(const PacketScope&) = delete;
    PacketScope& operator=(const PacketScope&) = delete;
};

}  // namespace quorv
