// The font map: which TeX fonts print with PostScript fonts, and the font
// programs each section sends for them.
//
// A map line names a TeX font, then in any order the PostScript font, a
// quoted piece of PostScript that transforms it ("0.167 SlantFont"), and
// "<" files: the font program (.pfa/.pfb), an encoding vector (.enc) and
// other header files. Entries live in a 73-bucket hash table on the TeX
// name; a lookup takes the first entry of the bucket with that name, so the
// order of each chain decides between maps that name the same font.
#include "fonts/font_map.hpp"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/line_reader.hpp"
#include "config/file_search.hpp"
#include "config/search_paths.hpp"
#include "dvi/sections.hpp"
#include "fonts/tfm.hpp"
#include "output/document.hpp"
#include "output/output_stream.hpp"
#include "output/file_copy.hpp"
#include "output/headers.hpp"
#include "type1/t1part.hpp"

namespace quorv {

namespace {

ResidentFont* buckets[font_map_buckets];

inline bool separator(unsigned char c) { return c <= ' ' || c == 127; }

// What one map line says, as views into the line.
struct MapLine {
    const char* tex_name = nullptr;
    size_t tex_length = 0;
    const char* ps_name = nullptr;
    size_t ps_length = 0;
    const char* font_file = nullptr;
    size_t font_file_length = 0;
    const char* encoding_file = nullptr;
    size_t encoding_length = 0;
    const char* instructions = nullptr;
    size_t instructions_length = 0;
    std::string headers;  // blank-separated, in line order
};

bool contains(const char* s, size_t n, const char* part) {
    size_t k = std::strlen(part);
    for (size_t i = 0; i + k <= n; ++i)
        if (std::memcmp(s + i, part, k) == 0) return true;
    return false;
}

// Also ".t1", the form in which Debian ships the standard 35 fonts: a
// cleartext part and the private part in binary (the form itself is told
// from the bytes when the font is sent).
bool names_font_program(const char* s, size_t n) {
    bool t1 = n > 3 && (std::memcmp(s + n - 3, ".t1", 3) == 0 || std::memcmp(s + n - 3, ".T1", 3) == 0);
    return contains(s, n, ".pfb") || contains(s, n, ".pfa") || contains(s, n, ".PFB") || contains(s, n, ".PFA") || t1;
}

// The one tokenizer of map lines.
void parse_map_line(const char* line, MapLine& m) {
    const char* s = line;
    for (;;) {
        while (*s != 0 && separator(static_cast<unsigned char>(*s))) ++s;
        if (*s == 0) return;
        if (*s == '"') {
            // Runs to the next double quote or the line end; the last one wins.
            const char* start = ++s;
            while (*s != 0 && *s != '"') ++s;
            m.instructions = start;
            m.instructions_length = static_cast<size_t>(s - start);
            if (*s == '"') ++s;
            continue;
        }
        if (*s == '<') {
            ++s;
            while (*s == ' ' || *s == '\t') ++s;
            const char* start = s;
            while (*s != 0 && !separator(static_cast<unsigned char>(*s))) ++s;
            size_t n = static_cast<size_t>(s - start);
            if (n == 0) continue;  // nothing to download
            if (names_font_program(start, n)) {
                m.font_file = start;
                m.font_file_length = n;
                continue;
            }
            if (contains(start, n, ".enc")) {
                m.encoding_file = start;
                m.encoding_length = n;
            }
            if (!m.headers.empty()) m.headers += ' ';
            m.headers.append(start, n);
            continue;
        }
        const char* start = s;
        while (*s != 0 && !separator(static_cast<unsigned char>(*s))) ++s;
        size_t n = static_cast<size_t>(s - start);
        if (m.tex_name == nullptr) {
            m.tex_name = start;
            m.tex_length = n;
        } else {
            m.ps_name = start;
            m.ps_length = n;
        }
    }
}

const char* pooled(const char* s, size_t n) {
    if (s == nullptr) return nullptr;
    std::string copy(s, n);
    return pool_string(copy.c_str());
}

void add_map_line(const char* line) {
    unsigned char first = static_cast<unsigned char>(line[0]);
    if (separator(first) || std::strchr("*#;%", first) != nullptr) return;
    MapLine m;
    parse_map_line(line, m);
    if (m.tex_name == nullptr) return;
    ensure_pool_room();
    auto* entry = new (checked_alloc(sizeof(ResidentFont))) ResidentFont{};
    entry->tex_name = pooled(m.tex_name, m.tex_length);
    entry->instructions = pooled(m.instructions, m.instructions_length);
    entry->ps_name = m.ps_name != nullptr ? pooled(m.ps_name, m.ps_length) : entry->tex_name;
    entry->font_file = pooled(m.font_file, m.font_file_length);
    entry->encoding_file = pooled(m.encoding_file, m.encoding_length);
    entry->headers = m.headers.empty() ? nullptr : pool_string(m.headers.c_str());
    entry->used_name = pool_string(entry->tex_name);
    entry->sent = 0;
    int b = font_map_bucket(entry->tex_name);
    entry->next = buckets[b];
    buckets[b] = entry;
}

bool same_text(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

bool shares_program(const SectionFont* e, const char* ps_name) {
    return e->font->resident != nullptr && std::strcmp(e->font->resident->ps_name, ps_name) == 0;
}

// The progress note and the opening comment of a font program.
void begin_font_program(const ResidentFont* r) {
    progress_file(r->font_file);
    emit_newline();
    if (!settings.no_comments) std::fprintf(out.stream, "%%%%BeginFont: %s\n", r->ps_name);
}

// A font program already made text, framed; what its making had to say
// follows its progress note.
void send_font_text(const ResidentFont* r, const std::string& text, const std::string& notes = {}) {
    begin_font_program(r);
    print_notes(notes);
    std::fwrite(text.data(), 1, text.size(), out.stream);
    out.output_column = 0;
    out.at_delimiter = true;
    if (!settings.no_comments) std::fputs("%%EndFont\n", out.stream);
}

// The whole font program. A PFB file or one with a binary private part
// becomes PFA text here, whatever its name; a font in PFA text, or a file
// that is no Type 1 font, is copied as it is.
void send_whole_program(const ResidentFont* r) {
    std::string text;
    if (whole_font_as_text(text, r->font_file)) {
        send_font_text(r, text);
        return;
    }
    header_font_name = r->ps_name;
    copy_file(r->font_file);
    header_font_name = nullptr;
}

// The vector the printer will use for the glyphs of a font: the encoding
// file, when the map line's instructions re-encode the font with it; with
// no ReEncodeFont the font prints through its own encoding.
const char* printed_vector(const ResidentFont* r) {
    if (r->encoding_file == nullptr || r->instructions == nullptr) return nullptr;
    return std::strstr(r->instructions, "ReEncodeFont") != nullptr ? r->encoding_file : nullptr;
}

}  // namespace

void read_font_map_file(std::FILE* file) {
    while (read_line(file)) add_map_line(line_buffer);
    std::fclose(file);
    ensure_pool_room();
}

int font_map_bucket(const char* name) {
    int h = 12;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) h = (*p + 2 * h) % 73;
    return h;
}

ResidentFont* font_map_chain(int bucket) {
    return bucket >= 0 && bucket < font_map_buckets ? buckets[bucket] : nullptr;
}

ResidentFont* find_resident(const char* tex_name) {
    for (ResidentFont* e = buckets[font_map_bucket(tex_name)]; e != nullptr; e = e->next)
        if (std::strcmp(e->tex_name, tex_name) == 0) return e;
    return nullptr;
}

ResidentFont* find_resident_by_ps_name(const char* ps_name) {
    for (ResidentFont* chain : buckets)
        for (ResidentFont* e = chain; e != nullptr; e = e->next)
            if (std::strcmp(e->ps_name, ps_name) == 0) return e;
    return nullptr;
}

void order_font_map() {
    for (ResidentFont*& chain : buckets) {
        ResidentFont* reversed = nullptr;
        while (chain != nullptr) {
            ResidentFont* e = chain;
            chain = e->next;
            e->next = reversed;
            reversed = e;
        }
        chain = reversed;
    }
}

void read_font_map(const char* name) {
    std::FILE* file = search(paths.config, name != nullptr ? name : settings.font_map_name, "r");
    if (file == nullptr) return;
    read_font_map_file(file);
}

void read_additional_font_map(const char* value) {
    const char* s = value;
    while (*s != 0 && separator(static_cast<unsigned char>(*s))) ++s;
    const char* name = s;
    while (*s != 0 && !separator(static_cast<unsigned char>(*s))) ++s;
    std::string map_name(name, s);
    while (*s != 0 && separator(static_cast<unsigned char>(*s))) ++s;
    const char* where = s;
    while (*s != 0 && !separator(static_cast<unsigned char>(*s))) ++s;
    std::string path_word(where, s);
    if (map_name.empty()) return;
    if (path_word.empty()) {
        read_font_map(map_name.c_str());
        return;
    }
    // The map trees of TeX installations hold the maps in directories named
    // after the programs that read them; subtree elements reach them. Names
    // separated by commas are alternatives: the first found is read (the
    // distribution's own map where it has made one, else a package's).
    SearchPath along;
    const char* expanded = expand_path(path_word.c_str(), paths.configpath);
    if (!vd_path_setup(along, expanded, subdirectory_markers)) return;
    for (size_t at = 0; at <= map_name.size();) {
        size_t comma = map_name.find(',', at);
        if (comma == std::string::npos) comma = map_name.size();
        std::string one = map_name.substr(at, comma - at);
        at = comma + 1;
        if (one.empty()) continue;
        if (std::FILE* file = search(along, one.c_str(), "r")) {
            read_font_map_file(file);
            return;
        }
    }
}

void complete_font_map() {
    order_font_map();
    read_font_map(nullptr);
    order_font_map();
}

int check_resident(FontDescriptor* font) {
    if (font->area != nullptr && font->area[0] != 0) return 0;
    ResidentFont* entry = find_resident(font->name);
    if (entry == nullptr) return 0;
    if (entry->font_file != nullptr && settings.ps_fonts_as_bitmaps) {
        if (debugging(D_FONTS)) debug_print("Using PK font %s for <%s>.\n", entry->tex_name, entry->ps_name);
        return 0;
    }
    if (debugging(D_FONTS)) debug_print("Font %s <%s> is resident.\n", entry->tex_name, entry->ps_name);
    font->resident = entry;
    font->name = entry->used_name;
    for (CharDescriptor& ch : font->chars) ch = CharDescriptor{};
    chars_changed(*font);
    add_name(entry->ps_name, &document_fonts);
    if (entry->headers != nullptr) {
        std::string list = entry->headers;
        bool first = true;
        for (size_t at = 0; at < list.size();) {
            size_t end = list.find(' ', at);
            if (end == std::string::npos) end = list.size();
            if (end > at) {
                header_font_name = first ? entry->ps_name : nullptr;
                add_header(list.substr(at, end - at).c_str());
                first = false;
            }
            at = end + 1;
        }
        header_font_name = nullptr;
    }
    int characters = load_tfm(font);
    prologue_needs.needs_resident_fonts_header = true;
    // Metrics without a single character cannot make a resident font: the
    // font goes on to be a virtual or a bitmap font, and is treated as one.
    if (characters == 0) font->resident = nullptr;
    return characters;
}

ResidentFont* find_resident_font(FontDescriptor* font) {
    return check_resident(font) > 0 ? font->resident : nullptr;
}

void clear_resident_sent() {
    for (ResidentFont* chain : buckets)
        for (ResidentFont* e = chain; e != nullptr; e = e->next) e->sent = 0;
}

void download_resident_fonts(Section* section) {
    t1part_begin_section();
    SectionFont* first = section->fonts;
    for (SectionFont* entry = first; entry->font != nullptr; ++entry) {
        if (entry->figure_font) entry->font->ps_flags = 1;
        downpsfont(entry, first);
    }
    t1part_end_section();
}

void downpsfont(SectionFont* entry, SectionFont* first_entry) {
    ResidentFont* r = entry->font->resident;
    if (r == nullptr || r->font_file == nullptr) return;
    // Sent at the first entry that has it to send; a font of the same name
    // that the printer is said to have does not bring it.
    for (SectionFont* e = first_entry; e->font != nullptr; ++e) {
        if (!shares_program(e, r->ps_name) || e->font->resident->font_file == nullptr) continue;
        if (e != entry) return;
        break;
    }
    if (!settings.partial_download) {
        send_whole_program(r);
        return;
    }
    std::memset(used_codes, 0, sizeof used_codes);
    bool any = false;
    bool one_encoding = true;
    // Every font of the section set in this PostScript font needs its
    // glyphs, also one before this entry that brings no program.
    for (SectionFont* e = first_entry; e->font != nullptr; ++e) {
        if (!shares_program(e, r->ps_name)) continue;
        if (!same_text(printed_vector(e->font->resident), printed_vector(r))) one_encoding = false;
        for (int code = 0; code < 256; ++code) {
            if (e->uses(code)) {
                used_codes[code] = 1;
                any = true;
            }
        }
    }
    if (!any) return;
    // Codes of fonts that reach the glyphs through different encodings name
    // different glyphs: no one subset serves them all, the whole font does.
    if (!one_encoding) {
        send_whole_program(r);
        return;
    }
    std::string text, why, notes;
    switch (reduce_font(text, r->font_file, printed_vector(r), why, notes)) {
    case SubsetResult::written: send_font_text(r, text, notes); return;
    case SubsetResult::refused:
        print_notes(notes);
        warn_sent_whole(r->font_file, why);
        send_whole_program(r);
        return;
    case SubsetResult::not_found:
        print_notes(notes);
        end_run_closing(1);
    }
}

void reset_font_map() {
    for (ResidentFont*& chain : buckets) chain = nullptr;
}

}  // namespace quorv
