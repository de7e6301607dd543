// Writing the reduced font: the cleartext as read (its own encoding cut down
// to the kept glyphs), the kept segments of the private part encrypted again
// as lower-case hexadecimal lines of 64 digits, then the trailer as read.
#include <cstring>

#include "type1/eexec.hpp"
#include "type1/type1_font.hpp"

namespace quorv::t1 {

namespace {

// The count after /Subrs or /CharStrings becomes the kept count, at the
// width the font gave it, so that nothing else in the text moves.
void rewrite_counts() {
    for (const SectionRecord& r : font.records) {
        if (r.kind == kw_leniv) continue;
        char digits[16];
        int n = std::snprintf(digits, sizeof digits, "%d", r.kept_count);
        if (n <= 0 || n > r.count_width) continue;  // a subroutine numbered beyond the count keeps it
        if (r.count_position < 0 || static_cast<std::size_t>(r.count_position) + static_cast<std::size_t>(r.count_width) >
                                        font.priv.size())
            continue;
        uint8_t* at = font.priv.data() + r.count_position;
        for (int i = 0; i < r.count_width; ++i) at[i] = i < n ? static_cast<uint8_t>(digits[i]) : ' ';
    }
}

bool glyph_kept(const std::string& name) {
    auto found = font.glyph_segment.find(name);
    return found != font.glyph_segment.end() && font.segments[static_cast<std::size_t>(found->second)].keep == seg_keep;
}

// The cleartext with the entries of an own encoding that name dropped
// glyphs taken out: each entry goes with the blanks and the one line end
// after it; a kept one is written "dup CODE /NAME put" in its place, so
// that whatever stands between the entries keeps its order.
void write_cleartext() {
    const std::string& clear = font.file.cleartext;
    std::string& out = font.text;
    if (font.font_encoding.empty()) {
        out += clear;
        return;
    }
    std::size_t at = 0;
    for (const EncodingEntry& e : font.font_encoding) {
        out.append(clear, at, e.start - at);
        std::size_t tail = e.end;
        while (tail < clear.size() && (clear[tail] == ' ' || clear[tail] == '\t')) ++tail;
        bool line_end = tail < clear.size() && clear[tail] == '\n';
        if (line_end) ++tail;
        if (glyph_kept(e.name)) {
            char entry[64];
            std::snprintf(entry, sizeof entry, "dup %d ", e.code);
            out += entry;
            out += e.name;
            out += " put";
            if (line_end) out += '\n';
            else out.append(clear, e.end, tail - e.end);
        }
        at = tail;
    }
    out.append(clear, at, std::string::npos);
}

}  // namespace

void write_reduced_font() {
    font.text.reserve(font.file.cleartext.size() + 2 * font.priv.size() + font.priv.size() / 32 + 2 +
                      font.file.trailer.size());
    write_cleartext();
    rewrite_counts();
    HexLines hex{font.text};
    uint16_t key = eexec_key;
    const uint8_t* b = font.priv.data();
    const int count = static_cast<int>(font.segments.size());
    for (int i = 0; i < count; ++i) {
        FontSegment& s = font.segments[static_cast<std::size_t>(i)];
        if (s.keep != seg_keep) continue;
        s.keep = seg_drop;
        const int32_t end = segment_end(i);
        for (int32_t at = s.start; at < end; ++at) hex.put(encrypt_byte(b[at], key));
    }
    hex.finish();
    font.text += font.file.trailer;
}

}  // namespace quorv::t1
