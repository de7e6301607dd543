#include "support/type1_builder.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorv::test {

namespace {

// The key moves on with the cipher byte, not the plain one, so encryption and decryption pass
// through the same keys. The cast keeps its low 16 bits.
uint8_t encrypt(uint8_t plain, uint16_t& key) {
    uint8_t c = static_cast<uint8_t>(plain ^ (key >> 8));
    key = static_cast<uint16_t>((c + key) * 52845u + 22719u);
    return c;
}
uint8_t decrypt(uint8_t c, uint16_t& key) {
    uint8_t p = static_cast<uint8_t>(c ^ (key >> 8));
    // Uses the cipher byte c as encryption does; stepping on p would spoil the bytes after the
    // first.
    key = static_cast<uint16_t>((c + key) * 52845u + 22719u);
    return p;
}

std::string charstring_binary(const CharString& program, int len_iv) {
    std::string plain;
    // The len_iv leading bytes are encrypted with the program and let the reader's key run in.
    // Zero means encrypted without them, and a negative value leaves the program unencrypted.
    if (len_iv > 0) plain.assign(static_cast<size_t>(len_iv), '\0');
    plain.append(program.bytes.begin(), program.bytes.end());
    if (len_iv < 0) return plain;
    // The key starts afresh for each charstring, so each can be decrypted alone.
    uint16_t key = 4330;
    std::string out;
    for (char c : plain) out.push_back(static_cast<char>(encrypt(static_cast<uint8_t>(c), key)));
    return out;
}

std::string hex_lines(const std::string& bytes, bool upper, int line) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    int column = 0;
    for (char c : bytes) {
        uint8_t b = static_cast<uint8_t>(c);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
        column += 2;
        // Breaks come only between whole bytes, so an odd line length gives lines one digit
        // longer. A full last line already has its newline, and empty input gives no line at all.
        if (column >= line) {
            out.push_back('\n');
            column = 0;
        }
    }
    if (column > 0) out.push_back('\n');
    return out;
}

}  // namespace

CharString& CharString::n(int32_t v) {
    // Picks the shortest charstring code for the number. One byte covers -107 to 107: 100 becomes
    // 239.
    if (v >= -107 && v <= 107) {
        bytes.push_back(static_cast<uint8_t>(v + 139));
    } else if (v >= 108 && v <= 1131) {
        // Two bytes cover 108 to 1131: 300 leaves 192 and becomes 247, 192, while 1131 leaves 1023
        // and becomes 250, 255.
        v -= 108;
        bytes.push_back(static_cast<uint8_t>(247 + v / 256));
        bytes.push_back(static_cast<uint8_t>(v % 256));
    } else if (v <= -108 && v >= -1131) {
        // The same scheme on the magnitude, with first bytes from 251: -300 becomes 251, 192.
        v = -v - 108;
        bytes.push_back(static_cast<uint8_t>(251 + v / 256));
        bytes.push_back(static_cast<uint8_t>(v % 256));
    } else {
        // Other values take 255 and four bytes, highest first: 1132 becomes 255, 0, 0, 4, 108.
        uint32_t u = static_cast<uint32_t>(v);
        bytes.push_back(255);
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(u >> s));
    }
    return *this;
}
CharString& CharString::op(int code) {
    bytes.push_back(static_cast<uint8_t>(code));
    return *this;
}
CharString& CharString::esc(int code) {
    // 12 is the escape that makes the next byte a two-byte command.
    bytes.push_back(12);
    bytes.push_back(static_cast<uint8_t>(code));
    return *this;
}
CharString& CharString::raw(std::vector<uint8_t> b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
}

namespace {
CharString& square(CharString& c) {
    // Moves 100 to the right and draws three sides of a square of 300 units; closepath (9)
    // supplies the fourth. It leaves endchar to the caller.
    return c.n(100).n(0).op(21).n(300).n(0).op(5).n(0).n(300).op(5).n(-300).n(0).op(5).op(9);
}
}  // namespace

CharString CharString::glyph(int width) {
    // hsbw (13) with side bearing 0 and the width has to come first, and endchar (14) last.
    CharString c;
    c.n(0).n(width).op(13);
    square(c);
    c.op(14);
    return c;
}
CharString CharString::calling(int width, std::vector<int> subrs) {
    CharString c;
    c.n(0).n(width).op(13);
    // The calls stand between the width and the outline, each as a subroutine number followed by
    // callsubr (10).
    for (int s : subrs) c.n(s).op(10);
    square(c);
    c.op(14);
    return c;
}
CharString CharString::seac(int base, int accent) {
    CharString c;
    // The accent is placed at 100, 200, and base and accent are codes in the standard encoding. No
    // endchar follows, because seac ends the character itself.
    c.n(0).n(500).op(13).n(0).n(100).n(200).n(base).n(accent).esc(6);
    return c;
}
CharString CharString::subr_return() {
    CharString c;
    c.op(11);
    return c;
}

std::string type1_cleartext(const Type1FontSpec& spec) {
    std::string t;
    t += "%!PS-AdobeFont-1.0: " + spec.font_name + " 001.000\n";
    t += "%%Title: " + spec.font_name + "\n";
    t += "11 dict begin\n";
    t += "/FontInfo 2 dict dup begin\n/FullName (" + spec.font_name + ") readonly def\nend readonly def\n";
    t += "/FontName /" + spec.font_name + " def\n";
    if (spec.encoding.empty()) {
        t += "/Encoding StandardEncoding def\n";
    } else {
        // Fills the 256 entries with .notdef before the listed codes are put in; codes not listed
        // keep it.
        t += "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n";
        for (const auto& [code, name] : spec.encoding) t += "dup " + std::to_string(code) + " /" + name + " put\n";
        t += spec.encoding_end + "\n";
    }
    t += "/PaintType 0 def\n/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n";
    // The encrypted part has to begin right after the newline behind eexec, so nothing may be
    // added after this line.
    t += "/FontBBox {0 0 1000 1000} readonly def\ncurrentdict end\ncurrentfile eexec\n";
    return t;
}

std::string type1_private_text(const Type1FontSpec& spec) {
    // Four leading bytes that a reader of the eexec part drops after decryption.
    std::string p = std::string("\x11\x22\x33\x44", 4);
    p += "dup /Private 8 dict dup begin\n";
    p += "/RD {string currentfile exch readstring pop} executeonly def\n";
    p += "/ND {noaccess def} executeonly def\n";
    p += "/NP {noaccess put} executeonly def\n";
    // The charstrings are encrypted with len_iv whether or not it is written here. Readers take 4
    // when the entry is missing.
    if (spec.write_len_iv) p += "/lenIV " + std::to_string(spec.len_iv) + " def\n";
    p += "/BlueValues [] def\n/MinFeature {16 16} def\n/password 5839 def\n";
    if (spec.has_subrs) {
        std::vector<CharString> subrs = spec.subrs;
        // An empty list is replaced by four subroutines that only return, so a written array has
        // entries.
        if (subrs.empty()) subrs.assign(4, CharString::subr_return());
        p += "/Subrs " + std::to_string(subrs.size()) + " array\n";
        for (size_t i = 0; i < subrs.size(); ++i) {
            std::string bin = charstring_binary(subrs[i], spec.len_iv);
            // The length is that of the encrypted bytes with their leading ones. Exactly one space
            // may stand between RD and the data, since the reader counts from there.
            p += "dup " + std::to_string(i) + " " + std::to_string(bin.size()) + " RD " + bin + " " +
                 spec.subrs_terminator + "\n";
        }
        p += "ND\n";
    }
    std::vector<Type1Glyph> glyphs;
    bool has_notdef = false;
    for (const Type1Glyph& g : spec.glyphs) has_notdef = has_notdef || g.name == ".notdef";
    // A .notdef is put first unless the spec has its own. This comes before the dictionary size is
    // written, so that the size includes it.
    if (spec.add_notdef && !has_notdef) {
        CharString notdef;
        notdef.n(0).n(250).op(13).op(14);
        glyphs.push_back({".notdef", notdef});
    }
    glyphs.insert(glyphs.end(), spec.glyphs.begin(), spec.glyphs.end());
    p += "2 index /CharStrings " + std::to_string(glyphs.size()) + " dict dup begin\n";
    for (const Type1Glyph& g : glyphs) {
        std::string bin = charstring_binary(g.program, spec.len_iv);
        p += "/" + g.name + " " + std::to_string(bin.size()) + " RD " + bin + " " + spec.char_terminator + "\n";
    }
    p += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n";
    p += "mark currentfile closefile\n";
    return p;
}

std::string type1_trailer() {
    std::string t;
    // The 512 zeros that close an eexec part, in lines of 64; cleartomark then removes what is
    // left on the stack down to the mark.
    for (int i = 0; i < 8; ++i) t += std::string(64, '0') + "\n";
    t += "cleartomark\n";
    return t;
}

std::string eexec_encrypt(const std::string& plain) {
    uint16_t key = 55665;
    std::string out;
    out.reserve(plain.size());
    for (char c : plain) out.push_back(static_cast<char>(encrypt(static_cast<uint8_t>(c), key)));
    return out;
}

std::string eexec_decrypt(const std::string& cipher) {
    uint16_t key = 55665;
    std::string out;
    out.reserve(cipher.size());
    for (char c : cipher) out.push_back(static_cast<char>(decrypt(static_cast<uint8_t>(c), key)));
    return out;
}

std::string build_pfa(const Type1FontSpec& spec) {
    // The hexadecimal text ends with a newline, so the zeros of the trailer start on a line of
    // their own, which parse_reduced needs to find the end.
    return type1_cleartext(spec) + hex_lines(eexec_encrypt(type1_private_text(spec)), spec.hex_upper, spec.hex_line) +
           type1_trailer();
}

std::string pfb_segment(int type, const std::string& data) {
    std::string s;
    s.push_back(static_cast<char>(0x80));
    s.push_back(static_cast<char>(type));
    // The end segment has only its two marker bytes, no length and no data.
    if (type == 3) return s;
    uint32_t n = static_cast<uint32_t>(data.size());
    // The length goes lowest byte first: 300 is 2C 01 00 00.
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    return s + data;
}

std::string build_pfb(const Type1FontSpec& spec) {
    std::string cipher = eexec_encrypt(type1_private_text(spec));
    std::string s = pfb_segment(1, type1_cleartext(spec));
    size_t parts = static_cast<size_t>(spec.binary_segments < 1 ? 1 : spec.binary_segments);
    // The added 1 keeps the step above zero and the number of pieces within the one asked for:
    // 1000 bytes in 3 parts give 334, 334 and 332. The text was encrypted before cutting, so the
    // key runs on across the segments.
    size_t step = cipher.size() / parts + 1;
    for (size_t at = 0; at < cipher.size(); at += step) s += pfb_segment(2, cipher.substr(at, step));
    s += pfb_segment(1, type1_trailer());
    s += pfb_segment(3, "");
    return s;
}

std::string pfb_to_pfa(const std::string& pfb, bool upper, int line) {
    std::string out;
    size_t at = 0;
    // Stops at the end segment, at a byte that is not the marker, or at a header cut short, and
    // returns what was converted so far.
    while (at + 2 <= pfb.size() && static_cast<uint8_t>(pfb[at]) == 0x80) {
        int type = pfb[at + 1];
        if (type == 3 || at + 6 > pfb.size()) break;
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(pfb[at + 2 + i])) << (8 * i);
        // substr shortens the data when the file ends early; the position then lies past the end
        // and the loop stops.
        std::string data = pfb.substr(at + 6, n);
        at += 6 + n;
        if (type == 1) {
            // Each carriage return becomes a newline, so a pair of both gives two newlines.
            for (char& c : data)
                if (c == '\r') c = '\n';
            out += data;
        } else {
            out += hex_lines(data, upper, line);
        }
    }
    return out;
}

namespace {

// A plain reader of a decrypted private part: entries "dup N LEN RD " and
// "/NAME LEN RD ", their binary data skipped by length.
struct PlainReader {
    // Refers to the caller's string, which has to outlive the reader.
    const std::string& s;
    size_t pos = 0;

    bool skip_space() {
        while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
        return pos < s.size();
    }
    // Returns an empty string at the end of the text, which callers take as the end of a list.
    std::string word() {
        skip_space();
        size_t start = pos;
        while (pos < s.size() && !std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
        return s.substr(start, pos - start);
    }
    bool entry_data() {  // LEN RD <data>
        std::string len = word();
        word();
        if (len.empty() || !std::isdigit(static_cast<unsigned char>(len[0]))) return false;
        // After RD the position is on the single space before the data, hence the 1. The data may
        // contain spaces or names, so it is skipped by length and not searched.
        pos += 1 + std::stoul(len);
        return pos <= s.size();
    }
};

}  // namespace

ReducedFont parse_reduced(const std::string& output) {
    // ok stays false until the end, so an early return hands back the parts found up to there.
    ReducedFont r;
    size_t eexec = output.find("currentfile eexec");
    if (eexec == std::string::npos) return r;
    size_t hex_start = output.find('\n', eexec);
    if (hex_start == std::string::npos) return r;
    ++hex_start;
    r.cleartext = output.substr(0, hex_start);
    size_t at = hex_start;
    std::string bytes;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(at, end - at);
        // The first line made of zeros alone counts as the start of the trailer.
        if (!line.empty() && line.find_first_not_of('0') == std::string::npos) break;
        r.hex += line + "\n";
        r.hex_line_lengths.push_back(static_cast<int>(line.size()));
        // An odd last digit gives no byte but remains in the hex text; std::stoi throws on a pair
        // that does not start with a hexadecimal digit.
        for (size_t i = 0; i + 1 < line.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
        at = end + 1;
    }
    r.trailer = at < output.size() ? output.substr(at) : "";
    r.plain = eexec_decrypt(bytes);
    PlainReader p{r.plain};
    size_t subrs = r.plain.find("/Subrs ");
    size_t chars = r.plain.find("/CharStrings ");
    if (subrs == std::string::npos || chars == std::string::npos) return r;
    p.pos = subrs + 7;
    r.subrs_count_text = r.plain.substr(p.pos, r.plain.find(" array", p.pos) - p.pos);
    r.subrs_count = std::stoi(p.word());
    p.word();  // array
    for (;;) {
        // The word that ends the list is given back by restoring the position. After each entry's
        // data a single word is read as its terminator.
        size_t save = p.pos;
        std::string w = p.word();
        if (w != "dup") {
            p.pos = save;
            break;
        }
        r.subrs.push_back(std::stoi(p.word()));
        if (!p.entry_data()) return r;
        p.word();  // NP
    }
    // Searches again from behind the subroutines, because the first match could lie inside their
    // binary data.
    chars = r.plain.find("/CharStrings ", p.pos);
    if (chars == std::string::npos) return r;
    p.pos = chars + 13;
    r.charstrings_count_text = r.plain.substr(p.pos, r.plain.find(" dict", p.pos) - p.pos);
    r.charstrings_count = std::stoi(p.word());
    p.word();
    p.word();
    p.word();  // dict dup begin
    for (;;) {
        size_t save = p.pos;
        std::string w = p.word();
        if (w.empty() || w[0] != '/') {
            p.pos = save;
            break;
        }
        r.glyphs.push_back(w.substr(1));
        if (!p.entry_data()) return r;
        p.word();  // ND
    }
    r.ok = true;
    return r;
}

}  // namespace quorv::test

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/search_paths.hpp"
#include "driver/run.hpp"
#include "support/capture.hpp"
#include "type1/t1part.hpp"

namespace quorv::test {

SubsetRun run_subset(const std::string& dir, const std::string& font_file, const std::vector<int>& codes,
                     const char* vector_file, int debug, bool quiet) {
    reset_run_state();
    settings.quiet = quiet;
    paths.header.dirs = {pool_string((dir + "/").c_str()), QUORV_SOURCE_DIR "/prologues/"};
    for (uint8_t& c : used_codes) c = 0;
    for (int c : codes) used_codes[c] = 1;
    debug_flags = debug;
    SubsetRun run;
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    {
        CapturedDiag captured;
        t1part_begin_section();
        run.status = run_status([&] { run.result = download_font_subset(out, font_file.c_str(), vector_file); });
        t1part_end_section();
        run.messages = captured.text();
    }
    std::fclose(out);
    run.output.assign(buffer, size);
    std::free(buffer);
    debug_flags = 0;
    return run;
}

}  // namespace quorv::test
