// The charstring tracer of the glyph selection: it runs a kept glyph
// program with the operand stack a Type 1 interpreter keeps, far enough to
// find every subroutine it reaches and the two components of an accented
// character built with seac. Values that only the printer computes (the
// results of othersubrs other than hint replacement, divisions) are
// unknown; a subroutine called by an unknown number keeps them all.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "type1/eexec.hpp"
#include "type1/type1_font.hpp"

namespace quorv::t1 {

namespace {

struct Tracer {
    StackValue stack[limits::charstring_stack];
    int depth = 0;
    // What othersubrs leave on the PostScript stack for pop.
    StackValue results[limits::charstring_stack];
    int result_depth = 0;
    int level = 0;
    int subrs_record = -1;
    bool ended = false;  // endchar or seac: the glyph is complete
    // Two cells more than the nesting cap, because run clears the flag one level below its own.
    bool traced[limits::charstring_nesting + 2] = {};

    [[noreturn]] void fail(int code, const char* why, int label) {
        trace(label, code);
        refuse(font.last_name.empty() ? std::string(why) : std::string(why) + " in glyph " + printable(font.last_name));
    }

    void push(StackValue v, int label) {
        if (depth >= limits::charstring_stack) fail(-5, "a glyph program overflows the operand stack", label);
        stack[depth++] = v;
    }
    StackValue pop() { return depth > 0 ? stack[--depth] : StackValue{0, false}; }
    void clear() { depth = 0; }

    void trace(int label, int failure) {
        if (failure == 0 && !debugging(D_T1_CHARSTRINGS)) return;
        if (failure != 0) {
            note("\n            ERROR: %s", reason_text(failure));
        } else if (!traced[level]) {
            note("\n              Top: ");
        } else {
            note("             Back: ");
        }
        traced[level] = true;
        note(" %d Subr \n", label);
        note(" %dth level> STACK: ", level);
        for (int i = 0; i < depth; ++i) {
            if (stack[i].known) note(" %d", stack[i].value);
            else note(" ?");
        }
        note(" \n");
    }

    SectionRecord& record() { return font.records[static_cast<std::size_t>(subrs_record)]; }

    int find_subr(int32_t number) {
        const SectionRecord& r = record();
        int guess = r.first_segment + number;
        if (number >= 0 && guess < r.end_segment && font.segments[static_cast<std::size_t>(guess)].number == number)
            return guess;
        for (int i = r.first_segment; i < r.end_segment; ++i)
            if (font.segments[static_cast<std::size_t>(i)].number == number) return i;
        return -1;
    }

    void keep_subr(int segment) {
        FontSegment& seg = font.segments[static_cast<std::size_t>(segment)];
        seg.keep = seg_keep;
        SectionRecord& r = record();
        r.kept_count = std::max(r.kept_count, seg.number + 1);
    }

    // A call whose number cannot be known: every subroutine is kept.
    void keep_all_subrs() {
        SectionRecord& r = record();
        if (r.all_kept) return;
        r.all_kept = true;
        for (int i = r.first_segment; i < r.end_segment; ++i) keep_subr(i);
        for (int i = r.first_segment; i < r.end_segment; ++i) {
            Tracer t;
            t.subrs_record = subrs_record;
            t.call(i);
        }
    }

    // Runs subroutine `segment` on the current stacks; a run from empty
    // stacks is made once, and later ones take its outcome.
    void call(int segment) {
        keep_subr(segment);
        const int index = segment - record().first_segment;
        SubrRun& memo = font.subr_runs[static_cast<std::size_t>(subrs_record)][static_cast<std::size_t>(index)];
        const bool from_empty = depth == 0 && result_depth == 0;
        const int label = font.segments[static_cast<std::size_t>(segment)].number;
        if (from_empty && memo.done) {
            depth = static_cast<int>(memo.stack.size());
            std::copy(memo.stack.begin(), memo.stack.end(), stack);
            result_depth = static_cast<int>(memo.results.size());
            std::copy(memo.results.begin(), memo.results.end(), results);
            ended = ended || memo.ended;
            return;
        }
        // The same subroutine reached again from the same empty state
        // before its run ended would call itself for ever.
        if (from_empty && memo.running) fail(-5, "its subroutines call each other without end", label);
        if (from_empty) memo.running = true;
        run(segment, label);
        if (from_empty) {
            SubrRun& m = font.subr_runs[static_cast<std::size_t>(subrs_record)][static_cast<std::size_t>(index)];
            m.running = false;
            m.done = true;
            m.ended = ended;
            m.stack.assign(stack, stack + depth);
            m.results.assign(results, results + result_depth);
        }
    }

    void callsubr(int label) {
        StackValue n = pop();
        if (subrs_record < 0) {
            note(" Error: %d Subr not found \n", n.value);
            fail(-5, "a glyph calls a subroutine the font does not have", label);
        }
        if (!n.known) {
            keep_all_subrs();
            // What the subroutine leaves on the stack is not known either.
            clear();
            result_depth = 0;
            return;
        }
        int segment = find_subr(n.value);
        if (segment < 0) {
            note(" Error: %d Subr not found \n", n.value);
            fail(-5, "a glyph calls a subroutine the font does not have", label);
        }
        call(segment);
    }

    void callothersubr() {
        StackValue which = pop();
        StackValue count = pop();
        int n = count.known ? std::max(0, std::min<int32_t>(count.value, depth)) : depth;
        // Hint replacement (othersubr 3) gives its argument back, the
        // number of the subroutine to call next; what the others give back
        // only the printer knows.
        bool passes_through = which.known && which.value == 3;
        // The first pop takes the first argument.
        for (int k = 0; k < n; ++k) results[k] = passes_through ? stack[depth - 1 - k] : StackValue{0, false};
        result_depth = n;
        depth -= n;
    }

    void seac(int label) {
        if (depth < 5) fail(-5, "an accented glyph lacks its operands", label);
        StackValue accent = stack[depth - 1], base = stack[depth - 2];
        clear();
        ended = true;
        for (StackValue code : {base, accent}) {
            if (!code.known || code.value < 0 || code.value >= static_cast<int32_t>(base_vector.size()))
                fail(-5, "an accented glyph names a component by a code outside the standard encoding", label);
            const std::string& name = base_vector[static_cast<std::size_t>(code.value)].name;
            auto found = font.glyph_segment.find(name);
            if (found == font.glyph_segment.end()) {
                // The whole font lacks it as well: the glyph stays as it is.
                note(" Warning: %d char not choose during SEAC\n", label);
                continue;
            }
            FontSegment& seg = font.segments[static_cast<std::size_t>(found->second)];
            if (seg.keep == seg_keep) continue;
            seg.keep = seg_keep;
            seg.number = code.value;
            trace_glyph(found->second, subrs_record);
        }
    }

    // Runs the program of one segment.
    void run(int seg_index, int label) {
        if (level >= limits::charstring_nesting) fail(-5, "its subroutines nest too deep", label);
        ++level;
        traced[level + 1] = false;
        const FontSegment& seg = font.segments[static_cast<std::size_t>(seg_index)];
        const uint8_t* data = font.priv.data() + seg.start + seg.data_offset + 1;
        const int32_t length = seg.data_length;
        font.work_done += length;
        if (font.work_done > limits::charstring_work) fail(-5, "its glyph programs take too long to trace", label);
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
        while (!ended && (v = next()) >= 0) {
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
                push(StackValue{value, true}, label);
                continue;
            }
            if (v == 11) break;  // return
            if (v == 10) {
                callsubr(label);
                continue;
            }
            if (v == 14) {  // endchar
                clear();
                ended = true;
                break;
            }
            if (v == 12) {
                int e = next();
                if (e < 0) break;
                if (e == 16) {
                    callothersubr();
                } else if (e == 17) {  // pop
                    push(result_depth > 0 ? results[--result_depth] : StackValue{0, false}, label);
                } else if (e == 12) {  // div
                    StackValue b = pop(), a = pop();
                    bool exact = a.known && b.known && b.value != 0 && a.value % b.value == 0;
                    push(exact ? StackValue{a.value / b.value, true} : StackValue{0, false}, label);
                } else if (e == 6) {
                    seac(label);
                } else if (e == 0 || e == 1 || e == 2 || e == 7 || e == 33) {
                    clear();
                } else if (e > 33) {
                    note("Error: not_defined_e%d in %s\n", e, font.font_file.c_str());
                }
                continue;
            }
            if (v == 1 || (v >= 3 && v <= 9) || v == 13 || v == 21 || v == 22 || v == 30 || v == 31) clear();
        }
        trace(label, 0);
        --level;
    }
};

void ensure_subr_runs(int subrs_record) {
    if (font.subr_runs.size() < font.records.size()) font.subr_runs.resize(font.records.size());
    auto& runs = font.subr_runs[static_cast<std::size_t>(subrs_record)];
    const SectionRecord& r = font.records[static_cast<std::size_t>(subrs_record)];
    runs.resize(static_cast<std::size_t>(r.end_segment - r.first_segment));
}

}  // namespace

void trace_glyph(int seg, int subrs_record) {
    if (subrs_record >= 0) ensure_subr_runs(subrs_record);
    Tracer t;
    t.subrs_record = subrs_record;
    t.run(seg, font.segments[static_cast<std::size_t>(seg)].number);
}

void trace_subr(int subrs_record, int segment) {
    ensure_subr_runs(subrs_record);
    Tracer t;
    t.subrs_record = subrs_record;
    t.call(segment);
}

}  // namespace quorv::t1
