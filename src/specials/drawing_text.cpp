/*
 * Turns the text of a drawing special into numbers and words by moving one cursor, p, along a
 * zero-terminated string. The readers that can fail work on a copy of the cursor and store it back
 * only on success, so a failed read leaves p in place for another attempt. read_point_number has
 * no way to report a failure and gives 0 instead. Both integer readers rest on scan_integer, while
 * read_real checks the syntax itself before strtof sees the characters.
 */
#include "specials/drawing_text.hpp"

#include <cmath>
#include <cstdlib>

namespace quorv {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Sign and digits at `s`; the end of what was read in *end (s itself when no
// digit follows).
int32_t scan_integer(const char* s, const char** end) {
    const char* q = s;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (!is_digit(*q)) {
        *end = s;
        return 0;
    }
    int64_t v = 0;
    // Further digits of a long number are consumed but no longer added: v stops growing once it
    // reaches 2^32, beyond both 32-bit limits, so the clamps below still apply and 64 bits cannot
    // overflow.
    for (; is_digit(*q); ++q)
        if (v < (int64_t{1} << 32)) v = v * 10 + (*q - '0');
    *end = q;
    if (negative) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}
}  // namespace

void DrawingText::skip_space() {
    while (is_space(*p)) ++p;
}

bool DrawingText::read_integer(int32_t* value) {
    const char* q = p;
    while (is_space(*q)) ++q;
    const char* end;
    int32_t v = scan_integer(q, &end);
    if (end == q) return false;
    *value = v;
    p = end;
    return true;
}

int32_t DrawingText::read_point_number() {
    const char* end;
    int32_t v = scan_integer(p, &end);
    p = end;
    return v;
}

bool DrawingText::read_real(float* value) {
    const char* q = p;
    while (is_space(*q)) ++q;
    const char* start = q;
    if (*q == '+' || *q == '-') ++q;
    int digits = 0;
    while (is_digit(*q)) ++q, ++digits;
    if (*q == '.') {
        ++q;
        while (is_digit(*q)) ++q, ++digits;
    }
    if (digits == 0) return false;
    // An exponent counts only when digits follow it ("1em" is 1 and "em").
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-') ++e;
        if (is_digit(*e)) {
            while (is_digit(*e)) ++e;
            q = e;
        }
    }
    // Only the characters checked above reach strtof (not "0x..." forms).
    char number[128];
    const long length = q - start;
    if (length >= static_cast<long>(sizeof number)) return false;
    for (long i = 0; i < length; ++i) number[i] = start[i];
    number[length] = 0;
    char* end = nullptr;
    float v = std::strtof(number, &end);
    // A number such as 1e99 becomes infinity in strtof and is refused by the finite test.
    if (end != number + length || !std::isfinite(v)) return false;
    *value = v;
    p = q;
    return true;
}

bool DrawingText::read_word(char* word, int max) {
    const char* q = p;
    while (is_space(*q)) ++q;
    int n = 0;
    while (n < max && *q != 0 && !is_space(*q)) word[n++] = *q++;
    word[n] = 0;
    if (n == 0) return false;
    p = q;
    return true;
}

}  // namespace quorv
