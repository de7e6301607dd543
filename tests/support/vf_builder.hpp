// Writes VF (virtual font) files byte by byte from a readable description,
// so that a test shows the packet, definition or damage it is about:
//
//   VfFile vf;
//   vf.fonts.push_back({5, "base"});                    // local font 5
//   vf.chars.push_back({'a', packet(DviBuilder().set_char('A').right(2000).set_char('B'))});
//   std::string bytes = build_vf(vf);
//
// Packets are DVI commands; DviBuilder writes them (without a preamble).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/dvi_builder.hpp"

namespace quorv::test {

struct VfFontDef {
    VfFontDef() = default;
    VfFontDef(int32_t n, std::string font_name, int32_t scaled_size = 1 << 20, int32_t design_size = 10 << 20,
              uint32_t sum = 0, std::string font_area = "", int bytes = 0)
        : number(n), name(std::move(font_name)), scaled(scaled_size), design(design_size), checksum(sum),
          area(std::move(font_area)), number_bytes(bytes) {}
    int32_t number = 0;
    std::string name;
    int32_t scaled = 1 << 20;         // fix-word relative to the virtual font's size
    int32_t design = 10 << 20;        // fix-word, points
    uint32_t checksum = 0;
    std::string area;
    int number_bytes = 0;             // fnt_def1..4; 0: the fewest that hold the number
};

struct VfChar {
    VfChar() = default;
    VfChar(int c, std::vector<uint8_t> commands, int32_t tfm_width = 1 << 19, bool long_packet = false,
           std::optional<int32_t> length_field = std::nullopt, std::optional<uint32_t> code_field = std::nullopt)
        : code(c), packet(std::move(commands)), width(tfm_width), long_form(long_packet), length(length_field),
          long_code(code_field) {}
    int code = 0;
    std::vector<uint8_t> packet;      // DVI commands
    int32_t width = 1 << 19;          // fix-word relative to the design size
    bool long_form = false;           // long_char even when the short form would do
    std::optional<int32_t> length;    // the length field as written (damaged files)
    std::optional<uint32_t> long_code;  // long form: the code field as written
};

struct VfFile {
    uint32_t checksum = 0;
    int32_t design_size = 10 << 20;   // fix-word, points
    std::string comment = "vf_builder";
    std::vector<VfFontDef> fonts;
    std::string after_fonts;          // raw bytes between the definitions and the packets
    std::vector<VfChar> chars;
    bool post = true;                 // end with post (and its padding)
    std::string after_chars;          // raw bytes instead of post when not empty
    int id = 202;
};

// The bytes of the whole file.
std::string build_vf(const VfFile& file);
// One character packet (the short form when it fits, unless asked otherwise).
std::string vf_packet(const VfChar& ch);
// The commands a DviBuilder wrote, as packet bytes.
std::vector<uint8_t> packet(const DviBuilder& commands);

}  // namespace quorv::test
