// The tokenizer of the lines of AFM files (the font's text and encoding
// vectors are read by ps_tokens.hpp). A '%' or the end of the line ends the
// line; characters that cannot start a token are skipped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/limits.hpp"

namespace quorv::t1 {

enum LineTokenKind { lt_end = 0, lt_word = 2, lt_name = 3, lt_number = 5 };

struct LineTokenizer {
    const char* p;
    const char* end;
    std::string_view text;  // the last token
    int32_t value = 0;      // the last number

    LineTokenizer(const char* line, std::size_t length) : p(line), end(line + length) {}

    static bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    static bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

    int next() {
        while (p < end) {
            char c = *p;
            if (c == '%') {
                p = end;
                break;
            }
            if (digit(c) || (c == '-' && p + 1 < end && digit(p[1]))) return number();
            const char* q = p;
            if (c == '/') {
                ++q;
                if (q < end && *q == '.' && (q + 1 == end || white(q[1]))) {
                    text = std::string_view(p, 2);  // "/." alone is a name of its own
                    p += 2;
                    return lt_name;
                }
            }
            if (q < end && *q == '.') ++q;
            if (q < end && letter(*q)) {
                const char* start = p;
                while (q < end && !white(*q)) ++q;
                p = q;
                text = std::string_view(start, static_cast<std::size_t>(q - start));
                return *start == '/' ? lt_name : lt_word;
            }
            ++p;
        }
        text = {};
        return lt_end;
    }

private:
    int number() {
        const char* start = p;
        bool negative = *p == '-';
        if (negative) ++p;
        int64_t v = 0;
        while (p < end && digit(*p)) {
            if (v < limits::type1_number) v = v * 10 + (*p - '0');
            ++p;
        }
        if (v > limits::type1_number) v = limits::type1_number;
        value = static_cast<int32_t>(negative ? -v : v);
        text = std::string_view(start, static_cast<std::size_t>(p - start));
        return lt_number;
    }
};

}  // namespace quorv::t1
