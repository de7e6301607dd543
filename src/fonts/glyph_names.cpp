// Glyph names of bitmap fonts. The names are data: one encoding file per
// TeX encoding (quorv-ot1.enc, ...) found along the header path, or the file
// a font map line names for the font. A bitmap font only refers to the
// vector by name; the file goes into the prolog once, as a header.
#include "fonts/glyph_names.hpp"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/file_search.hpp"
#include "config/search_paths.hpp"
#include "fonts/font_map.hpp"
#include "fonts/tfm.hpp"
#include "output/headers.hpp"

namespace quorv {

namespace {

constexpr const char* ot1 = "quorv-ot1.enc";
constexpr const char* ot1_typewriter = "quorv-ot1tt.enc";
constexpr const char* oml = "quorv-oml.enc";
constexpr const char* oms = "quorv-oms.enc";
constexpr const char* omx = "quorv-omx.enc";
constexpr const char* t1 = "quorv-t1.enc";
constexpr const char* ts1 = "quorv-ts1.enc";

// Coding schemes as TFM headers write them (compared in upper case). A
// scheme names the whole encoding, so most must match exactly: "TeX text in
// Adobe setting" is not OT1.
struct SchemeRule {
    const char* scheme;
    bool prefix;
    const char* file;
};
constexpr SchemeRule scheme_rules[] = {
    {"TEX TEXT", false, ot1},
    {"TEX TEXT WITHOUT F-LIGATURES", false, ot1},
    {"TEX TYPEWRITER TEXT", false, ot1_typewriter},
    {"TEX MATH ITALIC", false, oml},
    {"TEX MATH SYMBOLS", false, oms},
    {"TEX MATH EXTENSION", false, omx},
    {"EXTENDED TEX FONT ENCODING - LATIN", false, t1},
    {"EC ENCODING", true, t1},
    {"T1ENCODING", false, t1},
    {"T1 ENCODING", true, t1},
    {"TEX TEXT COMPANION SYMBOLS", true, ts1},
    {"TS1 ENCODING", true, ts1},
};

// Font names whose TFM says nothing useful (no scheme, or one of its own).
// The longest matching prefix wins (cmsltt is typewriter, cmsl is not).
struct NameRule {
    const char* prefix;
    const char* file;
};
constexpr NameRule name_rules[] = {
    {"cmr", ot1},      {"cmb", ot1},        {"cmbx", ot1},      {"cmti", ot1},     {"cmsl", ot1},
    {"cmss", ot1},     {"cmcsc", ot1},      {"cmdunh", ot1},    {"cmff", ot1},     {"cmfi", ot1},
    {"cmu", ot1},      {"cmvtt", ot1},      {"cmtt", ot1_typewriter}, {"cmsltt", ot1_typewriter},
    {"cmitt", ot1_typewriter}, {"cmtcsc", ot1_typewriter}, {"cmmi", oml}, {"cmsy", oms}, {"cmbsy", oms},
    {"cmex", omx},     {"ec", t1},          {"tc", ts1},
};

// Every encoding file looked at in the run: its vector name, or empty when
// the file was missing or had none (it is not looked at again).
struct KnownFile {
    std::string file;
    const char* vector;  // pool string, or null
};
std::vector<KnownFile> known_files;
// The encoding file chosen for a font name by its TFM's scheme or by its
// name (null: none), so that a font used at several sizes opens its TFM once.
std::map<std::string, const char*> file_by_font_name;

bool regular_name_char(int c) {
    return c > ' ' && c < 127 && std::strchr("()<>[]{}/%", c) == nullptr;
}

// A file the font map names is the user's: its faults are told. Without
// one of our own files (an older installation) fonts keep numeric names.
const char* vector_of_file(const char* file, bool from_map) {
    for (const KnownFile& k : known_files)
        if (k.file == file) return k.vector;
    const char* vector = nullptr;
    std::FILE* f = search(paths.header, file, "r");
    if (f == nullptr) {
        if (from_map)
            report_error(format_error("can't find encoding file %s; the glyphs of bitmap fonts keep numeric names",
                                      file));
    } else {
        std::string name = encoding_vector_name(f);
        close_file(f);
        if (name.empty()) {
            if (from_map)
                report_error(format_error("encoding file %s defines no encoding vector; its names are not used",
                                          file));
        } else {
            vector = pool_string(name.c_str());
            add_header(pool_string(file));
        }
    }
    known_files.push_back({file, vector});
    return vector;
}

}  // namespace

const char* encoding_file_for_scheme(const std::string& scheme) {
    for (const SchemeRule& r : scheme_rules) {
        size_t n = std::strlen(r.scheme);
        if (r.prefix ? scheme.compare(0, n, r.scheme) == 0 : scheme == r.scheme) return r.file;
    }
    return nullptr;
}

const char* encoding_file_for_font_name(const char* font_name) {
    const char* file = nullptr;
    size_t best = 0;
    for (const NameRule& r : name_rules) {
        size_t n = std::strlen(r.prefix);
        if (n > best && std::strncmp(font_name, r.prefix, n) == 0) {
            best = n;
            file = r.file;
        }
    }
    return file;
}

std::string encoding_vector_name(std::FILE* file) {
    // Blanks and comments may come first; then "/Name".
    int c;
    for (;;) {
        c = std::getc(file);
        if (c == '%') {
            while (c != EOF && c != '\n' && c != '\r') c = std::getc(file);
            if (c == EOF) return "";
            continue;
        }
        if (c == EOF || c > ' ') break;
    }
    if (c != '/') return "";
    std::string name;
    while ((c = std::getc(file)) != EOF && regular_name_char(c)) {
        if (name.size() == 127) return "";  // longer than a name a printer is sure to take
        name += static_cast<char>(c);
    }
    return name;
}

const char* bitmap_glyph_names(const FontDescriptor* font) {
    if (!settings.bitmap_glyph_names) return nullptr;
    const ResidentFont* entry = find_resident(font->name);
    if (entry != nullptr && entry->encoding_file != nullptr) return vector_of_file(entry->encoding_file, true);
    auto [known, added] = file_by_font_name.try_emplace(font->name, nullptr);
    if (added) {
        known->second = encoding_file_for_scheme(tfm_coding_scheme(font->name));
        if (known->second == nullptr) known->second = encoding_file_for_font_name(font->name);
    }
    return known->second != nullptr ? vector_of_file(known->second, false) : nullptr;
}

void reset_glyph_names() {
    known_files.clear();
    file_by_font_name.clear();
}

}  // namespace quorv
