// Cutting the decrypted private part into segments: the text up to the first
// subroutine, one segment per Subrs entry, the text between the arrays, one
// segment per CharStrings entry, and the rest.
#include <cstring>
#include <string_view>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "type1/t1part.hpp"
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

    // The cursor keeps a raw pointer into font.priv, so that buffer must not be resized while a
    // Cursor is in use, not even by the on_charstring callback.
    Cursor() : b(font.priv.data()), end(static_cast<int32_t>(font.priv.size())) {}

    std::string_view token() const {
        return {reinterpret_cast<const char*>(b) + token_start, static_cast<std::size_t>(token_length)};
    }

    // An optional '/' and '.', a letter, then letters and digits.
    int next_token() {
        // Bytes that cannot start a token are passed one at a time, so 5dup yields dup. On pt_end,
        // token_start and token_length still hold the previous token.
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
    bool number(int32_t& value, int32_t* at = nullptr, int32_t* width = nullptr) {
        while (pos < end && !digit(b[pos])) ++pos;
        if (pos >= end) return false;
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
        // data_offset points at the separator byte, and the data begin one byte later. In dup 5 12
        // RD the 5 is already read, length is 12, data_offset is 11, the data fill offsets 12 to
        // 23 and pos moves on to 24.
        seg.data_offset = pos - seg.start;
        seg.data_length = length;
        if (static_cast<int64_t>(end) - pos - 1 < length) return -4;
        pos += 1 + length;
        if (!skip_token()) return -4;
        return 0;
    }
};

// The rows stand in the order of the kw_ values, since a kind is used directly as the index into
// keyword_table.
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

// The words that may close an entry after its binary data: NP, ND and
// their long forms ("noaccess put", "noaccess def", "readonly def").
bool closing_word(std::string_view w) {
    return w == "NP" || w == "ND" || w == "put" || w == "def" || w == "noaccess" || w == "readonly" ||
           w == "executeonly" || w == "|" || w == "|-";
}

// A run of non-white, non-delimiting characters at the cursor, or empty.
std::string_view word_at(const Cursor& c) {
    int32_t q = c.pos;
    while (q < c.end && !delimiter(c.b[q])) ++q;
    return {reinterpret_cast<const char*>(c.b) + c.pos, static_cast<std::size_t>(q - c.pos)};
}

// The entries of a Subrs array, however many there are: the array may be
// declared larger than the entries it holds, and ends at the first word
// that neither opens an entry nor closes one.
void read_subrs(Cursor& c, SectionRecord& record) {
    record.first_segment = static_cast<int>(font.segments.size());
    int32_t index = 0;
    // The first entry: words before it (array) are skipped.
    for (;;) {
        int32_t before = c.pos;
        int kind = c.next_token();
        if (kind == pt_word && c.token() == "dup") break;
        if (kind != pt_word || c.token() != "array") {
            c.pos = before;
            record.end_segment = static_cast<int>(font.segments.size());
            add_segment(c.pos, seg_keep);
            return;
        }
    }
    for (;;) {
        FontSegment seg;
        seg.start = c.token_start;
        int code = 0;
        int32_t number = 0;
        if (!c.number(number)) code = -1;
        if (code == 0) code = c.binary_string(seg);
        if (code != 0) {
            note("%sin %d Subr string\n", reason_text(code), index);
            refuse("a subroutine entry is cut short");
        }
        seg.number = number;
        if (number <= 3) {
            seg.keep = seg_keep;
            if (number + 1 > record.kept_count) record.kept_count = number + 1;
        }
        font.segments.push_back(seg);
        ++index;
        // The words that close this entry belong to it; "dup" opens the next.
        bool next_entry = false;
        for (;;) {
            const int32_t before = c.pos;
            while (c.pos < c.end && white(c.b[c.pos])) ++c.pos;
            std::string_view w = word_at(c);
            if (w == "dup") {
                c.token_start = c.pos;
                c.pos += 3;
                next_entry = true;
                break;
            }
            if (w.empty() || !closing_word(w) || w == "ND" || w == "|-" || w == "def" || w == "readonly") {
                c.pos = before;  // the text after the array starts with its line end
                break;
            }
            c.pos += static_cast<int32_t>(w.size());
        }
        if (!next_entry) break;
    }
    record.end_segment = static_cast<int>(font.segments.size());
    add_segment(c.pos, seg_keep);
}

// The entries of the CharStrings dictionary, however many: it may be
// declared larger than the entries it holds, and ends at the first word
// that is not a glyph name and does not close an entry ("end").
void read_charstrings(Cursor& c, SectionRecord& record) {
    record.first_segment = static_cast<int>(font.segments.size());
    // Up to the first glyph name ("dict dup begin" before it).
    for (;;) {
        while (c.pos < c.end && white(c.b[c.pos])) ++c.pos;
        if (c.pos >= c.end) refuse("the CharStrings dictionary is cut short");
        if (c.b[c.pos] == '/') break;
        std::string_view w = word_at(c);
        if (w == "end") {
            record.end_segment = static_cast<int>(font.segments.size());
            add_segment(c.pos, seg_keep);
            return;
        }
        c.pos += w.empty() ? 1 : static_cast<int32_t>(w.size());
    }
    for (;;) {
        // A glyph name runs to the next delimiter, whatever it holds
        // (hyphen.alt, f_f, _foo), so that no two glyphs share a name.
        FontSegment seg;
        seg.start = c.pos;
        int32_t name_end = c.pos + 1;
        while (name_end < c.end && !delimiter(c.b[name_end])) ++name_end;
        c.pos = name_end;
        seg.name_length = name_end - seg.start;
        font.last_name.assign(segment_name(seg));
        int code = c.binary_string(seg);
        if (code != 0) {
            note("%sin Char string of '%s'\n", reason_text(code), printable(font.last_name).c_str());
            refuse("a glyph entry is cut short");
        }
        font.segments.push_back(seg);
        bool next_entry = false;
        for (;;) {
            const int32_t before = c.pos;
            while (c.pos < c.end && white(c.b[c.pos])) ++c.pos;
            if (c.pos < c.end && c.b[c.pos] == '/') {
                next_entry = true;
                break;
            }
            std::string_view w = word_at(c);
            if (w.empty() || !closing_word(w)) {
                c.pos = before;  // the text after the dictionary starts with its line end
                break;
            }
            c.pos += static_cast<int32_t>(w.size());
        }
        if (!next_entry) break;
    }
    record.end_segment = static_cast<int>(font.segments.size());
    add_segment(c.pos, seg_keep);
}

}  // namespace

void cut_private_part() {
    font.segments.clear();
    font.records.clear();
    font.charstrings_record = -1;
    add_segment(0, seg_keep);
    Cursor c;
    // The keywords in any order: lenIV may stand before or after the Subrs
    // (and even after the CharStrings, whose glyphs are traced only once
    // the whole part is read), a font may have no Subrs at all.
    for (;;) {
        int found = -1;
        while (found < 0) {
            int kind = c.next_token();
            if (kind == pt_end) break;
            if (kind != pt_name) continue;
            for (int k = kw_leniv; k <= kw_charstrings; ++k)
                if (is_keyword(c.token(), k)) found = k;
            if (found == kw_charstrings && font.charstrings_record >= 0) found = -1;
        }
        if (found < 0) break;
        // A definition has its count right after the keyword; another use
        // of the name ("/Subrs get") is not one.
        int32_t after = c.pos;
        while (after < c.end && white(c.b[after])) ++after;
        bool negative = after < c.end && c.b[after] == '-' && found == kw_leniv;
        if (negative) ++after;
        if (after >= c.end || !digit(c.b[after])) continue;
        SectionRecord record;
        record.kind = found;
        c.number(record.declared_count, &record.count_position, &record.count_width);
        font.records.push_back(record);
        SectionRecord& r = font.records.back();
        if (found == kw_leniv) {
            font.len_iv = negative ? -1 : r.declared_count;
        } else if (found == kw_subrs) {
            read_subrs(c, r);
        } else {
            font.charstrings_record = static_cast<int>(font.records.size()) - 1;
            read_charstrings(c, r);
        }
    }
    if (font.charstrings_record < 0) {
        note("\n ERROR: In <%s> keyword not found:", font.font_file.c_str());
        note("\n %dth > '%s' \n", kw_charstrings, keyword_table[kw_charstrings].name);
        refuse("its private part has no /CharStrings");
    }
}

}  // namespace quorv::t1
