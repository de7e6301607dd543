// Test fixtures for Type 1 fonts: tiny fonts with chosen subroutines, glyph
// programs, accented characters and encodings, encrypted and written in PFA
// or PFB form; and a reader that decrypts a reduced font again so that a test
// can see which subroutines and glyphs it kept.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorv::test {

// A charstring program in plain form (before the charstring encryption).
struct CharString {
    std::vector<uint8_t> bytes;
    CharString& n(int32_t value);           // a number in its shortest encoding
    CharString& op(int code);               // a one-byte command
    CharString& esc(int code);              // 12 and an escape command
    CharString& raw(std::vector<uint8_t> b);
    // Common shapes.
    static CharString glyph(int width);             // hsbw, a square, endchar
    static CharString calling(int width, std::vector<int> subrs);  // hsbw, callsubr each, a square, endchar
    static CharString seac(int base, int accent);   // hsbw and seac with standard codes
    static CharString subr_return();                // return
};

struct Type1Glyph {
    std::string name;  // without the slash
    CharString program;
};

struct Type1FontSpec {
    std::string font_name = "QTestFont";
    // Empty: "/Encoding StandardEncoding def"; else the font's own encoding
    // written as one "dup CODE /NAME put" line each.
    std::vector<std::pair<int, std::string>> encoding;
    std::string encoding_end = "readonly def";  // the line after the dup lines
    std::vector<CharString> subrs;              // empty: four plain returns
    bool has_subrs = true;
    std::vector<Type1Glyph> glyphs;             // .notdef is added first unless present
    bool add_notdef = true;
    int len_iv = 4;
    bool write_len_iv = false;
    std::string subrs_terminator = "NP";        // or "noaccess put"
    std::string char_terminator = "ND";
    // PFA form.
    bool hex_upper = true;
    int hex_line = 64;                          // digits per line
    // PFB form: the private part cut into this many binary segments.
    int binary_segments = 1;
};

// The decrypted private part of the font.
std::string type1_private_text(const Type1FontSpec& spec);
std::string type1_cleartext(const Type1FontSpec& spec);
std::string type1_trailer();
std::string build_pfa(const Type1FontSpec& spec);
std::string build_pfb(const Type1FontSpec& spec);
// Segment type 1 (ASCII), 2 (binary), 3 (end) of a PFB file.
std::string pfb_segment(int type, const std::string& data);

// eexec encryption of a plain private part, 4 leading bytes included.
std::string eexec_encrypt(const std::string& plain);
std::string eexec_decrypt(const std::string& cipher);
// A PFB file in PFA form: its binary segments as hexadecimal lines.
std::string pfb_to_pfa(const std::string& pfb, bool upper = false, int line = 64);

// A reduced font as quorv wrote it, taken apart.
struct ReducedFont {
    std::string cleartext;   // up to and including the "currentfile eexec" line
    std::string hex;         // the hexadecimal lines
    std::string plain;       // the decrypted private part
    std::string trailer;     // from the first zeros line on
    std::vector<int> subrs;  // numbers of the Subrs entries, in order
    std::vector<std::string> glyphs;  // names of the CharStrings entries, in order
    std::optional<int> subrs_count, charstrings_count;  // as declared
    std::string subrs_count_text, charstrings_count_text;  // the count with its padding
    bool ok = false;         // the private part could be taken apart
    std::vector<int> hex_line_lengths;
};
ReducedFont parse_reduced(const std::string& output);

// Standard-encoding codes of a few glyphs, for seac.
constexpr int std_A = 65, std_E = 69, std_acute = 194, std_grave = 193;

}  // namespace quorv::test

namespace quorv::test {

// One call of download_font_subset on a fresh run state, with the header
// path set to `dir` and this tree's prologues (for ad.enc).
struct SubsetRun {
    int result = 0;                 // the return value, when it returned
    std::optional<int> status;      // the run's end status, when it ended
    std::string output;             // what was written to the stream
    std::string messages;           // what was printed on the message stream
};
SubsetRun run_subset(const std::string& dir, const std::string& font_file, const std::vector<int>& codes,
                     const char* vector_file = nullptr, int debug = 0, bool quiet = false);

}  // namespace quorv::test
