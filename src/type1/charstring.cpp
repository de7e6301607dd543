// The charstring interpreter of the glyph selection: it runs a kept glyph
// program only far enough to find the subroutines it calls (directly or
// through the hint-replacement idiom of othersubr 3) and the two components
// of an accented character built with seac.
#include <algorithm>
#include <cstring>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "type1/eexec.hpp"
#include "type1/type1_font.hpp"

namespace quorv::t1 {

namespace {

enum Marker : int32_t { m_seac = 6, m_callsubr = 10, m_callothersubr = 16, m_pop = 17 };

struct Interpreter {
    int32_t stack[limits::charstring_stack];
    bool marker[limits::charstring_stack];
    int depth = 0;
    int pending = 0;  // stack cells taken by command markers since the last clear
    int level = 0;
    int subrs_record = -1;
    bool first_pass = true;
    bool seac_missing = false;
    bool traced[limits::charstring_nesting + 2] = {};

    bool push(int32_t v, bool is_marker) {
        if (depth >= limits::charstring_stack) return false;
        stack[depth] = v;
        marker[depth] = is_marker;
        ++depth;
        return true;
    }
    void clear() { depth = pending = 0; }

    void trace(int label, int failure) {
        if (failure != 0) {
            debug_print("\n            ERROR: %s", reason_text(failure));
        } else if (!traced[level]) {
            debug_print("\n              Top: ");
        } else {
            debug_print("             Back: ");
        }
        traced[level] = true;
        debug_print(" %d Subr \n", label);
        debug_print(" %dth level> STACK: ", level);
        for (int i = 0; i < depth; ++i) {
            if (marker[i]) {
                const char* name = stack[i] == m_callsubr        ? "callsubr"
                                   : stack[i] == m_callothersubr ? "callothersubr"
                                   : stack[i] == m_pop           ? "pop"
                                   : stack[i] == m_seac          ? "seac"
                                                                 : nullptr;
                if (name != nullptr) debug_print(" %s", name);
                else debug_print(" (%d)", stack[i]);
            } else {
                debug_print(" %d", stack[i]);
            }
        }
        debug_print(" \n");
    }

    int call_subr(int32_t number, bool operands_below) {
        const SectionRecord& record = font.records[static_cast<std::size_t>(subrs_record)];
        int found = -1;
        int guess = record.first_segment + number;
        if (number >= 0 && guess < record.end_segment && font.segments[static_cast<std::size_t>(guess)].number == number) {
            found = guess;
        } else {
            for (int i = record.first_segment; i < record.end_segment; ++i)
                if (font.segments[static_cast<std::size_t>(i)].number == number) {
                    found = i;
                    break;
                }
        }
        if (found < 0) {
            report_error(format_error("Error: %d Subr not found", number));
            structural_error();
        }
        FontSegment& seg = font.segments[static_cast<std::size_t>(found)];
        if (seg.keep == seg_keep && !operands_below) return 0;
        seg.keep = seg_keep;
        SectionRecord& r = font.records[static_cast<std::size_t>(subrs_record)];
        r.kept_count = std::max(r.kept_count, number + 1);
        return run(found, number);
    }

    int seac_component(int32_t code) {
        if (code < 0 || code >= static_cast<int32_t>(base_vector.size())) return -1;
        int seg = find_charstring(base_vector[static_cast<std::size_t>(code)].name);
        if (seg < 0) return -1;
        FontSegment& s = font.segments[static_cast<std::size_t>(seg)];
        if (s.keep == seg_keep) return 0;
        s.keep = seg_keep;  // before running it, so that a component loop ends
        int saved_depth = depth, saved_pending = pending;
        clear();
        int failure = run(seg, code);
        depth = saved_depth;
        pending = saved_pending;
        return failure == 0 ? 0 : -5;
    }

    // Runs the program of one segment; 0 or a failure code.
    int run(int seg_index, int label) {
        if (level >= limits::charstring_nesting) return -5;
        ++level;
        traced[level + 1] = false;
        const FontSegment& seg = font.segments[static_cast<std::size_t>(seg_index)];
        const uint8_t* data = font.priv.data() + seg.start + seg.data_offset + 1;
        const int32_t length = seg.data_length;
        int failure = 0;
        font.work_done += length;
        if (font.work_done > limits::charstring_work) failure = -5;
        uint16_t key = charstring_key;
        const bool encrypted = font.len_iv >= 0;
        int32_t i = 0;
        auto next = [&]() -> int {
            if (i >= length) return -1;
            uint8_t b = data[i++];
            return encrypted ? decrypt_byte(b, key) : b;
        };
        for (int k = 0; encrypted && k < font.len_iv; ++k)
            if (next() < 0) break;
        int v;
        while (failure == 0 && (v = next()) >= 0) {
            if (v >= 32) {
                int32_t value;
                if (v <= 246) {
                    value = v - 139;
                } else if (v <= 254) {
                    int w = next();
                    if (w < 0) break;
                    value = v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108;
                } else {
                    uint32_t u = 0;
                    int n = 0;
                    for (; n < 4; ++n) {
                        int w = next();
                        if (w < 0) break;
                        u = (u << 8) | static_cast<uint32_t>(w);
                    }
                    if (n < 4) break;
                    value = static_cast<int32_t>(u);
                }
                if (!push(value, false)) failure = -5;
                continue;
            }
            if (v == 11) break;  // return
            if (v == 10) {       // callsubr
                if (!push(m_callsubr, true)) {
                    failure = -5;
                    break;
                }
                pending += 2;
                int index = depth - pending;
                if (index < 0 || marker[index]) {
                    failure = -5;
                    break;
                }
                int32_t number = stack[index];
                depth = index;
                pending = 0;
                failure = call_subr(number, index > 0);
                pending = 0;
                continue;
            }
            if (v == 12) {
                int e = next();
                if (e < 0) break;
                if (e == 16 || e == 17) {
                    if (!push(e, true)) failure = -5;
                    pending += 2;
                } else if (e == 6) {
                    if (!push(m_seac, true) || depth < 3) {
                        failure = -5;
                        break;
                    }
                    int32_t base = stack[depth - 3], accent = stack[depth - 2];
                    for (int32_t code : {base, accent}) {
                        int r = seac_component(code);
                        if (r == -1) seac_missing = true;
                        else if (r != 0) failure = r;
                    }
                    if (seac_missing && !first_pass && failure == 0) failure = -5;
                    clear();
                } else if (e == 0 || e == 1 || e == 2 || e == 7 || e == 12 || e == 33) {
                    clear();
                } else if (e > 33) {
                    report_error(format_error("Error: not_defined_e%d in %s", e, font.font_file.c_str()));
                }
                continue;
            }
            if (v == 1 || (v >= 3 && v <= 9) || v == 13 || v == 14 || v == 21 || v == 22 || v == 30 || v == 31)
                clear();
        }
        if (failure != 0 || debugging(D_T1_CHARSTRINGS)) trace(label, failure);
        --level;
        return failure;
    }
};

}  // namespace

int find_charstring(std::string_view name) {
    if (font.records.empty()) return -1;
    const SectionRecord& r = font.records.back();
    if (r.kind != kw_charstrings) return -1;
    for (int i = r.first_segment; i < r.end_segment; ++i)
        if (segment_name(font.segments[static_cast<std::size_t>(i)]) == name) return i;
    return -1;
}

int interpret_glyph(int seg, int subrs_record, bool first_pass) {
    Interpreter in;
    in.subrs_record = subrs_record;
    in.first_pass = first_pass;
    int label = font.segments[static_cast<std::size_t>(seg)].number;
    int failure = in.run(seg, label);
    if (failure == 0 && in.seac_missing) {
        FontSegment& s = font.segments[static_cast<std::size_t>(seg)];
        if (s.keep != seg_seac_pending) {
            s.keep = seg_seac_pending;
            ++font.wanted_count;
            font.second_pass = true;
        }
    }
    return failure;
}

}  // namespace quorv::t1
