// The tokenizer of PostScript text around Type 1 fonts: the cleartext part
// of a font and encoding vector files. Comments, strings and procedure or
// array brackets are told apart from names and numbers, so that a name in
// a string or after a comment sign is never taken for a keyword, and names
// written without blanks between them ("/a/b/c") are each their own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/limits.hpp"

namespace quorv::t1 {

enum PsTokenKind { ps_end = 0, ps_number, ps_name, ps_word, ps_other };

struct PsTokenizer {
    const char* b;
    std::size_t pos = 0, end;
    std::size_t start = 0, length = 0;  // of the last token
    int32_t value = 0;                  // of the last number

    PsTokenizer(const char* text, std::size_t size) : b(text), end(size) {}

    static bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0; }
    static bool delimiter(char c) {
        return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
               c == '/' || c == '%';
    }
    static bool regular(char c) { return !white(c) && !delimiter(c); }

    std::string_view text() const { return {b + start, length}; }

    int next() {
        for (;;) {
            while (pos < end && white(b[pos])) ++pos;
            if (pos >= end) {
                start = pos;
                length = 0;
                return ps_end;
            }
            if (b[pos] != '%') break;
            while (pos < end && b[pos] != '\n' && b[pos] != '\r') ++pos;
        }
        start = pos;
        char c = b[pos];
        if (c == '(') {
            int depth = 0;
            while (pos < end) {
                char d = b[pos++];
                if (d == '\\') {
                    ++pos;
                } else if (d == '(') {
                    ++depth;
                } else if (d == ')' && --depth == 0) {
                    break;
                }
            }
            if (pos > end) pos = end;
            return finish(ps_other);
        }
        if (c == '<' && pos + 1 < end && b[pos + 1] != '<' && b[pos + 1] != '~') {
            while (pos < end && b[pos] != '>') ++pos;
            if (pos < end) ++pos;
            return finish(ps_other);
        }
        if (delimiter(c) && c != '/') {
            ++pos;
            if ((c == '<' || c == '>') && pos < end && b[pos] == c) ++pos;
            return finish(ps_other);
        }
        if (c == '/') {
            ++pos;
            if (pos < end && b[pos] == '/') ++pos;
            while (pos < end && regular(b[pos])) ++pos;
            return finish(ps_name);
        }
        while (pos < end && regular(b[pos])) ++pos;
        return finish(integer() ? ps_number : ps_word);
    }

private:
    int finish(int kind) {
        length = pos - start;
        return kind;
    }
    bool integer() {
        std::size_t i = start;
        bool negative = false;
        if (b[i] == '-' || b[i] == '+') {
            negative = b[i] == '-';
            ++i;
        }
        if (i >= pos) return false;
        int64_t v = 0;
        for (; i < pos; ++i) {
            if (b[i] < '0' || b[i] > '9') return false;
            if (v < limits::type1_number) v = v * 10 + (b[i] - '0');
        }
        if (v > limits::type1_number) v = limits::type1_number;
        value = static_cast<int32_t>(negative ? -v : v);
        return true;
    }
};

}  // namespace quorv::t1
