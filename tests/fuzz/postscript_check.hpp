// What the fuzz harnesses of the writers check in the PostScript they
// produce: every number outside a string is one PostScript reads (no
// infinity, no NaN, nothing past single precision), and, when
// QUORV_FUZZ_PS_SAMPLE names a directory, every 64th output is kept there for
// Ghostscript (tests/fuzz/check_postscript_sample.sh renders them inside the
// prologues). Header-only, for the fuzzers and their replays alike.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorv::fuzz {

inline bool number_character(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Aborts (a finding for the fuzzer) at the first token outside a string
// that is an infinity, a NaN or a number PostScript cannot hold.
inline void check_postscript_numbers(const std::string& text) {
    size_t i = 0;
    int depth = 0;  // inside (...), escapes honoured
    while (i < text.size()) {
        char c = text[i];
        if (depth > 0) {
            if (c == '\\') ++i;
            else if (c == '(') ++depth;
            else if (c == ')') --depth;
            ++i;
            continue;
        }
        if (c == '(') {
            ++depth;
            ++i;
            continue;
        }
        if (c == '%') {  // a comment, to the line end
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] > ' ' && text[end] != '(' && text[end] != '[' && text[end] != ']' &&
               text[end] != '{' && text[end] != '}')
            ++end;
        if (end == i) {
            ++i;
            continue;
        }
        const std::string token = text.substr(i, end - i);
        std::string lower;
        for (char t : token) lower += static_cast<char>(t >= 'A' && t <= 'Z' ? t + 32 : t);
        if (lower == "inf" || lower == "-inf" || lower == "nan" || lower == "-nan") {
            std::fprintf(stderr, "PostScript check: %s in the output\n", token.c_str());
            std::abort();
        }
        bool numeric = token.find_first_of("0123456789") != std::string::npos;
        for (char t : token) numeric = numeric && number_character(t);
        if (numeric) {
            double v = std::strtod(token.c_str(), nullptr);
            if (!std::isfinite(v) || std::fabs(v) > 3.4e38) {
                std::fprintf(stderr, "PostScript check: number %s\n", token.c_str());
                std::abort();
            }
        }
        i = end;
    }
}

// Keeps every 64th output in $QUORV_FUZZ_PS_SAMPLE as KIND-N.ps.
inline void keep_postscript_sample(const std::string& text, const char* kind) {
    static const char* dir = std::getenv("QUORV_FUZZ_PS_SAMPLE");
    static unsigned long count = 0;
    if (dir == nullptr || (count++ % 64) != 0) return;
    std::string name = std::string(dir) + "/" + kind + "-" + std::to_string(count / 64) + ".ps";
    if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

}  // namespace quorv::fuzz
