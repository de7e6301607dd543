#include "output/output_stream.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstring>


namespace quorv {

OutputState out;
int32_t hh = 0, vv = 0;

namespace {

inline void put(int c) { putc_unlocked(c, out.stream); }
// Tokens and strings are short: copied into the stream's buffer while it
// has room (where the C library's stream is the one we know), which is
// cheaper than a locked fwrite call or a call per byte.
inline void put_text(const char* s, size_t n) {
    std::FILE* f = out.stream;
#if defined(__GLIBC__)
    // A line-buffered stream keeps its write end at the buffer's start: the
    // room is negative there, and every byte goes through the library.
    if (f->_IO_write_ptr != nullptr && f->_IO_write_end - f->_IO_write_ptr >= static_cast<std::ptrdiff_t>(n)) {
        std::memcpy(f->_IO_write_ptr, s, n);
        f->_IO_write_ptr += n;
        return;
    }
#endif
    std::fwrite(s, 1, n, f);
}

// put_text for a buffer of our own that can be read in whole words past
// its n bytes (n rounded up to 8): short texts are copied a word at a time,
// without a call.
inline void put_words(const char* s, size_t n) {
    std::FILE* f = out.stream;
#if defined(__GLIBC__)
    if (f->_IO_write_ptr != nullptr && f->_IO_write_end - f->_IO_write_ptr >= static_cast<std::ptrdiff_t>(n + 8)) {
        char* w = f->_IO_write_ptr;
        for (size_t i = 0; i < n; i += 8) std::memcpy(w + i, s + i, 8);
        f->_IO_write_ptr = w + n;
        return;
    }
#endif
    std::fwrite(s, 1, n, f);
}

inline void line_break() {
    put('\n');
    out.output_column = 0;
    out.at_delimiter = true;
}

// The separator rule for a token of n characters.
inline void separate(int n, bool single_char) {
    bool too_long = single_char ? out.output_column + 2 > 72 : out.output_column + n > 71;
    if ((!out.at_delimiter && out.output_column > 51) || too_long) {
        line_break();
    } else if (!out.at_delimiter) {
        put(' ');
        ++out.output_column;
    }
}

// A stretch of output assembled with the line state it leaves, straight
// into the stream's buffer while it has the room (else in memory, put into
// the stream in one piece): a move after a string is one piece of output,
// not a call per token. The rules of the line are those of separate(),
// flush_string() and the emitters, applied to the copy.
struct Stretch {
    static constexpr std::ptrdiff_t capacity = 256;
    char local[capacity];
    char* text = local;
    size_t n = 0;
    int column = out.output_column;
    bool at_delimiter = out.at_delimiter;

    Stretch() {
#if defined(__GLIBC__)
        std::FILE* f = out.stream;
        if (f->_IO_write_ptr != nullptr && f->_IO_write_end - f->_IO_write_ptr >= capacity) text = f->_IO_write_ptr;
#endif
    }
    Stretch(const Stretch&) = delete;
    Stretch& operator=(const Stretch&) = delete;
    // Into the stream when the stretch ends.
    ~Stretch() {
#if defined(__GLIBC__)
        if (text != local) {
            out.stream->_IO_write_ptr += n;
        } else
#endif
        {
            std::fwrite(local, 1, n, out.stream);
        }
        out.output_column = column;
        out.at_delimiter = at_delimiter;
    }

    void separate(int length, bool single_char) {
        bool too_long = single_char ? column + 2 > 72 : column + length > 71;
        if ((!at_delimiter && column > 51) || too_long) {
            text[n++] = '\n';
            column = 0;
            at_delimiter = true;
        } else if (!at_delimiter) {
            text[n++] = ' ';
            ++column;
        }
    }
    void number(int32_t v) {
        char digits[16];
        auto result = std::to_chars(digits, digits + sizeof digits, v);
        const size_t length = static_cast<size_t>(result.ptr - digits);
        separate(static_cast<int>(length), false);
        std::memcpy(text + n, digits, 16);
        n += length;
        column += static_cast<int>(length);
        at_delimiter = false;
    }
    void character(int c) {
        separate(1, true);
        text[n++] = static_cast<char>(c);
        ++column;
        at_delimiter = false;
    }
    void string() {
        const int length = out.pending_length;
        if (column + length > 69) {
            text[n++] = '\n';
            column = 0;
        }
        text[n++] = '(';
        std::memcpy(text + n, out.pending_string, 72);
        n += static_cast<size_t>(length);
        text[n++] = ')';
        column += length + 2;
        at_delimiter = true;
        out.pending_length = 0;
    }
};

inline void show_pending() {
    if (out.pending_length > 0) {
        flush_string();
        emit_char('p');
    }
}

}  // namespace

void attach_output(std::FILE* stream) {
    out.stream = stream;
    out.output_column = 0;
    out.at_delimiter = true;
    out.pending_length = 0;
    reset_printer_state();
    out.last_shift = 0;
}

namespace {
template <bool whole_words>
void emit_token_of(const char* text, size_t n) {
    show_pending();
    separate(static_cast<int>(n), false);
    if constexpr (whole_words) put_words(text, n);
    else put_text(text, n);
    out.output_column += static_cast<int>(n);
    out.at_delimiter = false;
}
}  // namespace

void emit_token(const char* text) { emit_token_of<false>(text, std::strlen(text)); }

void emit_char(int c) {
    separate(1, true);
    put(c);
    ++out.output_column;
    out.at_delimiter = false;
}

// Every move and character position goes through here: no formatting call.
void emit_number(int32_t n) {
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
    emit_token_of<true>(buffer, static_cast<size_t>(result.ptr - buffer));
}

// PostScript has no infinity and no NaN: such a value, or one that single
// precision cannot hold, is written as 0. Writers check their numbers
// first; this only keeps a value they missed from breaking the document.
void emit_real(double x) {
    char buffer[40];
    if (!std::isfinite(x)) x = 0;
    std::snprintf(buffer, sizeof buffer, "%g", x);
    emit_token(buffer);
}

void emit_fixed2(double x) {
    char buffer[64];
    float single = static_cast<float>(x);
    if (!std::isfinite(single)) single = 0;
    std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(single));
    emit_token(buffer);
}

void emit_newline() {
    if (out.output_column > 0) {
        put('\n');
        out.output_column = 0;
    }
    out.at_delimiter = true;
}

void emit_text(const char* text) {
    // A pending string is shown first, so that the text really stands alone on
    // its line instead of following the string's "p".
    show_pending();
    emit_newline();
    emit_token(text);
    emit_newline();
}

void emit_raw_char(int c) {
    if (out.output_column > 71) {
        put('\n');
        out.output_column = 0;
    }
    put(c);
    ++out.output_column;
    out.at_delimiter = true;
}

void emit_raw_text(const char* text) { std::fputs(text, out.stream); }

void emit_hex(const uint8_t* bytes, long n) {
    static const char digits[] = "0123456789ABCDEF";
    while (n > 0) {
        if (out.output_column > 70) {
            put('\n');
            out.output_column = 0;
        }
        long k = (72 - out.output_column) / 2;
        if (k > n) k = n;
        char line[80];
        for (long i = 0; i < k; ++i) {
            line[2 * i] = digits[bytes[i] >> 4];
            line[2 * i + 1] = digits[bytes[i] & 15];
        }
        put_words(line, static_cast<size_t>(2 * k));
        bytes += k;
        n -= k;
        out.output_column += static_cast<int>(2 * k);
    }
    out.at_delimiter = true;
}

void string_char(int c) {
    if (out.pending_length > 66) {
        flush_string();
        emit_char('p');
    }
    const StringCharForm& form = string_char_forms[c & 255];
    std::memcpy(out.pending_string + out.pending_length, form.text, 4);
    out.pending_length += form.length;
}

void flush_string() {
    if (out.output_column + out.pending_length > 69) {
        put('\n');
        out.output_column = 0;
    }
    put('(');
    // The pending string has room behind it for whole words.
    static_assert(sizeof out.pending_string >= 70 + 8);
    put_words(out.pending_string, static_cast<size_t>(out.pending_length));
    put(')');
    out.output_column += out.pending_length + 2;
    out.at_delimiter = true;
    out.pending_length = 0;
}

// A move the printer can take as a relative one. Differences of two pixel
// positions are formed in 64 bits; one that does not fit a 32-bit operand is
// written as an absolute move instead.
namespace {
inline bool fits_operand(int64_t d) { return d >= INT32_MIN && d <= INT32_MAX; }
}  // namespace

#if defined(__GLIBC__)
bool shift_after_string_by_amount(int64_t d) {
    if (!fits_operand(d)) return false;
    std::FILE* f = out.stream;
    out.last_shift = static_cast<int32_t>(d);
    int column = out.output_column;
    char* w = write_pending_string(f->_IO_write_ptr, column);
    // The amount, on the next line when it does not fit; then the letter
    // after a blank, or on the next line after a long one.
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, static_cast<int32_t>(d));
    const int n = static_cast<int>(result.ptr - digits);
    if (column + n > 71) {
        *w++ = '\n';
        column = 0;
    }
    std::memcpy(w, digits, 16);
    w += n;
    column += n;
    if (column > 51 || column + 2 > 72) {
        *w++ = '\n';
        column = 0;
    } else {
        *w++ = ' ';
        ++column;
    }
    *w++ = 'b';
    end_shift(f, w, column);
    return true;
}
#endif

void sync_position() {
    int64_t dv = static_cast<int64_t>(vv) - out.printer_v;
    int64_t d = static_cast<int64_t>(hh) - out.printer_h;
    if (dv == 0 && d == 0) return;
    if (dv == 0 && out.pending_length > 0 && shift_after_string(d)) {
        out.printer_h = hh;
        return;
    }
    Stretch s;
    if (dv != 0) {
        if (out.pending_length > 0) {
            s.string();
            s.number(hh);
            s.number(vv);
            s.character('y');
        } else if (d != 0 || !fits_operand(dv)) {
            s.number(hh);
            s.number(vv);
            s.character('a');
        } else {
            s.number(static_cast<int32_t>(dv));
            s.character('x');
        }
        out.printer_v = vv;
    } else {
        if (out.pending_length > 0) {
            s.string();
            int64_t change = d - out.last_shift;
            if (d >= -4 && d <= 4) {
                s.character('p' + static_cast<int>(d));
            } else if (change >= -4 && change <= 4) {
                s.character('g' + static_cast<int>(change));
                out.last_shift = static_cast<int32_t>(d);
            } else if (fits_operand(d)) {
                s.number(static_cast<int32_t>(d));
                s.character('b');
                out.last_shift = static_cast<int32_t>(d);
            } else {
                s.number(hh);
                s.number(vv);
                s.character('y');
            }
        } else if (fits_operand(d)) {
            s.number(static_cast<int32_t>(d));
            s.character('w');
        } else {
            s.number(hh);
            s.number(vv);
            s.character('a');
        }
    }
    out.printer_h = hh;
}

void font_letters(int n, char (&name)[font_name_size]) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr int two_letter_names = 21 * 62;  // first letters F to Z
    if (n < 1) n = 1;
    if (n > two_letter_names) {
        std::snprintf(name, font_name_size, "F%d", n);
        return;
    }
    name[0] = static_cast<char>('F' + (n - 1) / 62);
    name[1] = letters[(n - 1) % 62];
    name[2] = 0;
}

void select_ps_font(int section_number) {
    char name[font_name_size];
    font_letters(section_number, name);
    emit_token(name);
}

void reset_printer_state() {
    out.printer_h = out.printer_v = unknown_position;
    out.last_rule_width = out.last_rule_height = unknown_position;
    out.current_ps_font = -1;
}

void draw_char(int32_t pixel_width, int code, int section_number) {
    sync_position();
    if (out.current_ps_font != section_number) {
        select_ps_font(section_number);
        out.current_ps_font = section_number;
    }
    string_char(code);
    out.printer_h = hh + pixel_width;
}

InPlaceState draw_char_of_run(int32_t pixel_width, int code, int section_number, InPlaceState s) {
    store_in_place_state(s);
    draw_char(pixel_width, code, section_number);
    return in_place_state();
}

void draw_rule(int32_t width, int32_t height) {
    emit_number(hh);
    emit_number(vv);
    if (width == out.last_rule_width && height == out.last_rule_height) {
        emit_char('V');
    } else {
        emit_number(width);
        emit_number(height);
        emit_char('v');
        out.last_rule_width = width;
        out.last_rule_height = height;
    }
}

}  // namespace quorv
