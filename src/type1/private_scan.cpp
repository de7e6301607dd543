// Cutting the decrypted private part into segments: the text up to the first
// subroutine, one segment per Subrs entry, the text between the arrays, one
// segment per CharStrings entry, and the rest.
#include <cstring>
#include <string_view>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "type1/type1_font.hpp"

namespace quorv::t1 {

namespace {

enum PrivateTokenKind { pt_end = 0, pt_word = 2, pt_name = 3, pt_dot_name = 4 };

bool letter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool white(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0; }
bool delimiter(uint8_t c) {
    return white(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// A bounds-checked cursor over the decrypted private part.
struct Cursor {
    const uint8_t* b;
    int32_t pos = 0;
    int32_t end;
    int32_t token_start = 0, token_length = 0;

    Cursor() : b(font.priv.data()), end(static_cast<int32_t>(font.priv.size())) {}

    std::string_view token() const {
        return {reinterpret_cast<const char*>(b) + token_start, static_cast<std::size_t>(token_length)};
    }

    // An optional '/' and '.', a letter, then letters and digits.
    int next_token() {
        while (pos < end) {
            int32_t q = pos;
            bool slash = b[q] == '/';
            if (slash) ++q;
            bool dot = q < end && b[q] == '.';
            if (dot) ++q;
            if (q < end && letter(b[q])) {
                ++q;
                while (q < end && (letter(b[q]) || digit(b[q]))) ++q;
                token_start = pos;
                token_length = q - pos;
                pos = q;
                return slash && dot ? pt_dot_name : (slash || dot ? pt_name : pt_word);
            }
            ++pos;
        }
        return pt_end;
    }

    // Digits after the next run of non-digits; false at the end of the part.
    bool number(int32_t& value, int32_t* at = nullptr, int32_t* width = nullptr, bool* negative = nullptr) {
        while (pos < end && !digit(b[pos])) ++pos;
        if (pos >= end) return false;
        if (negative != nullptr) *negative = pos > 0 && b[pos - 1] == '-';
        int32_t start = pos;
        int64_t v = 0;
        while (pos < end && digit(b[pos])) {
            if (v < limits::type1_number) v = v * 10 + (b[pos] - '0');
            ++pos;
        }
        value = static_cast<int32_t>(v > limits::type1_number ? limits::type1_number : v);
        if (at != nullptr) *at = start;
        if (width != nullptr) *width = pos - start;
        return true;
    }

    // White space, then one run of anything else.
    bool skip_token() {
        while (pos < end && white(b[pos])) ++pos;
        if (pos >= end) return false;
        while (pos < end && !white(b[pos])) ++pos;
        return true;
    }

    // The binary string of an entry whose segment begins at `start`: its
    // length, a token (RD), a separator byte, the data, a token (ND, NP).
    int binary_string(FontSegment& seg) {
        int32_t length = 0;
        if (!number(length)) return -2;
        if (!skip_token()) return -3;
        seg.data_offset = pos - seg.start;
        seg.data_length = length;
        if (static_cast<int64_t>(end) - pos - 1 < length) return -4;
        pos += 1 + length;
        if (!skip_token()) return -4;
        return 0;
    }
};

struct Keyword {
    const char* name;
    int kind;
};
// The font format names the key lenIV; both spellings are looked for.
constexpr Keyword keyword_table[] = {{"/LenIV", kw_leniv}, {"/Subrs", kw_subrs}, {"/CharStrings", kw_charstrings}};

bool is_keyword(std::string_view token, int kind) {
    if (token == keyword_table[kind].name) return true;
    return kind == kw_leniv && token == "/lenIV";
}

void add_segment(int32_t start, int8_t keep) {
    FontSegment s;
    s.start = start;
    s.keep = keep;
    font.segments.push_back(s);
}

void read_subrs(Cursor& c, SectionRecord& record) {
    record.first_segment = static_cast<int>(font.segments.size());
    bool two_word_terminator = false;
    for (int32_t index = 0; index < record.declared_count; ++index) {
        bool other_words = false;
        for (;;) {
            int kind = c.next_token();
            if (kind == pt_end) {
                report_error(format_error("Token 'def' not found in %d Subr string", index));
                structural_error();
            }
            if (kind == pt_word && c.token() == "dup") break;
            other_words = true;
        }
        if (index > 0 && other_words) two_word_terminator = true;
        FontSegment seg;
        seg.start = c.token_start;
        int code = 0;
        int32_t number = 0;
        if (!c.number(number)) code = -1;
        if (code == 0) code = c.binary_string(seg);
        if (code == 0 && index > 0 && two_word_terminator) c.skip_token();
        if (code != 0) {
            report_error(format_error("%sin %d Subr string", reason_text(code) + 1, index));
            structural_error();
        }
        seg.number = number;
        if (number <= 3) {
            seg.keep = seg_keep;
            if (number + 1 > record.kept_count) record.kept_count = number + 1;
        }
        font.segments.push_back(seg);
    }
    record.end_segment = static_cast<int>(font.segments.size());
    add_segment(c.pos, seg_keep);
}

void read_charstrings(Cursor& c, SectionRecord& record, void (*on_charstring)(int)) {
    record.first_segment = static_cast<int>(font.segments.size());
    for (int32_t index = 0; index < record.declared_count; ++index) {
        int kind;
        while ((kind = c.next_token()) != pt_end && c.b[c.token_start] != '/') {
        }
        if (kind == pt_end) {
            report_error(format_error("File <%s> ended before all chars have been found.", font.font_file.c_str()));
            report_error(format_error("We scan %d Chars from %d", index, record.declared_count));
            report_error(format_error("Last seen token was '%s'", printable(font.last_name).c_str()));
            structural_error();
        }
        // A glyph name runs to the next delimiter, whatever it holds
        // (hyphen.alt, f_f), so that no two glyphs share a name.
        int32_t name_end = c.pos;
        while (name_end < c.end && !delimiter(c.b[name_end])) ++name_end;
        c.pos = name_end;
        FontSegment seg;
        seg.start = c.token_start;
        seg.name_length = name_end - c.token_start;
        font.last_name.assign(segment_name(seg));
        int code = c.binary_string(seg);
        if (code != 0) {
            report_error(format_error("%sin Char string of '%s'", reason_text(code) + 1, printable(font.last_name).c_str()));
            structural_error();
        }
        font.segments.push_back(seg);
        record.end_segment = static_cast<int>(font.segments.size());
        on_charstring(record.end_segment - 1);
    }
    record.end_segment = static_cast<int>(font.segments.size());
    add_segment(c.pos, seg_keep);
}

}  // namespace

void cut_private_part(void (*on_charstring)(int segment)) {
    font.segments.clear();
    font.records.clear();
    add_segment(0, seg_keep);
    Cursor c;
    // The keywords looked for next: lenIV or Subrs first, Subrs after lenIV,
    // then more Subrs or the CharStrings.
    int window_first = kw_leniv, window_last = kw_subrs;
    for (;;) {
        int found = -1;
        while (found < 0) {
            int kind = c.next_token();
            if (kind == pt_end) {
                report_error(format_error("ERROR: In <%s> keyword not found:", font.font_file.c_str()));
                for (int k = window_first; k <= window_last; ++k)
                    report_error(format_error("%dth > '%s'", k, keyword_table[k].name));
                structural_error();
            }
            if (kind != pt_name) continue;
            for (int k = window_first; k <= window_last; ++k)
                if (is_keyword(c.token(), k)) found = k;
        }
        SectionRecord record;
        record.kind = found;
        bool negative = false;
        if (!c.number(record.declared_count, &record.count_position, &record.count_width, &negative)) {
            report_error(format_error("ERROR: Number not found for '%s' in <%s>", keyword_table[found].name,
                                      font.font_file.c_str()));
            structural_error();
        }
        font.records.push_back(record);
        SectionRecord& r = font.records.back();
        if (found == kw_leniv) {
            font.len_iv = negative ? -1 : r.declared_count;
            window_first = window_last = kw_subrs;
        } else if (found == kw_subrs) {
            read_subrs(c, r);
            window_first = kw_subrs;
            window_last = kw_charstrings;
        } else {
            read_charstrings(c, r, on_charstring);
            break;
        }
    }
}

}  // namespace quorv::t1
