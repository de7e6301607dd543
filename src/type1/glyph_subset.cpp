// Which glyphs a reduced font keeps: the codes the document uses are turned
// into glyph names through the font's encoding (its own, the standard one of
// "ad.enc", a reencoding vector or the AFM file), and the CharStrings entries
// of those names are kept with the subroutines and components they need.
#include <cerrno>
#include <cstring>
#include <string>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/file_search.hpp"
#include "config/search_paths.hpp"
#include "type1/line_tokens.hpp"
#include "type1/t1part.hpp"
#include "type1/type1_font.hpp"

namespace quorv::t1 {

EncodingList base_vector;
bool base_loaded = false;

namespace {

// Reads the next line of `f` into `line` (its line end included); false at
// the end of the file.
bool read_text_line(std::FILE* f, std::string& line) {
    line.clear();
    int c;
    while ((c = getc_unlocked(f)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

[[noreturn]] void encoding_error(int code) {
    report_error(reason_text(code) + 1);
    report_error(format_error("ERROR in encoding vector in <%s>", font.font_file.c_str()));
    structural_error();
}

void print_system_error(const char* name) {
    report_error(format_error("%s: %s", name, std::strerror(errno)));
}

enum class VectorMode { base, reencode };

// Reads an encoding vector file; in reencode mode marks `list`.
bool load_vector(const char* file, VectorMode mode, EncodingList* list) {
    std::FILE* f = search(paths.header, file, "r");
    if (f == nullptr) {
        banner();
        print_system_error(file);
        return false;
    }
    struct Closer {
        std::FILE* f;
        ~Closer() { close_file(f); }
    } closer{f};
    std::string line;
    bool own_name_seen = false, ended = false;
    int names = 0, handled = 0;
    bool list_empty = list != nullptr && list->empty();
    while (!ended && read_text_line(f, line)) {
        LineTokenizer t(line.data(), line.size());
        int kind;
        while ((kind = t.next()) != lt_end) {
            if (kind == lt_name) {
                if (!own_name_seen) {
                    own_name_seen = true;
                    continue;
                }
                int code = names++;
                if (mode == VectorMode::base) {
                    base_vector.push_back(EncodingEntry{std::string(t.text), code, false});
                } else if (code < 256 && used_codes[code]) {
                    if (list_empty) {
                        report_error(format_error("Error: '%s' not found in reencoding vector <%s> for <%s>",
                                                  printable(t.text).c_str(), file, font.font_file.c_str()));
                        continue;
                    }
                    ++handled;
                    bool found = false;
                    for (EncodingEntry& e : *list)
                        if (e.name == t.text) {
                            e.used = true;
                            found = true;
                            break;
                        }
                    if (!found) list->push_back(EncodingEntry{std::string(t.text), -1, true});
                }
            } else if (kind == lt_word && own_name_seen) {
                ended = true;
                break;
            }
        }
    }
    font.vector_handled = handled;
    if (!ended) {
        report_error(format_error("Error: ending token 'def' not found in <%s>", file));
        return false;
    }
    if (names != 256 && !(mode == VectorMode::reencode && handled == 256)) {
        report_error(format_error("Error during Load Vector in <%s>", file));
        report_error(format_error("Found %d chars instead 256", names > handled ? names : handled));
        return false;
    }
    if (mode == VectorMode::reencode && handled == 0) {
        report_error(format_error("Warning: Vector from <%s> for <%s> doesn't load", file, font.font_file.c_str()));
        return false;
    }
    return true;
}

// The font's AFM file: the base name up to its first '.', then ".afm".
void load_afm() {
    font.afm_list.clear();
    std::string name = font.font_file;
    std::size_t base = name.find_last_of("/\\");
    std::size_t dot = name.find('.', base == std::string::npos ? 0 : base + 1);
    if (dot != std::string::npos) name.resize(dot);
    name += ".afm";
    if (!settings.quiet) {
        if (progress_column > 0 && progress_column + static_cast<int>(name.size()) + 2 > 75) end_progress_line();
        progress_print("<%s>", printable(name).c_str());
        progress_column += static_cast<int>(name.size()) + 2;
    }
    std::FILE* f = search(paths.header, name.c_str(), "r");
    if (f == nullptr) {
        banner();
        print_system_error(name.c_str());
        return;
    }
    struct Closer {
        std::FILE* f;
        ~Closer() { close_file(f); }
    } closer{f};
    std::string line;
    bool metrics = false;
    while (read_text_line(f, line)) {
        if (!metrics) {
            metrics = line.find("StartCharMetrics") != std::string::npos;
            continue;
        }
        if (line.find("EndCharMetrics") != std::string::npos) break;
        LineTokenizer t(line.data(), line.size());
        int kind, code = -1;
        bool have_code = false, have_name = false;
        std::string glyph;
        while ((kind = t.next()) != lt_end) {
            if (kind != lt_word) continue;
            if (!have_code && t.text == "C") {
                if (t.next() == lt_number) {
                    code = t.value;
                    have_code = true;
                }
            } else if (have_code && t.text == "N") {
                int k = t.next();
                if (k == lt_word || k == lt_name) {
                    glyph = "/";
                    glyph.append(t.text.data() + (k == lt_name ? 1 : 0), t.text.size() - (k == lt_name ? 1 : 0));
                    have_name = true;
                }
                break;
            }
        }
        if (!have_name) break;
        if (code >= 0) font.afm_list.push_back(EncodingEntry{glyph, code, false});
    }
}

int count_used(const EncodingList& list) {
    int n = 0;
    for (const EncodingEntry& e : list) n += e.used ? 1 : 0;
    return n;
}

void mark_from_codes(EncodingList& list) {
    for (EncodingEntry& e : list) e.used = e.code >= 0 && e.code < 256 && used_codes[e.code] != 0;
}

void apply_range_copies() {
    for (const RangeCopy& r : font.ranges) {
        for (int i = 0; i < r.count && i < 256; ++i) {
            int from = r.destination + i, to = r.source + i;
            if (from < 0 || from > 255 || to < 0 || to > 255) continue;
            if (used_codes[from]) {
                used_codes[from] = 0;
                used_codes[to] = 1;
            }
        }
    }
}

// A line that ends the encoding or holds the range-copy idiom; returns -2
// for the end of the encoding, -1 otherwise.
int idiom_line(const char* line, std::size_t length) {
    LineTokenizer t(line, length);
    int32_t numbers[3];
    int count = 0;
    bool awaiting_source = false;
    RangeCopy pending;
    int kind;
    while ((kind = t.next()) != lt_end) {
        if (kind == lt_number) {
            if (awaiting_source) {
                pending.source = t.value;
                pending.count = 1;
                font.ranges.push_back(pending);
                awaiting_source = false;
            } else if (count < 3) {
                numbers[count++] = t.value;
            }
            continue;
        }
        if (kind != lt_word) continue;
        if (t.text == "exch") {
            if (count == 1) {
                pending = RangeCopy{};
                pending.destination = numbers[0];
                awaiting_source = true;
            } else if (count >= 2) {
                RangeCopy r;
                r.source = numbers[0];
                r.count = numbers[1];
                r.destination = count >= 3 ? numbers[2] : 0;
                font.ranges.push_back(r);
            }
            count = 0;
        } else if (t.text == "readonly") {
            font.parse_active = false;
            apply_range_copies();
            return -2;
        }
    }
    encoding_error(-1);
}

}  // namespace

void reset_subset_state() {
    font.kind = EncodingKind::unknown;
    font.parse_active = true;
    font.holding = false;
    font.font_encoding.clear();
    font.afm_list.clear();
    font.work.clear();
    font.chosen.clear();
    font.ranges.clear();
    font.held.clear();
    font.wanted_count = 0;
    font.second_pass = false;
    font.last_name.clear();
    font.work_done = 0;
    font.vector_handled = 0;
    for (bool& k : font.code_kept) k = false;
}

bool load_base_vector(const char* file) {
    base_vector.clear();
    if (!load_vector(file, VectorMode::base, nullptr)) {
        base_vector.clear();
        return false;
    }
    return true;
}

int parse_encoding_line(const char* line, std::size_t length) {
    if (!font.parse_active) return not_held;
    LineTokenizer t(line, length);
    if (font.kind == EncodingKind::unknown) {
        int kind;
        while ((kind = t.next()) != lt_end) {
            if (kind == lt_name && t.text == "/Encoding") {
                if (t.next() == lt_number) {
                    font.kind = EncodingKind::own;
                } else {
                    font.kind = EncodingKind::standard;
                    font.parse_active = false;
                }
                break;
            }
        }
        return not_held;
    }
    // An encoding of the font's own.
    int kind = t.next();
    if (kind == lt_word && t.text == "dup") {
        const char* after_dup = t.p;
        int second = t.next();
        if (second == lt_word) {
            if (!font.holding) return not_held;
            return idiom_line(line, length);
        }
        t.p = after_dup;
        int mark = -1;
        // One or more "dup code /name put" on the line.
        for (;;) {
            if (t.next() != lt_number) encoding_error(-6);
            int code = t.value;
            if (t.next() != lt_name) encoding_error(-7);
            font.font_encoding.push_back(EncodingEntry{std::string(t.text), code, false});
            font.holding = true;
            if (mark < 0) mark = code < 0 ? 0 : code;
            if (t.next() != lt_word || t.text != "put") break;
            if (t.next() != lt_word || t.text != "dup") break;
        }
        return mark;
    }
    if (!font.holding) return not_held;
    if (kind == lt_word) return idiom_line(line, length);
    return -1;
}

void choose_glyph_names() {
    if (font.kind == EncodingKind::unknown) {
        report_error(format_error("WARNING: '/Encoding' not found in <%s>", font.font_file.c_str()));
        structural_error();
    }
    if (font.kind == EncodingKind::standard) {
        font.chosen = base_vector;
        for (EncodingEntry& e : font.chosen) e.used = false;
    } else {
        font.chosen = font.font_encoding;
    }
    if (font.vector_file != nullptr) {
        if (!load_vector(font.vector_file, VectorMode::reencode, &font.chosen)) {
            load_afm();
            font.kind = EncodingKind::afm;
            std::memcpy(used_codes, font.caller_codes, sizeof font.caller_codes);
            if (!load_vector(font.vector_file, VectorMode::reencode, &font.afm_list)) {
                int expected = 0;
                for (uint8_t c : used_codes) expected += c ? 1 : 0;
                report_error("Warning: after loading AFM file");
                report_error(format_error("only %d chars found instead %d for <%s>", font.vector_handled, expected,
                                          font.font_file.c_str()));
            }
            font.chosen = font.afm_list;
        }
    } else {
        mark_from_codes(font.chosen);
    }
    font.work = font.chosen;
    font.wanted_count = count_used(font.work);
    if (debugging(D_T1_ENCODING)) {
        debug_print("\n");
        debug_print("%s", font.kind == EncodingKind::standard ? " Encoding: standard \n" : " Encoding: not standard \n");
        if (font.vector_file != nullptr) debug_print(" with reencode vector <%s>\n", font.vector_file);
        for (const EncodingEntry& e : font.work)
            if (e.used) debug_print(" Debug: Char %d '%s'\n", e.code, printable(e.name).c_str());
    }
}

namespace {

// One CharStrings entry, read: kept when its name is wanted.
void select_charstring(int index) {
    FontSegment& seg = font.segments[static_cast<std::size_t>(index)];
    if (font.wanted_count == 0) return;
    std::string_view name = segment_name(seg);
    bool found_used = false, found_unused = false;
    int used_code = -1, unused_code = -1, removed_used = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < font.work.size(); ++i) {
        EncodingEntry& e = font.work[i];
        bool stays = true;
        if (e.name == name) {
            if (e.used) {
                if (!found_used) {
                    found_used = true;
                    used_code = e.code;
                    stays = false;
                } else {
                    stays = debugging(D_T1_ENCODING);
                }
                if (!stays) {
                    ++removed_used;
                    if (e.code >= 0 && e.code < 256) font.code_kept[e.code] = true;
                }
            } else {
                found_unused = true;
                unused_code = e.code;
                stays = false;
            }
        }
        if (stays) {
            if (kept != i) font.work[kept] = std::move(e);
            ++kept;
        }
    }
    font.work.resize(kept);
    bool notdef = name == "/.notdef";
    if (found_used) {
        seg.number = used_code;
        seg.keep = seg_keep;
        font.wanted_count -= removed_used + (notdef ? 1 : 0);
    } else if (notdef) {
        seg.number = -2;
        seg.keep = seg_keep;
        font.wanted_count -= 1;
    } else {
        if (found_unused) seg.number = unused_code;
        return;
    }
    if (font.wanted_count < 0) font.wanted_count = 0;
    int records = static_cast<int>(font.records.size());
    for (int r = 0; r < records; ++r) {
        if (font.records[static_cast<std::size_t>(r)].kind != kw_subrs) continue;
        int failure = interpret_glyph(index, r, true);
        if (failure != 0) {
            report_error(format_error("%sin Char string of '%s'", reason_text(failure) + 1, printable(font.last_name).c_str()));
            structural_error();
        }
    }
    if (debugging(D_T1_CHARSTRINGS)) debug_print(" Debug for Char '%s'\n", printable(font.last_name).c_str());
}

}  // namespace

void select_segments() {
    font.wanted_count += 1;  // for /.notdef
    cut_private_part(select_charstring);
    SectionRecord& chars = font.records.back();
    if (font.second_pass) {
        for (int i = chars.first_segment; i < chars.end_segment && font.wanted_count > 0; ++i) {
            FontSegment& seg = font.segments[static_cast<std::size_t>(i)];
            if (seg.keep != seg_seac_pending) continue;
            seg.keep = seg_keep;
            int failure = 0;
            for (std::size_t r = 0; r < font.records.size() && failure == 0; ++r)
                if (font.records[r].kind == kw_subrs) failure = interpret_glyph(i, static_cast<int>(r), false);
            if (failure == 0) {
                --font.wanted_count;
            } else {
                report_error(format_error("Warning: %d char not choose during SEAC", seg.number));
                seg.keep = seg_drop;
            }
        }
    }
    if (font.wanted_count != 0) {
        report_error("WARNING: Not all chars found.");
        for (const EncodingEntry& e : font.work)
            if (e.used) report_error(format_error("Debug: Char %d '%s'", e.code, printable(e.name).c_str()));
    }
    chars.kept_count = 0;
    for (int i = chars.first_segment; i < chars.end_segment; ++i)
        if (font.segments[static_cast<std::size_t>(i)].keep == seg_keep) ++chars.kept_count;
    if (debugging(D_T1_CHARSTRINGS)) {
        for (const SectionRecord& r : font.records)
            if (r.declared_count != 0)
                debug_print(" Result for <%s>:  %s  %d (instead %d) \n", font.font_file.c_str(),
                             r.kind == kw_leniv ? "/LenIV" : r.kind == kw_subrs ? "/Subrs" : "/CharStrings",
                             r.kept_count, r.declared_count);
    }
}

}  // namespace quorv::t1
