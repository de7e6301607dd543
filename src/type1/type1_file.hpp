// The file forms of a Type 1 font, told from the bytes: PFA (text with the
// private part as hexadecimal digits), the same text with the private part
// as raw binary (the ".t1" form), and PFB (segments of text and binary
// data). Each is taken apart into the same three pieces.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quorv::t1 {

enum class FontForm { pfa, binary, pfb };

struct Type1File {
    FontForm form = FontForm::pfa;
    // Up to and including the line with "currentfile eexec"; every line
    // ends in a line feed.
    std::string cleartext;
    // The private part, still encrypted (for a whole download), or
    // decrypted (for a reduction): see read_type1_file.
    std::vector<uint8_t> cipher;
    std::vector<uint8_t> plain;
    // What follows the private part (the zeros, cleartomark and anything
    // after them), line ends made line feeds.
    std::string trailer;
};

// Reads and takes apart a whole font file: the private part into `plain`
// decrypted when `decrypt`, else into `cipher` as it is (except in a PFA,
// whose form alone is told then: it is copied as text). False, with a
// short reason, when the bytes are not a Type 1 font in any of the forms.
bool read_type1_file(std::FILE* f, Type1File& font, bool decrypt, const char** reason);

// Encrypted bytes as lower-case hexadecimal lines of 64 digits.
struct HexLines {
    std::string& to;
    int digits = 0;
    void put(uint8_t b) {
        static const char hex[] = "0123456789abcdef";
        to.push_back(hex[b >> 4]);
        to.push_back(hex[b & 15]);
        digits += 2;
        if (digits == 64) {
            to.push_back('\n');
            digits = 0;
        }
    }
    // A last, shorter line.
    void finish() {
        if (digits > 0) to.push_back('\n');
        digits = 0;
    }
};

}  // namespace quorv::t1
