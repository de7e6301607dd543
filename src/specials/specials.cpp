// \special texts: reading and trimming, what the prescan records for the whole
// document, the rendering dispatch by leading characters, literal PostScript
// and the literals collected for the prolog.
#include "specials/specials.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/file_search.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_state.hpp"
#include "output/output_stream.hpp"
#include "output/paper.hpp"
#include "platform/platform.hpp"
#include "resources/figure_fonts.hpp"
#include "output/file_copy.hpp"
#include "output/headers.hpp"
#include "resources/hyperlinks.hpp"
#include "specials/color.hpp"
#include "specials/figures.hpp"
#include "specials/line_specials.hpp"
#include "specials/tpic.hpp"

namespace quorv {

namespace {

// A literal from a special that begins with '!', for the prolog.
struct HeaderLiteral {
    HeaderLiteral* next;
    const char* text;   // stored behind the entry, in the same allocation
};

struct SpecialState {
    int error_budget = 20;
    int warning_budget = 50;
    HeaderLiteral* literals = nullptr;        // oldest first
    HeaderLiteral* last_literal = nullptr;
    // The furthest DVI file position whose '!' literal has been stored: a
    // page that does not fit its section is scanned again at the start of
    // the next one, and its literals must not be stored twice.
    long literal_position = -1;
    // The transient text of the special being read.
    std::vector<char> text;
};
SpecialState state;

inline bool blank_or_control(char c) { return static_cast<unsigned char>(c) <= 32; }

char* skip_blanks(char* p) {
    while (*p != 0 && blank_or_control(*p)) ++p;
    return p;
}

inline bool begins_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The character after a word, whatever it is, and the blanks after that;
// never past the end of the text.
char* skip_separator(char* p) {
    if (*p != 0) ++p;
    return skip_blanks(p);
}

void store_header_literal(const char* text) {
    if (dvi_input.packet_cursor == nullptr && dvi_input.stream != nullptr) {
        long position = dvi_tell();
        if (position >= 0) {
            if (position <= state.literal_position) return;
            state.literal_position = position;
        }
    }
    char* copy;
    auto* entry = new_record_with_text<HeaderLiteral>(text, copy);
    entry->next = nullptr;
    entry->text = copy;
    if (state.last_literal != nullptr)
        state.last_literal->next = entry;
    else
        state.literals = entry;
    state.last_literal = entry;
}

void header_special(char* text) {
    char* name = text + 6;
    while (*name != 0 && (blank_or_control(*name) || *name == '=' || *name == '(')) ++name;
    char* end = name + std::strlen(name);
    while (end > name && (blank_or_control(end[-1]) || end[-1] == ')')) --end;
    *end = 0;
    if (*name != 0 && !refused_in_secure_mode(name)) add_header(name);
}

void papersize_special(char* text) {
    char* p = text + 9;
    while (*p == '=' || *p == ' ') ++p;
    if (settings.paper_width != 0 && settings.paper_height != 0) return;
    if (settings.landscape) {
        report_error("both landscape and papersize specified:  ignoring landscape");
        settings.landscape = false;
    }
    parse_dimension_pair(p, &settings.paper_width, &settings.paper_height);
}

void landscape_special() {
    if (settings.paper_width != 0 || settings.paper_height != 0)
        report_error("both landscape and papersize specified:  ignoring landscape");
    else
        settings.landscape = true;
}

// The color specials of both passes: "color push ...", "color pop",
// "color ..." (a global change). The prescan skips one more character after
// "push" than rendering does.
void color_special(char* text, bool output) {
    char* p = skip_separator(text + 5);
    if (begins_with(p, "push")) {
        p = output ? skip_blanks(p + 4) : skip_separator(p + 4);
        color_push(p, output);
    } else if (begins_with(p, "pop")) {
        color_pop(output);
    } else {
        color_set(p, output);
    }
}

void prescan_general(char* text, bool scanning) {
    prologue_needs.needs_special_header = true;
    if (!scanning || text[0] == '"') return;
    if (const char* name = first_psfile_name(text)) scan_figure_fonts(name);
}

void warning_special(const char* text) {
    if (state.warning_budget > 0) {
        --state.warning_budget;
        report_error(text);
    } else if (state.warning_budget == 0) {
        --state.warning_budget;
        report_error(". . . rest of warnings suppressed");
    }
}

// The tag of an html: special, between its angle brackets, its first six
// characters in lower case; false when no '<' follows.
bool html_tag(char* text, std::string& tag) {
    char* p = skip_blanks(text + 5);
    if (*p != '<') return false;
    ++p;
    const char* close = std::strchr(p, '>');
    tag.assign(p, close != nullptr ? static_cast<size_t>(close - p) : std::strlen(p));
    for (size_t i = 0; i < tag.size() && i < 6; ++i)
        if (tag[i] >= 'A' && tag[i] <= 'Z') tag[i] = static_cast<char>(tag[i] - 'A' + 'a');
    return true;
}

void html_text(char* text) {
    if (!settings.hyperlink) return;
    std::string tag;
    if (!html_tag(text, tag)) {
        std::fputs("Error in html special\n", diag);
        return;
    }
    html_special(tag.data());
}

// "ps: plotfile NAME": a file, or with a backquote a command, copied
// without a frame.
void plotfile(char* p) {
    sync_position();
    while (*p == ' ') ++p;
    char* name = p;
    if (*p == '"') {
        name = ++p;
        while (*p != 0 && *p != '"') ++p;
    } else {
        while (*p != 0 && *p != ' ') ++p;
    }
    *p = 0;
    if (name[0] == '`')
        copy_figure(name + 1, true);
    else if (!refused_in_secure_mode(name))
        copy_figure(name, false);
    // A plot file may end its path and leave no current point: what follows
    // is placed afresh, as after any literal.
    reset_printer_state();
    sync_position();
}

void ps_literal(char* text) {
    reset_printer_state();
    char* body = text + 3;
    if (body[0] == ':') {
        body += 1;
        if (begins_with(body, "[begin]")) {
            sync_position();
            write_literal(body + 7);
        } else if (begins_with(body, "[end]")) {
            write_literal(body + 5);
        } else {
            write_literal(body);
        }
    } else if (begins_with(body, " plotfile ")) {
        plotfile(body + 10);
    } else {
        sync_position();
        write_literal(body);
        reset_printer_state();
        sync_position();
    }
}

void framed_literal(const char* body) {
    sync_position();
    emit_token("@beginspecial");
    emit_token("@setspecial");
    write_literal(body);
    emit_token("\n@endspecial");
}

inline bool exactly(const char* text, const char* word) { return std::strcmp(text, word) == 0; }

// The rendering dispatch on the first character; false when no prefix
// claims the text, which then is a figure keyword list.
bool dispatch(char* p) {
    char* end = p + std::strlen(p);
    switch (p[0]) {
        case 'z':
            if (begins_with(p, "zq:")) return zq_special(p), true;
            break;
        case 'p':
            if (begins_with(p, "ps:")) return ps_literal(p), true;
            if (begins_with(p, "papersize")) return true;
            if (begins_with(p, "pn ")) return tpic_pen_size(p + 2), true;
            if (begins_with(p, "pa ")) return tpic_add_point(p + 2), true;
            break;
        case 'l':
            if (begins_with(p, "landscape")) return true;
            break;
        case 'h':
            if (begins_with(p, "header")) return true;
            if (begins_with(p, "html:")) return html_text(p), true;
            break;
        case 'W':
        case 'w':
            if (begins_with(p + 1, "arning")) return warning_special(p), true;
            if (exactly(p, "wh")) return tpic_whiten(), true;
            break;
        case 'b':
            if (begins_with(p, "background")) return true;
            if (exactly(p, "bk")) return tpic_blacken(), true;
            break;
        case 'c':
            if (begins_with(p, "color")) return color_special(p, true), true;
            break;
        case 'f':
            if (exactly(p, "fp")) return flushpath(false), true;
            break;
        case 'i':
            if (exactly(p, "ip")) return flushpath(true), true;
            if (begins_with(p, "ia ")) return tpic_arc(p + 2, true), true;
            break;
        case 'd':
            if (begins_with(p, "da ")) return tpic_dashed(p + 2, false), true;
            if (begins_with(p, "dt ")) return tpic_dashed(p + 2, true), true;
            break;
        case 's':
            if (exactly(p, "sp")) return tpic_spline(end), true;
            if (begins_with(p, "sp ")) return tpic_spline(p + 3), true;
            if (exactly(p, "sh")) return tpic_shade(end), true;
            if (begins_with(p, "sh ")) return tpic_shade(p + 3), true;
            if (begins_with(p, "src:")) return true;
            break;
        case 'a':
            if (begins_with(p, "ar ")) return tpic_arc(p + 2, false), true;
            break;
        case 't':
            if (begins_with(p, "tx ")) return tpic_texture(p + 3), true;
            break;
        case '"':
            return framed_literal(p + 1), true;
        case '!':
            return true;   // went to the prolog during the prescan
        default:
            break;
    }
    return false;
}

}  // namespace

char* read_special_text(int32_t length, const char* too_long) {
    if (length < 0 || length > limits::special_text_bytes) report_error(too_long);
    if (dvi_input.packet_cursor != nullptr && length > dvi_input.packet_end - dvi_input.packet_cursor)
        packet_overrun();
    // No room is made for more text than the file still holds (a long text
    // only: most specials are short, and asking costs a system call).
    if (dvi_input.packet_cursor == nullptr && length > 65536) {
        long long left = dvi_bytes_left();
        if (left >= 0 && length > left) dvi_eof();
    }
    std::vector<char>& buffer = state.text;
    if (buffer.size() < static_cast<size_t>(length) + 1) buffer.resize(static_cast<size_t>(length) + 1);
    char* text = buffer.data();
    for (int32_t i = 0; i < length; ++i) text[i] = static_cast<char>(read_u8());
    int32_t n = length;
    while (n > 0 && blank_or_control(text[n - 1])) --n;
    if (n == 0) return nullptr;
    text[n] = 0;
    // The last byte is no blank, so this stops inside the text.
    while (blank_or_control(*text)) ++text;
    return text;
}

void prescan_special(int32_t length, bool scanning) {
    char* p = read_special_text(length, "! out of string space in prescan_special");
    if (dvi_state.in_page_list_prescan || p == nullptr) return;
    if (debugging(D_SPECIAL)) std::fprintf(diag, "Preprocessing special: %s\n", p);
    switch (p[0]) {
        case 'h':
            if (begins_with(p, "header")) header_special(p);
            if (settings.hyperlink && begins_with(p, "html:")) {
                std::string tag;
                if (html_tag(p, tag)) prescan_html_special(tag.c_str());
            }
            break;
        case 'b':
            if (begins_with(p, "background")) {
                prologue_needs.needs_color_header = true;
                set_background(skip_separator(p + 10));
                return;
            }
            break;
        case '!':
            store_header_literal(p + 1);
            prologue_needs.needs_special_header = true;
            return;
        case 'c':
            if (begins_with(p, "color")) {
                prologue_needs.needs_color_header = true;
                color_special(p, false);
            }
            break;
        case 'p':
            if (begins_with(p, "papersize")) return papersize_special(p);
            break;
        case 'l':
            if (begins_with(p, "landscape")) return landscape_special();
            break;
        case 'x':
            if (begins_with(p, "xtex:")) return;
            break;
        default:
            break;
    }
    prescan_general(p, scanning);
}

void dospecial(int32_t length) {
    if (settings.hyperlink) hyperlink_before_special();
    char* p = read_special_text(length, "! out of string space in dospecial");
    if (p == nullptr) return;
    if (debugging(D_SPECIAL)) std::fprintf(diag, "Processing special: %s\n", p);
    if (!dispatch(p)) include_figure(p);
}

void write_literal(const char* text) {
    // A pending string belongs before the literal.
    if (out.pending_length > 0) {
        flush_string();
        emit_char('p');
    }
    std::FILE* f = out.stream;
    putc_unlocked('\n', f);
    int count = 0;
    bool in_string = false;
    char previous = 0;
    for (const char* p = text; *p != 0; ++p) {
        char c = *p;
        if (count > 65 && c == ' ' && !in_string) {
            putc_unlocked('\n', f);
            count = 0;
        } else {
            putc_unlocked(c, f);
            ++count;
        }
        if (previous != '\\') {
            if (c == '(') in_string = true;
            else if (c == ')') in_string = false;
        }
        previous = c;
    }
    putc_unlocked('\n', f);
    out.output_column = 0;
    out.at_delimiter = true;
}

void write_header_literals() {
    if (state.literals == nullptr) return;
    emit_token("TeXDict");
    emit_token("begin");
    emit_token("@defspecial\n");
    for (const HeaderLiteral* e = state.literals; e != nullptr; e = e->next) write_literal(e->text);
    emit_token("\n@fedspecial");
    emit_token("end");
}

void special_error(const char* message) {
    if (state.error_budget > 0) {
        --state.error_budget;
        report_error(message);
    } else if (state.error_budget == 0) {
        --state.error_budget;
        report_error("more errors in special, being ignored . . .");
    }
}

void reset_specials() {
    std::vector<char> buffer = std::move(state.text);
    state = SpecialState{};
    state.text = std::move(buffer);
}

}  // namespace quorv
