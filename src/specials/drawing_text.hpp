// The reader of numbers and unit names in the texts of the drawing specials
// (tpic commands and the zq: family): one cursor over the text, used by
// every handler of both languages.
#pragma once
#include <cstdint>

namespace quorv {

struct DrawingText {
    const char* p;

    explicit DrawingText(const char* text) : p(text) {}
    bool at_end() const { return *p == 0; }
    // Skips blanks, tabs, line ends and other white space.
    void skip_space();
    // White space, an optional sign and decimal digits; the value is held
    // within the 32-bit range (a longer number stops at its limit).
    // False, with nothing consumed, when no digit follows.
    bool read_integer(int32_t* value);
    // White space, then a decimal number with an optional sign, fraction and
    // exponent, in single precision. Names such as inf or nan and values
    // beyond single precision are not numbers here: a drawing made from them
    // would not print. False, with nothing consumed, when none follows.
    bool read_real(float* value);
    // White space, then up to `max` characters that are not white space,
    // into `word` (which holds max + 1). False when none follows.
    bool read_word(char* word, int max);
    // An optional sign and digits without white space before them, as a
    // point number is written; 0 when no digit follows.
    int32_t read_point_number();
};

}  // namespace quorv
