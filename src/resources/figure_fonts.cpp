#include "resources/figure_fonts.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/file_search.hpp"
#include "config/search_paths.hpp"
#include "dvi/dvi_state.hpp"
#include "dvi/sections.hpp"
#include "fonts/bitmap_download.hpp"
#include "fonts/font_charges.hpp"
#include "fonts/font_definitions.hpp"
#include "fonts/font_map.hpp"
#include "fonts/font_records.hpp"
#include "output/document.hpp"
#include "output/output_stream.hpp"
#include "platform/platform.hpp"
#include "output/headers.hpp"

namespace quorv {

namespace {

// Bitmap fonts that included figures use: one slot per name and directory,
// each a chain of the sizes (newest first, through figure_link).
struct IncludedFonts {
    FontDescriptor* slots[limits::included_font_slots] = {};
    int count = 0;
};
IncludedFonts included;

bool blank(char c) { return static_cast<unsigned char>(c) <= 32; }

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void spend(int64_t cost) {
    int64_t left = static_cast<int64_t>(section_state.fontmem) - cost;
    section_state.fontmem = left < INT32_MIN ? INT32_MIN : left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
}

// The figure's text, one line at a time. A line ends at a line feed, a
// carriage return or both (figures from other systems), and holds at most
// 499 characters; the rest of a longer one reads as the next line.
class LineReader {
public:
    explicit LineReader(std::FILE* stream) : stream_(stream) {}
    // False at the end of the input.
    bool next() {
        int length = 0;
        int c = std::getc(stream_);
        if (c == EOF) return false;
        while (c != EOF) {
            if (c == '\n') break;
            if (c == '\r') {
                int after = std::getc(stream_);
                if (after != '\n' && after != EOF) std::ungetc(after, stream_);
                break;
            }
            line_[length++] = static_cast<char>(c);
            if (length == limits::figure_comment_line - 1) break;
            c = std::getc(stream_);
        }
        line_[length] = 0;
        return true;
    }
    char* line() { return line_; }

private:
    std::FILE* stream_;
    char line_[limits::figure_comment_line];
};

// The state of the DSC font comments: which comment a "%%+" line continues,
// and whether one of them deferred its list to the trailer.
struct DscFontComments {
    enum class Kind { none, font_list, resource_list };
    Kind kind = Kind::none;
    bool atend = false;
};

// The download a PostScript font needs, from its font map entry.
void add_font_headers(const ResidentFont& entry) {
    if (entry.font_file != nullptr) {
        add_header(entry.font_file);
        return;
    }
    if (entry.headers == nullptr) return;
    // Only the first file of the list is framed as the font itself.
    std::string list = entry.headers;
    bool first = true;
    size_t at = 0;
    while (at < list.size()) {
        while (at < list.size() && blank(list[at])) ++at;
        size_t end = at;
        while (end < list.size() && !blank(list[end])) ++end;
        if (end == at) break;
        std::string file = list.substr(at, end - at);
        if (first) header_font_name = entry.ps_name;
        add_header(pool_string(file.c_str()));
        header_font_name = nullptr;
        first = false;
        at = end;
    }
}

// Adds the PostScript fonts named in `text` (blank-separated) to the
// document's fonts, each with its download the first time it is named.
void add_named_fonts(char* text, const char* figure) {
    char* p = text;
    for (;;) {
        // Every control character separates names: none may reach the
        // document's font comment, where a form feed would end the line.
        while (*p != 0 && blank(*p)) ++p;
        if (*p == 0) return;
        char* name = p;
        while (*p != 0 && !blank(*p)) ++p;
        char saved = *p;
        *p = 0;
        if (add_name(name, &document_fonts)) {
            if (debugging(D_FONTS))
                std::fprintf(diag, "Adding font '%s' from included postscript file '%s'.\n", name, figure);
            const ResidentFont* entry = find_resident_by_ps_name(name);
            if (entry == nullptr)
                report_error(format_error("Font %s used in file %s is not in the mapping file.", name, figure));
            else
                add_font_headers(*entry);
        }
        *p = saved;
    }
}

// One header or trailer comment line.
void parse_dsc_line(DscFontComments& dsc, char* line, const char* figure) {
    using Kind = DscFontComments::Kind;
    auto rest_after = [](char* p) {
        while (*p != 0 && blank(*p)) ++p;
        return p;
    };
    const char* fonts_prefix = starts_with(line, "%%DocumentFonts: ")         ? "%%DocumentFonts: "
                               : starts_with(line, "%%DocumentNeededFonts: ") ? "%%DocumentNeededFonts: "
                                                                              : nullptr;
    if (fonts_prefix != nullptr) {
        char* rest = rest_after(line + std::strlen(fonts_prefix));
        if (starts_with(rest, "(atend)")) {
            dsc.atend = true;
            return;
        }
        add_named_fonts(rest, figure);
        dsc.kind = Kind::font_list;
    } else if (starts_with(line, "%%+") && dsc.kind == Kind::font_list) {
        add_named_fonts(line + 3, figure);
    } else if (starts_with(line, "%%DocumentNeededResources: ")) {
        char* rest = rest_after(line + std::strlen("%%DocumentNeededResources: "));
        if (starts_with(rest, "(atend)")) {
            dsc.atend = true;
            return;
        }
        if (starts_with(rest, "font ")) add_named_fonts(rest + 5, figure);
        dsc.kind = Kind::resource_list;
    } else if (starts_with(line, "%%+") && dsc.kind == Kind::resource_list) {
        char* rest = rest_after(line + 3);
        if (starts_with(rest, "font ")) add_named_fonts(rest + 5, figure);
    } else {
        dsc.kind = Kind::none;
    }
}

// The next blank-separated word of `*cursor`, zero-terminated in place;
// null when none is left.
char* next_word(char** cursor) {
    char* p = *cursor;
    while (*p != 0 && blank(*p)) ++p;
    if (*p == 0) {
        *cursor = p;
        return nullptr;
    }
    char* word = p;
    while (*p != 0 && !blank(*p)) ++p;
    if (*p != 0) *p++ = 0;
    *cursor = p;
    return word;
}

// A size of a font comment, in points, converted to DVI units; 0 when the
// word is missing or is not a number as a whole.
int32_t comment_size(const char* word) {
    if (word == nullptr) return 0;
    char* end = nullptr;
    double points = std::strtod(word, &end);
    if (end == word || *end != 0) return 0;
    double units = points * (dvi_state.magnification / 1000.0) * settings.hres / (dvi_state.pixel_factor * 72.0);
    return round_pixels(units);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A usage table "XX:digits": two hexadecimal digits give the first code, and
// each later digit four consecutive codes, its bit 8 for the first.
bool valid_usage_table(const char* table) {
    if (hex_digit(table[0]) < 0 || hex_digit(table[1]) < 0 || table[2] != ':') return false;
    for (const char* p = table + 3; *p != 0; ++p)
        if (hex_digit(*p) < 0) return false;
    return true;
}

void charge_usage_table(FontDescriptor& font, const char* table) {
    // Characters of a virtual font are not downloaded; nothing to charge.
    if (font.kind == FK_VIRTUAL) return;
    int code = hex_digit(table[0]) * 16 + hex_digit(table[1]);
    for (const char* p = table + 3; *p != 0 && code <= 255; ++p) {
        int digit = hex_digit(*p);
        for (int bit = 8; bit != 0 && code <= 255; bit >>= 1, ++code) {
            if (!(digit & bit)) continue;
            charge_char(font, font.chars[code]);
            ++section_state.chars_on_page;
        }
    }
}

bool same_font_name(const FontDescriptor* a, const FontDescriptor* b) {
    return std::strcmp(a->name, b->name) == 0 && std::strcmp(a->area, b->area) == 0;
}

// Enters a font size into the slot of its name, opening the slot if needed.
void register_included_font(FontDescriptor* font) {
    int slot = 0;
    while (slot < included.count && !same_font_name(included.slots[slot], font)) ++slot;
    if (slot == included.count) {
        if (included.count >= limits::included_font_slots) {
            report_error("! Too many fonts in included psfiles");
            end_run(1);
        }
        ++included.count;
        included.slots[slot] = nullptr;
        spend(static_cast<int64_t>(std::strlen(font->name)) + static_cast<int64_t>(std::strlen(font->area)) + 40);
    }
    font->figure_link = included.slots[slot];
    included.slots[slot] = font;
    spend(20);
}

// "%*Font: name scaled-size design-size usage-table", written into the
// encapsulated PostScript that this program makes itself.
void bitmap_font_comment(char* text) {
    std::string whole = text;
    char* cursor = text;
    char* name = next_word(&cursor);
    char* scale_word = next_word(&cursor);
    char* design_word = next_word(&cursor);
    int32_t scaled_size = comment_size(scale_word);
    int32_t design_size = comment_size(design_word);
    if (scaled_size == 0 || design_size == 0) {
        std::fprintf(diag, "%s\n", whole.c_str());
        report_error(scaled_size == 0 ? "No scaled size for included font" : "No design size for included font");
        return;
    }
    // The table is the rest of the comment, without trailing blanks.
    while (*cursor != 0 && blank(*cursor)) ++cursor;
    char* table = cursor;
    char* end = table + std::strlen(table);
    while (end > table && blank(end[-1])) *--end = 0;

    const char* separator = platform::last_separator(name);
    char* area;
    char* base;
    if (separator != nullptr) {
        std::string directory(name, static_cast<size_t>(separator - name + 1));
        area = pool_string(directory.c_str());
        base = pool_string(separator + 1);
    } else {
        area = pool_string("");
        base = pool_string(name);
    }
    char* scale_name = pool_string(scale_word);

    FontDescriptor* font = find_font(base, area, scaled_size, scale_name);
    if (font == nullptr) {
        font = add_figure_font(base, area, scaled_size, design_size, scale_name);
        charge_font(*font);
        register_included_font(font);
    } else {
        charge_font(*font);
        if (font->scale_name == nullptr) {
            font->scale_name = scale_name;
            register_included_font(font);
        }
    }
    prologue_needs.needs_figure_fonts_header = true;
    font->ps_flags |= 4;

    if (!valid_usage_table(table)) {
        std::fprintf(diag, "%s\n", table);
        report_error("Bad syntax in included font usage table");
        return;
    }
    charge_usage_table(*font, table);
}

// "%%VMusage: min max": the larger of the two numbers; false when none.
bool vm_usage(const char* line, long* amount) {
    if (std::strlen(line) <= 10) return false;
    const char* p = line + 10;
    char* end = nullptr;
    long first = std::strtol(p, &end, 10);
    if (end == p) return false;
    p = end;
    long second = std::strtol(p, &end, 10);
    *amount = end != p && second > first ? second : first;
    return true;
}

struct FigureInput {
    std::FILE* stream = nullptr;
    bool is_pipe = false;
};

FigureInput open_figure(const char* name) {
    FigureInput in;
    if (name[0] == '`') {
        // Commands of figures are not run in secure mode.
        if (settings.secure || !platform::runs_under_os2()) return in;
        in.stream = platform::open_input_pipe({"/bin/sh", "-c", name + 1});
        in.is_pipe = true;
    } else if (!refused_in_secure_mode(name, true)) {
        // The figure itself says why it is refused, when it is placed.
        in.stream = search(paths.fig, name, "r");
    }
    return in;
}

void close_figure(FigureInput& in) {
    if (in.is_pipe) {
        // The command writes to its end before its pipe closes.
        char block[500];
        while (std::fread(block, 1, sizeof block, in.stream) == sizeof block) {
        }
        platform::close_input_pipe(in.stream);
    } else {
        close_file(in.stream);
    }
    in.stream = nullptr;
}

// The comments behind "%%Trailer", for a font list given "(atend)".
void scan_trailer(FigureInput& in, LineReader& reader, const char* figure) {
    if (debugging(D_FONTS)) std::fprintf(diag, "Checking for (atend) fonts in '%s'\n", figure);
    if (!in.is_pipe && std::fseek(in.stream, -limits::figure_trailer_window, SEEK_END) != 0)
        std::fseek(in.stream, 0, SEEK_SET);
    // Where the window begins a line is cut; its rest is no comment.
    if (!reader.next()) return;
    bool trailer = false;
    while (reader.next()) {
        if (starts_with(reader.line(), "%%Trailer")) {
            trailer = true;
            break;
        }
    }
    if (!trailer) {
        if (debugging(D_FONTS)) std::fprintf(diag, "Did not find %%%%Trailer in included file '%s'.\n", figure);
        return;
    }
    DscFontComments dsc;
    while (reader.next())
        if (starts_with(reader.line(), "%%")) parse_dsc_line(dsc, reader.line(), figure);
}

}  // namespace

void scan_figure_fonts(const char* name_text) {
    // The name may lie in the string pool's free space, which the fonts
    // met below use.
    const std::string name = name_text;
    const char* figure = name.c_str();
    if (debugging(D_FONTS)) std::fprintf(diag, "Checking for fonts in '%s'\n", figure);
    FigureInput in = open_figure(figure);
    if (in.stream == nullptr) return;
    const int chars_before = section_state.chars_on_page;
    struct Closer {
        FigureInput& in;
        ~Closer() {
            if (in.stream != nullptr) close_figure(in);
        }
    } closer{in};

    LineReader reader(in.stream);
    DscFontComments dsc;
    bool vm_seen = false;
    int64_t vm_sum = 0;
    while (reader.next()) {
        char* line = reader.line();
        if (line[0] != '%' || (line[1] != '!' && line[1] != '%' && line[1] != '*')) break;
        if (starts_with(line, "%*Font:")) {
            std::string comment = line + 7;
            bitmap_font_comment(comment.data());
        } else if (starts_with(line, "%%VMusage")) {
            long amount = 0;
            if (!vm_usage(line, &amount)) report_error("Missing data in VMusage comment");
            vm_seen = true;
            vm_sum += amount;
            if (vm_sum > INT32_MAX) vm_sum = INT32_MAX;
            if (vm_sum < INT32_MIN) vm_sum = INT32_MIN;
        }
        parse_dsc_line(dsc, line, figure);
    }
    if (vm_seen) {
        int64_t total = static_cast<int64_t>(chars_before) + vm_sum;
        section_state.chars_on_page = total > INT32_MAX ? INT32_MAX : total < INT32_MIN ? INT32_MIN : static_cast<int>(total);
    }
    if (dsc.atend) scan_trailer(in, reader, figure);
}

namespace {

// A name that may stand as a PostScript literal name.
bool simple_name(const char* name) {
    size_t length = std::strlen(name);
    if (length == 0 || length >= 30) return false;
    for (const char* p = name; *p != 0; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || c > 126 || std::strchr("()<>[]{}%/", c) != nullptr) return false;
    }
    return true;
}

// Any other name goes out as a string, escaped, in lines that a backslash
// continues so that no line grows long.
void emit_name_string(const char* area, const char* name) {
    emit_newline();
    std::string text = "(";
    int column = 1;
    auto add = [&](unsigned char c) {
        char piece[8];
        if (c >= 32 && c <= 126 && c != '%') {
            if (c == '(' || c == ')' || c == '\\') std::snprintf(piece, sizeof piece, "\\%c", c);
            else std::snprintf(piece, sizeof piece, "%c", c);
        } else {
            std::snprintf(piece, sizeof piece, "\\%03o", c);
        }
        if (column + std::strlen(piece) > 70) {
            text += "\\\n";
            column = 0;
        }
        text += piece;
        column += static_cast<int>(std::strlen(piece));
    };
    for (const char* p = area; *p != 0; ++p) add(static_cast<unsigned char>(*p));
    for (const char* p = name; *p != 0; ++p) add(static_cast<unsigned char>(*p));
    text += ")";
    emit_raw_text(text.c_str());
    out.output_column = column + 1;
    out.at_delimiter = false;
    emit_token("cvn");
}

}  // namespace

void write_included_fonts() {
    for (int slot = 0; slot < included.count; ++slot) {
        FontDescriptor* first = included.slots[slot];
        while (first != nullptr && !(first->ps_flags & 1)) first = first->figure_link;
        if (first == nullptr) continue;
        if (first->area[0] == 0 && simple_name(first->name)) {
            std::string token = std::string("/") + first->name;
            emit_token(token.c_str());
        } else {
            emit_name_string(first->area, first->name);
        }
        int count = 0;
        for (FontDescriptor* f = first; f != nullptr; f = f->figure_link) {
            if (!(f->ps_flags & 1)) continue;
            emit_token(f->scale_name);
            emit_font_name(f->section_number);
            ++count;
        }
        emit_number(count);
        emit_token("fstore");
    }
}

void reset_figure_fonts() { included = IncludedFonts{}; }

}  // namespace quorv
