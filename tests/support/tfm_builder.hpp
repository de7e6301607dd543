// Writes TFM files byte by byte from a readable description, so that a test
// shows the metrics, or the broken length, it is about.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quorv::test {

constexpr int32_t fix_one = 1 << 20;  // 1.0 as a TFM fix-word

struct TfmCharSpec {
    int code;
    int32_t width;            // fix-word, relative to the design size
    int32_t height = 0;
    int32_t depth = 0;
    int width_index = -1;     // >= 0: write this index instead of the width's
};

// Lengths to write instead of the true ones (-1: the true one).
struct TfmLengths {
    int lf = -1, lh = -1, bc = -1, ec = -1, nw = -1, nh = -1, nd = -1, ni = -1, nl = -1, nk = -1, ne = -1,
        np = -1;
};

struct TfmSpec {
    uint32_t checksum = 0;
    int32_t design_size = 10 * fix_one;  // points, as a fix-word
    std::vector<TfmCharSpec> chars;      // bc and ec come from the lowest and highest code
    std::vector<int32_t> params;         // param 1 is the slant
    int header_words = 2;                // checksum, design size, then zero words
    // The coding scheme ("TeX text"): header words 2 to 11, a length byte
    // and the text; the header grows to 12 words when it is shorter.
    std::string coding_scheme;
    TfmLengths lengths;                  // deliberate faults
    long truncate_to = -1;               // >= 0: cut the file to this many bytes
};

// The bytes of the TFM file; tables are index 0 = 0, then each distinct value
// in the order the characters name it.
std::string build_tfm(const TfmSpec& spec);

}  // namespace quorv::test
