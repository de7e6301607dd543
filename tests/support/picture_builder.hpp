// Bitmap pictures written byte by byte from a readable description: PCX,
// MSP (both versions) and BMP (OS/2 and Windows headers, uncompressed and
// run-length coded), for the tests of the picture readers.
//
//   Art art = {"#..#", ".##."};             // '#' dark, '.' white
//   std::string file = bmp_file(bmp_from_art(art, 1));
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quorv::test {

using Art = std::vector<std::string>;

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};
constexpr Rgb black_rgb{0, 0, 0};
constexpr Rgb white_rgb{255, 255, 255};

// Little-endian numbers appended to a byte string.
void put_u8(std::string& s, unsigned v);
void put_u16(std::string& s, unsigned v);
void put_u32(std::string& s, uint32_t v);

// PCX: `lines` holds each scan line uncompressed (all planes, plane after
// plane, bytes_per_line each); the file run-length codes them.
struct PcxSpec {
    int version = 5;
    int bits = 1;
    int planes = 1;
    int width = 0, height = 0;
    int bytes_per_line = 0;              // 0: enough for the width
    Rgb header_colors[16] = {};
    bool palette_block = false;          // the 256 colors after the data
    Rgb block_colors[256] = {};
    std::vector<std::string> lines;
};
std::string pcx_file(const PcxSpec& spec);
// A one-plane, one-bit PCX of version 2 (black and white) from art.
PcxSpec pcx_from_art(const Art& art);

// MSP: rows of ceil(width / 8) bytes, 1 white; version 2 codes them with
// runs of equal bytes and literal stretches.
std::string msp_file(int version, int width, int height, const std::vector<std::string>& rows);
std::vector<std::string> msp_rows_from_art(const Art& art);

// BMP: `pixels` is the data after the palette as the file holds it (rows
// bottom first, padded, or run-length codes).
struct BmpSpec {
    bool os2 = false;
    int32_t width = 0, height = 0;
    int bits = 1;
    uint32_t compression = 0;
    uint32_t colors_used = 0;
    std::vector<Rgb> palette;
    std::vector<uint32_t> masks;         // bit fields, after the header
    std::string pixels;
    int32_t data_offset = -1;            // -1: right after the palette
};
std::string bmp_file(const BmpSpec& spec);
// An uncompressed BMP of `bits` (1, 4, 8 or 24) from art: palette entry 0
// black and 1 white (24 bits: the colors themselves).
BmpSpec bmp_from_art(const Art& art, int bits);

// The one-bit rows an image of the art prints: ceil(width / 8) bytes each,
// 1 white, in the order given (top first), as upper-case hexadecimal.
std::vector<std::string> expected_hex_rows(const Art& art, int row_bytes);

}  // namespace quorv::test
