// Byte readers for DVI commands, from the DVI file or from a virtual-font
// character packet. Every pass reads through these; they never allocate.
//
// Once the run has opened the DVI file, load_dvi_file() reads it into memory
// and every pass decodes it from there; until then (and in tests that point
// `stream` at a file of their own) the bytes come through the stream.
#pragma once
#include <cstdint>
#include <cstdio>

namespace quorv {

struct DviInput {
    std::FILE* stream = nullptr;            // the DVI file; must be seekable
    const uint8_t* packet_cursor = nullptr; // next byte of a virtual packet, or null
    const uint8_t* packet_end = nullptr;    // first byte behind that packet
    // The DVI file in memory (all null while it is read through `stream`):
    // offset 0 of the file is file_start.
    const uint8_t* file_start = nullptr;
    const uint8_t* file_cursor = nullptr;
    const uint8_t* file_end = nullptr;
    // The name messages give the file: as given on the command line, or
    // "(standard input)"; empty where nobody named it (tests).
    const char* name = "";
};
extern DviInput dvi_input;

[[noreturn]] void dvi_eof();
// "! Bad DVI file NAME: what".
[[noreturn]] void bad_dvi(const char* what);
[[noreturn]] void packet_overrun();

// Reads the DVI file from the stream's position (its start) to its end into
// memory; positions stay the file's offsets. Memory that cannot be had
// leaves the file read through the stream.
void load_dvi_file();
// Reads a DVI file that cannot seek (standard input, a pipe) whole into
// memory, so that it can be read more than once; a file larger than the
// limit ends the run.
void load_dvi_stream();
// The position in the DVI file (behind any packet being read) and a move
// to a position found by reading (a bop, the start of a page).
long dvi_tell();
void dvi_seek(long position);
// The bytes of the DVI file still to be read (behind any packet), or -1
// when that cannot be told.
long long dvi_bytes_left();

// eop: a packet's end reads as eop so that a packet ends exactly like a page.
constexpr int dvi_eop = 140;

// The file byte when none is left in memory: the stream's next byte, or the
// end of the file.
int read_file_byte();

inline int read_u8() {
    if (dvi_input.packet_cursor != nullptr) {
        if (dvi_input.packet_cursor >= dvi_input.packet_end) return dvi_eop;
        return *dvi_input.packet_cursor++;
    }
    if (dvi_input.file_cursor != dvi_input.file_end) return *dvi_input.file_cursor++;
    return read_file_byte();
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
// From the file in memory with the bytes at hand, at once.
// The signed big-endian value of the `bytes` (1 to 4) bytes at p, which
// must have 4 bytes behind it.
inline int32_t signed_operand(const uint8_t* p, int bytes) {
    uint32_t v = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                 static_cast<uint32_t>(p[2]) << 8 | p[3];
    return static_cast<int32_t>(v) >> (32 - 8 * bytes);
}
inline int32_t read_signed(int bytes) {
    if (dvi_input.packet_cursor == nullptr && dvi_input.file_end - dvi_input.file_cursor >= 4) {
        const uint8_t* p = dvi_input.file_cursor;
        dvi_input.file_cursor = p + bytes;
        return signed_operand(p, bytes);
    }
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
    if (dvi_input.file_start != nullptr) {
        long left = dvi_input.file_end - dvi_input.file_cursor;
        if (n > left) {
            dvi_input.file_cursor = dvi_input.file_end;
            dvi_eof();
        }
        dvi_input.file_cursor += n;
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
