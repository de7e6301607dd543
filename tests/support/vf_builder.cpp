/*
 * Turns descriptions of virtual fonts into the bytes of a VF file. build_vf sets the order:
 * preamble, font definitions, character packets, then either the caller's raw tail or the
 * postamble. The helpers write multi-byte numbers big-endian, and length or code fields given by
 * hand go out unchecked, which is how a test gets a damaged file.
 */
#include "support/vf_builder.hpp"

namespace quorv::test {

namespace {

void be(std::string& out, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i) & 0xff));
}

int bytes_for(uint32_t number) { return number < 0x100 ? 1 : number < 0x10000 ? 2 : number < 0x1000000 ? 3 : 4; }

// fnt_def k[n] c[4] s[4] d[4] a[1] l[1] n[a+l]
void font_def(std::string& out, const VfFontDef& f) {
    // The opcode follows from the byte count: font 300 needs two bytes, so its definition starts
    // 244, 01, 2C. A negative number becomes a large unsigned one and takes four.
    int n = f.number_bytes > 0 ? f.number_bytes : bytes_for(static_cast<uint32_t>(f.number));
    out.push_back(static_cast<char>(242 + n));
    be(out, static_cast<uint32_t>(f.number), n);
    be(out, f.checksum, 4);
    be(out, static_cast<uint32_t>(f.scaled), 4);
    be(out, static_cast<uint32_t>(f.design), 4);
    out.push_back(static_cast<char>(f.area.size()));
    out.push_back(static_cast<char>(f.name.size()));
    out += f.area;
    out += f.name;
}

}  // namespace

std::vector<uint8_t> packet(const DviBuilder& commands) { return commands.bytes(); }

std::string vf_packet(const VfChar& ch) {
    std::string out;
    int32_t length = ch.length ? *ch.length : static_cast<int32_t>(ch.packet.size());
    // Opcode 242 marks a long packet, so a short one, which opens with its own length, can hold at
    // most 241 bytes.
    bool fits_short = !ch.long_code && length >= 0 && length <= 241 && ch.code >= 0 && ch.code <= 255 &&
                      ch.width >= 0 && ch.width < (1 << 24);
    if (ch.long_form || !fits_short) {
        // long_char pl[4] cc[4] tfm[4] dvi[pl]
        out.push_back(static_cast<char>(242));
        be(out, static_cast<uint32_t>(length), 4);
        be(out, ch.long_code ? *ch.long_code : static_cast<uint32_t>(ch.code), 4);
        be(out, static_cast<uint32_t>(ch.width), 4);
    } else {
        // short_char pl[1] cc[1] tfm[3] dvi[pl]
        out.push_back(static_cast<char>(length));
        out.push_back(static_cast<char>(ch.code));
        be(out, static_cast<uint32_t>(ch.width), 3);
    }
    out.append(ch.packet.begin(), ch.packet.end());
    return out;
}

std::string build_vf(const VfFile& file) {
    // pre i[1] k[1] x[k] cs[4] ds[4]
    std::string out;
    out.push_back(static_cast<char>(247));
    out.push_back(static_cast<char>(file.id));
    out.push_back(static_cast<char>(file.comment.size()));
    out += file.comment;
    be(out, file.checksum, 4);
    be(out, static_cast<uint32_t>(file.design_size), 4);
    for (const VfFontDef& f : file.fonts) font_def(out, f);
    out += file.after_fonts;
    for (const VfChar& ch : file.chars) out += vf_packet(ch);
    // A raw tail replaces the postamble and gets no padding. Otherwise at least one 248 is
    // written, so both 40 and 41 bytes grow to 44.
    if (!file.after_chars.empty()) {
        out += file.after_chars;
    } else if (file.post) {
        // post, padded to a multiple of four bytes as the format asks.
        do out.push_back(static_cast<char>(248));
        while (out.size() % 4 != 0);
    }
    return out;
}

}  // namespace quorv::test
