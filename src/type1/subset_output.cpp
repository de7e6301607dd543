// Writing the reduced font: the cleartext as read (its own encoding cut down
// to the kept glyphs), the kept segments of the private part encrypted again
// as lower-case hexadecimal lines of 64 digits, then the trailer as read.
#include <cstring>

#include "type1/eexec.hpp"
#include "type1/type1_font.hpp"

namespace quorv::t1 {

void write_text(const char* text, std::size_t length) {
    if (length == 0) return;
    std::fwrite(text, 1, length, font.out);
    font.line_open = text[length - 1] != '\n';
}

void close_open_line() {
    if (font.line_open) write_text("\n", 1);
}

void cleartext_line(const char* line, std::size_t length, int mark) {
    if (mark == not_held) {
        if (!font.holding) {
            write_text(line, length);
            return;
        }
        mark = -3;
    }
    font.held.push_back(HeldLine{mark, std::string(line, length)});
}

namespace {

// The count after /Subrs or /CharStrings becomes the kept count, at the
// width the font gave it, so that nothing else in the text moves.
void rewrite_counts() {
    for (const SectionRecord& r : font.records) {
        if (r.kind == kw_leniv) continue;
        char digits[16];
        int n = std::snprintf(digits, sizeof digits, "%d", r.kept_count);
        if (n <= 0 || n > r.count_width) continue;  // cannot be: kept never exceeds declared
        if (r.count_position < 0 || static_cast<std::size_t>(r.count_position) + static_cast<std::size_t>(r.count_width) >
                                        font.priv.size())
            continue;
        uint8_t* at = font.priv.data() + r.count_position;
        for (int i = 0; i < r.count_width; ++i) at[i] = i < n ? static_cast<uint8_t>(digits[i]) : ' ';
    }
}

void write_held_lines() {
    if (font.held.empty()) return;
    // The codes whose glyphs are in the reduced font: those recorded for the
    // kept entries, and every used code of a kept glyph's name.
    bool kept[256];
    std::memcpy(kept, font.code_kept, sizeof kept);
    for (const SectionRecord& r : font.records) {
        if (r.kind != kw_charstrings) continue;
        for (int i = r.first_segment; i < r.end_segment; ++i) {
            const FontSegment& s = font.segments[static_cast<std::size_t>(i)];
            if (s.keep == seg_keep && s.number >= 0 && s.number < 256) kept[s.number] = true;
        }
    }
    const EncodingList* list = font.kind == EncodingKind::afm ? &font.afm_list : &font.font_encoding;
    for (const EncodingEntry& e : *list)
        if (e.code >= 0 && e.code < 256 && kept[e.code]) std::fprintf(font.out, "dup %d %s put\n", e.code, e.name.c_str());
    if (font.kind == EncodingKind::afm) {
        std::fputs("readonly def\n", font.out);
        for (const HeldLine& h : font.held)
            if (h.mark == -3) write_text(h.text.data(), h.text.size());
    } else {
        for (const HeldLine& h : font.held)
            if (h.mark < 0) write_text(h.text.data(), h.text.size());
    }
    font.held.clear();
    font.holding = false;
}

}  // namespace

void write_private_part() {
    rewrite_counts();
    write_held_lines();
    static const char hex[] = "0123456789abcdef";
    char line[66];
    int digits = 0;
    uint16_t key = eexec_key;
    const uint8_t* b = font.priv.data();
    const int count = static_cast<int>(font.segments.size());
    for (int i = 0; i < count; ++i) {
        FontSegment& s = font.segments[static_cast<std::size_t>(i)];
        if (s.keep != seg_keep) continue;
        s.keep = seg_drop;
        const int32_t end = segment_end(i);
        for (int32_t at = s.start; at < end; ++at) {
            uint8_t c = encrypt_byte(b[at], key);
            line[digits++] = hex[c >> 4];
            line[digits++] = hex[c & 15];
            if (digits == 64) {
                line[64] = '\n';
                write_text(line, 65);
                digits = 0;
            }
        }
    }
    if (digits > 0) {
        line[digits++] = '\n';
        write_text(line, static_cast<std::size_t>(digits));
    }
    font.priv.clear();
}

}  // namespace quorv::t1
