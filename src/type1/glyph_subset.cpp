// Which glyphs a reduced font keeps: the codes the document uses are turned
// into glyph names through the encoding the printer will use (the font's
// own, the standard or the ISO Latin-1 one, a reencoding vector, or the
// AFM file when the vector cannot be read), and the CharStrings entries of
// those names are kept with the subroutines and components they need.
#include <cerrno>
#include <cstring>
#include <string>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/file_search.hpp"
#include "config/search_paths.hpp"
#include "type1/line_tokens.hpp"
#include "type1/ps_tokens.hpp"
#include "type1/t1part.hpp"
#include "type1/type1_font.hpp"

namespace quorv::t1 {

// Turns the codes used in a document into the glyph entries a reduced font keeps. For each font
// the order is fixed: reset_subset_state, parse_encoding_line for the lines of the font,
// choose_glyph_names, then select_segments. They hand their results on through the global font and
// used_codes, while base_vector is loaded separately and survives from font to font.
// choose_glyph_names builds the work list of wanted names; select_charstring takes names off it as
// entries are met and runs each kept glyph to mark its subroutines. wanted_count follows what is
// still sought and ends the search at zero.
EncodingList base_vector;
bool base_loaded = false;

namespace {

// The names of ISOLatin1Encoding from code 32 on (0 to 31 have none).
const char iso_latin1_names[] =
    "space exclam quotedbl numbersign dollar percent ampersand quoteright parenleft parenright asterisk plus "
    "comma minus period slash zero one two three four five six seven eight nine colon semicolon less equal "
    "greater question at A B C D E F G H I J K L M N O P Q R S T U V W X Y Z bracketleft backslash "
    "bracketright asciicircum underscore quoteleft a b c d e f g h i j k l m n o p q r s t u v w x y z "
    "braceleft bar braceright asciitilde .notdef .notdef .notdef .notdef .notdef .notdef .notdef .notdef "
    ".notdef .notdef .notdef .notdef .notdef .notdef .notdef .notdef .notdef dotlessi grave acute circumflex "
    "tilde macron breve dotaccent dieresis .notdef ring cedilla .notdef hungarumlaut ogonek caron space "
    "exclamdown cent sterling currency yen brokenbar section dieresis copyright ordfeminine guillemotleft "
    "logicalnot hyphen registered macron degree plusminus twosuperior threesuperior acute mu paragraph "
    "periodcentered cedilla onesuperior ordmasculine guillemotright onequarter onehalf threequarters "
    "questiondown Agrave Aacute Acircumflex Atilde Adieresis Aring AE Ccedilla Egrave Eacute Ecircumflex "
    "Edieresis Igrave Iacute Icircumflex Idieresis Eth Ntilde Ograve Oacute Ocircumflex Otilde Odieresis "
    "multiply Oslash Ugrave Uacute Ucircumflex Udieresis Yacute Thorn germandbls agrave aacute acircumflex "
    "atilde adieresis aring ae ccedilla egrave eacute ecircumflex edieresis igrave iacute icircumflex "
    "idieresis eth ntilde ograve oacute ocircumflex otilde odieresis divide oslash ugrave uacute ucircumflex "
    "udieresis yacute thorn ydieresis ";

// Reads the next line of `f` into `line` (its line end included); false at
// the end of the file.
bool read_text_line(std::FILE* f, std::string& line) {
    line.clear();
    int c;
    while ((c = getc_unlocked(f)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    // A last line without a line end still counts; false means that nothing at all was read.
    return !line.empty();
}

void print_system_error(const char* name) { note("%s: %s\n", name, std::strerror(errno)); }

// In base mode each name is appended to base_vector; in reencode mode the names at used codes are
// marked in a given list.
enum class VectorMode { base, reencode };

// Reads an encoding vector file; in reencode mode marks `list`.
bool load_vector(const char* file, VectorMode mode, EncodingList* list) {
    std::FILE* f = search(paths.header, file, "r");
    if (f == nullptr) {
        banner();
        print_system_error(file);
        return false;
    }
    std::string content, line;
    while (read_text_line(f, line)) content += line;
    close_file(f);
    bool own_name_seen = false, ended = false;
    int names = 0, handled = 0;
    bool list_empty = list != nullptr && list->empty();
    PsTokenizer t(content.data(), content.size());
    int kind;
    while (!ended && (kind = t.next()) != ps_end) {
        if (kind == ps_name) {
            if (!own_name_seen) {
                own_name_seen = true;
                continue;
            }
            int code = names++;
            std::string name(t.text());
            if (mode == VectorMode::base) {
                base_vector.push_back(EncodingEntry{name, code, false});
            } else if (code < 256 && used_codes[code]) {
                if (list_empty) {
                    note("Error: '%s' not found in reencoding vector <%s> for <%s>\n", printable(name).c_str(), file,
                         font.font_file.c_str());
                    continue;
                }
                ++handled;
                bool found = false;
                for (EncodingEntry& e : *list)
                    if (e.name == name) {
                        e.used = true;
                        found = true;
                        break;
                    }
                if (!found) list->push_back(EncodingEntry{name, -1, true});
            }
        } else if (kind == ps_word && own_name_seen) {
            ended = true;
        }
    }
    font.vector_handled = handled;
    if (!ended) {
        note("\n Error: ending token 'def' not found in <%s> \n", file);
        return false;
    }
    if (names != 256 && !(mode == VectorMode::reencode && handled == 256)) {
        note("Error during Load Vector in <%s>  \n", file);
        note("Found %d chars instead 256\n", names > handled ? names : handled);
        return false;
    }
    if (mode == VectorMode::reencode && handled == 0) {
        note("\n Warning: Vector from <%s> for <%s> doesn't load\n", file, font.font_file.c_str());
        return false;
    }
    return true;
}

// The font's AFM file: the base name up to its first '.', then ".afm".
void load_afm() {
    font.afm_list.clear();
    std::string name = font.font_file;
    std::size_t base = name.find_last_of('/');
    std::size_t dot = name.find('.', base == std::string::npos ? 0 : base + 1);
    if (dot != std::string::npos) name.resize(dot);
    name += ".afm";
    // A progress note, like the file names the rest of the run shows: not under -q.
    if (!settings.quiet) note("<%s>", name.c_str());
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

// Marks by code, for fonts used without a reencoding vector. The bounds are tested first because
// codes read from a font may lie outside the table.
void mark_from_codes(EncodingList& list) {
    for (EncodingEntry& e : list) e.used = e.code >= 0 && e.code < 256 && used_codes[e.code] != 0;
}

// Codes in the destination range show the glyphs named at the source codes, so a used mark is
// moved to where the name can be found. With source 161, count 10 and destination 0, a used code 3
// becomes 164. Pairs with either end outside 0 to 255 are skipped.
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

EncodingList iso_latin1_list() {
    EncodingList list;
    for (int code = 0; code < 32; ++code) list.push_back(EncodingEntry{"/.notdef", code, false});
    const char* p = iso_latin1_names;
    for (int code = 32; code < 256 && *p != 0; ++code) {
        const char* end = std::strchr(p, ' ');
        std::string name(1, '/');
        name.append(p, static_cast<std::size_t>(end - p));
        list.push_back(EncodingEntry{name, code, false});
        p = end + 1;
    }
    return list;
}

// The range-copy idiom after the entries of an own encoding: numbers
// gathered up to "exch" copy a range of the array to another place
// ("dup 161 10 getinterval 0 exch putinterval" makes codes 0 to 9 show
// the glyphs of 161 to 170).
struct RangeIdiom {
    int32_t numbers[3];
    int count = 0;
    bool awaiting_source = false;
    RangeCopy pending;

    void number(int32_t v) {
        if (awaiting_source) {
            pending.source = v;
            pending.count = 1;
            font.ranges.push_back(pending);
            awaiting_source = false;
        } else if (count < 3) {
            numbers[count++] = v;
        }
    }
    void exch() {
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
    }
};

// The entries of an own encoding, "dup CODE /NAME put" wherever they stand
// (on lines of their own, several to a line, on the line of "/Encoding"),
// up to the "readonly" or "def" that ends the array.
void parse_own_encoding(PsTokenizer& t) {
    RangeIdiom idiom;
    bool after_entries = false;
    int kind;
    while ((kind = t.next()) != ps_end) {
        if (kind == ps_word && t.text() == "dup") {
            PsTokenizer look = t;
            std::size_t start = t.start;
            if (look.next() == ps_number) {
                int32_t code = look.value;
                if (look.next() == ps_name) {
                    std::string name(look.text());
                    if (look.next() == ps_word && look.text() == "put") {
                        font.font_encoding.push_back(EncodingEntry{name, code, false, start, look.pos});
                        t = look;
                        after_entries = true;
                        idiom.count = 0;
                        continue;
                    }
                }
            }
        }
        if (kind == ps_word && (t.text() == "readonly" || t.text() == "def")) break;
        if (!after_entries) continue;
        if (kind == ps_number) idiom.number(t.value);
        else if (kind == ps_word && t.text() == "exch") idiom.exch();
    }
    apply_range_copies();
}

}  // namespace

void reset_subset_state() {
    font.kind = EncodingKind::unknown;
    font.font_encoding.clear();
    font.afm_list.clear();
    font.chosen.clear();
    font.ranges.clear();
    font.last_name.clear();
    font.work_done = 0;
    font.vector_handled = 0;
}

bool load_base_vector(const char* file) {
    base_vector.clear();
    if (!load_vector(file, VectorMode::base, nullptr)) {
        // Throws away the names read before the failure, so the vector is either complete or
        // empty.
        base_vector.clear();
        return false;
    }
    return true;
}

void parse_encoding() {
    const std::string& clear = font.file.cleartext;
    PsTokenizer t(clear.data(), clear.size());
    int kind;
    while ((kind = t.next()) != ps_end)
        if (kind == ps_name && t.text() == "/Encoding") break;
    if (kind == ps_end) refuse("the font has no /Encoding");
    kind = t.next();
    if (kind == ps_number) {
        font.kind = EncodingKind::own;
        parse_own_encoding(t);
    } else if (kind == ps_word && t.text() == "StandardEncoding") {
        font.kind = EncodingKind::standard;
    } else if (kind == ps_word && t.text() == "ISOLatin1Encoding") {
        font.kind = EncodingKind::iso_latin1;
    } else {
        refuse("its /Encoding is not one that can be read");
    }
}

void choose_glyph_names() {
    switch (font.kind) {
    case EncodingKind::standard:
        font.chosen = base_vector;
        for (EncodingEntry& e : font.chosen) e.used = false;
        break;
    case EncodingKind::iso_latin1: font.chosen = iso_latin1_list(); break;
    default: font.chosen = font.font_encoding; break;
    }
    if (font.vector_file != nullptr) {
        if (!load_vector(font.vector_file, VectorMode::reencode, &font.chosen)) {
            load_afm();
            font.kind = EncodingKind::afm;
            std::memcpy(used_codes, font.caller_codes, sizeof font.caller_codes);
            if (!load_vector(font.vector_file, VectorMode::reencode, &font.afm_list)) {
                int expected = 0;
                for (uint8_t c : used_codes) expected += c ? 1 : 0;
                note("\n Warning: after loading AFM file \n");
                note(" only %d chars found instead %d for <%s>\n", font.vector_handled, expected,
                     font.font_file.c_str());
                // The glyphs the printer will show are not known.
                refuse("its reencoding vector cannot be read");
            }
            font.chosen = font.afm_list;
        }
    } else {
        mark_from_codes(font.chosen);
    }
    if (debugging(D_T1_ENCODING)) {
        note("\n");
        note(font.kind == EncodingKind::standard ? " Encoding: standard \n" : " Encoding: not standard \n");
        if (font.vector_file != nullptr) note(" with reencode vector <%s>\n", font.vector_file);
        for (const EncodingEntry& e : font.chosen)
            if (e.used) note(" Debug: Char %d '%s'\n", e.code, printable(e.name).c_str());
    }
}

void select_segments() {
    cut_private_part();
    SectionRecord& chars = font.records[static_cast<std::size_t>(font.charstrings_record)];
    for (int i = chars.first_segment; i < chars.end_segment; ++i)
        font.glyph_segment[segment_name(font.segments[static_cast<std::size_t>(i)])] = i;  // a later definition wins
    // The glyphs named at the used codes, once each under the first code
    // that names them; then /.notdef.
    bool missing = false;
    for (const EncodingEntry& e : font.chosen) {
        if (!e.used) continue;
        auto found = font.glyph_segment.find(e.name);
        if (found == font.glyph_segment.end()) {
            if (!missing) note(" WARNING: Not all chars found.");
            missing = true;
            note(" Debug: Char %d '%s'\n", e.code, printable(e.name).c_str());
            continue;
        }
        FontSegment& seg = font.segments[static_cast<std::size_t>(found->second)];
        if (seg.keep == seg_keep) continue;
        seg.keep = seg_keep;
        seg.number = e.code;
    }
    auto notdef = font.glyph_segment.find("/.notdef");
    if (notdef == font.glyph_segment.end()) {
        note(" WARNING: Not all chars found.");
        missing = true;
    } else {
        FontSegment& seg = font.segments[static_cast<std::size_t>(notdef->second)];
        if (seg.keep != seg_keep) seg.number = -2;
        seg.keep = seg_keep;
    }
    if (missing) note("\n");
    // Subroutines 0 to 3 are always kept (flex and hint replacement call
    // them by number from the othersubrs); what they call is kept too.
    font.last_name.clear();
    for (std::size_t r = 0; r < font.records.size(); ++r) {
        const SectionRecord& rec = font.records[r];
        if (rec.kind != kw_subrs) continue;
        for (int i = rec.first_segment; i < rec.end_segment; ++i)
            if (font.segments[static_cast<std::size_t>(i)].keep == seg_keep) trace_subr(static_cast<int>(r), i);
    }
    // Every kept glyph, and each component it brings, is traced.
    for (int i = chars.first_segment; i < chars.end_segment; ++i) {
        const FontSegment& seg = font.segments[static_cast<std::size_t>(i)];
        if (seg.keep != seg_keep) continue;
        font.last_name.assign(segment_name(seg));
        bool any_subrs = false;
        for (std::size_t r = 0; r < font.records.size(); ++r) {
            if (font.records[r].kind != kw_subrs) continue;
            any_subrs = true;
            trace_glyph(i, static_cast<int>(r));
        }
        if (!any_subrs) trace_glyph(i, -1);
        if (debugging(D_T1_CHARSTRINGS)) note(" Debug for Char '%s'\n", printable(font.last_name).c_str());
    }
    chars.kept_count = 0;
    for (int i = chars.first_segment; i < chars.end_segment; ++i)
        if (font.segments[static_cast<std::size_t>(i)].keep == seg_keep) ++chars.kept_count;
    if (debugging(D_T1_CHARSTRINGS)) {
        for (const SectionRecord& r : font.records)
            if (r.declared_count != 0)
                note(" Result for <%s>:  %s  %d (instead %d) \n", font.font_file.c_str(),
                     r.kind == kw_leniv ? "/LenIV" : r.kind == kw_subrs ? "/Subrs" : "/CharStrings", r.kept_count,
                     r.declared_count);
    }
}

}  // namespace quorv::t1
