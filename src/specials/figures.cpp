// Figure inclusion: the keyword parser of figure specials, the frame that
// places a figure, external converters, and the extent of a figure for the
// bounding-box pass.
#include "specials/figures.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/file_search.hpp"
#include "config/search_paths.hpp"
#include "output/document.hpp"
#include "output/output_stream.hpp"
#include "platform/platform.hpp"
#include "output/file_copy.hpp"
#include "specials/specials.hpp"

namespace quorv {

namespace {

enum class ValueKind { string, number, none };

struct KeywordEntry {
    const char* name;
    ValueKind kind;
};

// The order must be that of FigureKeywordIndex: a position found here is compared with the K_
// constants and, for the first three, also picks the converter.
const KeywordEntry figure_keywords[figure_keyword_count] = {
    {"psfile", ValueKind::string}, {"ifffile", ValueKind::string}, {"tekfile", ValueKind::string},
    {"hsize", ValueKind::number},  {"vsize", ValueKind::number},   {"hoffset", ValueKind::number},
    {"voffset", ValueKind::number}, {"hscale", ValueKind::number}, {"vscale", ValueKind::number},
    {"angle", ValueKind::number},  {"llx", ValueKind::number},     {"lly", ValueKind::number},
    {"urx", ValueKind::number},    {"ury", ValueKind::number},     {"rwi", ValueKind::number},
    {"rhi", ValueKind::number},    {"clip", ValueKind::none},
};

// The converter of each file keyword; none for psfile.
const char* const converters[3] = {nullptr, "iff2ps", "tek2ps"};

// The zero byte counts as blank too, which ends a word at the end of the text; loops that skip
// blanks must therefore test for zero first. The cast keeps bytes above 127 from turning negative
// and passing as controls.
inline bool blank_or_control(char c) { return static_cast<unsigned char>(c) <= 32; }

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_word(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

int keyword_index(const char* word) {
    for (int i = 0; i < figure_keyword_count; ++i)
        if (same_word(word, figure_keywords[i].name)) return i;
    return -1;
}

// The @-token of a keyword, with the letters as the special wrote them.
void emit_keyword_token(const char* keyword) {
    char token[16];
    std::snprintf(token, sizeof token, "@%s", keyword);
    emit_token(token);
}

// A word that names a file along the figure path.
bool figure_file_exists(const char* name) {
    if (refused_in_secure_mode(name, true)) return false;
    std::FILE* f = search(paths.fig, name, "r");
    if (f == nullptr) return false;
    close_file(f);
    return true;
}

// Where the output goes: a file of its own name that a converter can append
// to while we have it closed.
bool output_is_named_file() {
    const char* name = settings.output_name;
    return name != nullptr && name[0] != 0 && name[0] != '-' && name[0] != '!' && name[0] != '|' &&
           !output_is_pipe && !settings.hyperlink;
}

// The converter's standard output copied into the output stream: for a
// pipe or the temporary files of hyperlink mode, which no converter can
// reopen by name.
void copy_converter_output(const char* converter, const std::string& full_name) {
    std::fflush(out.stream);
    std::FILE* pipe = platform::open_input_pipe({converter, "-f", full_name});
    if (pipe == nullptr) return;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) std::fwrite(block, 1, n, out.stream);
    platform::close_input_pipe(pipe);
}

}  // namespace

char* next_keyword(char* text, FigureKeyword* k, bool numbers) {
    *k = FigureKeyword{};
    char* p = text;
    while (*p != 0 && blank_or_control(*p)) ++p;
    if (*p == 0) return nullptr;
    char* word = p;
    while (!blank_or_control(*p) && *p != '=') ++p;
    char terminator = *p;
    if (terminator != 0) *p++ = 0;
    k->keyword = word;
    k->index = keyword_index(word);
    if (k->index < 0 || figure_keywords[k->index].kind == ValueKind::none) return p;
    bool with_value = terminator == '=';
    if (terminator != 0 && !with_value) {
        while (*p != 0 && blank_or_control(*p)) ++p;
        if (*p == '=') {
            ++p;
            with_value = true;
        }
    }
    if (with_value) {
        while (*p != 0 && blank_or_control(*p)) ++p;
        char close = ' ';
        if (*p == '\'' || *p == '"') close = *p++;
        k->value = p;
        while (*p != 0 && *p != close) ++p;
        if (*p != 0) *p++ = 0;
    }
    if (figure_keywords[k->index].kind == ValueKind::number && numbers) {
        float v = 0;
        // Infinities and NaNs read by %f are no numbers PostScript could take.
        if (std::sscanf(k->value, "%f", &v) != 1 || !std::isfinite(v)) {
            special_error(format_error("Non-numeric value (%s) given for keyword %s", k->value, k->keyword));
            v = 0;
        }
        // Sizes, offsets, scales and angles past this place the figure
        // nowhere a page can show, and break the arithmetic of its frame.
        k->out_of_range = !limits::drawable(v);
        if (k->out_of_range) {
            special_error(format_error("Value (%s) given for keyword %s: number out of range", k->value, k->keyword));
            v = 0;
        }
        k->number = v;
    }
    return p;
}

void write_figure_number(float value) {
    double v = value;
    double n = std::round(v);   // half away from zero
    // The size test keeps the cast to int32_t within range. 99.9995 rounds to 100 and is written
    // as 100; 0.5 rounds to 1, which is too far away, and goes out as 0.500000.
    if (std::fabs(n) <= 2147483647.0 && n - v > -0.001 && n - v < 0.001) {
        emit_number(static_cast<int32_t>(n));
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    emit_token(text);
}

void include_figure(char* text) {
    char figure_file[limits::figure_name_bytes + 1];
    figure_file[0] = 0;
    const char* converter = nullptr;
    sync_position();
    emit_token("@beginspecial");
    FigureKeyword k;
    for (char* p = text; (p = next_keyword(p, &k)) != nullptr;) {
        if (k.index < 0) {
            if (figure_file[0] == 0 && std::strlen(k.keyword) <= limits::figure_name_bytes &&
                figure_file_exists(k.keyword))
                std::strcpy(figure_file, k.keyword);
            else
                special_error(format_error("Unknown keyword (%s) in \\special will be ignored", k.keyword));
        } else if (k.index <= K_TEKFILE) {
            if (figure_file[0] != 0) {
                special_error(format_error("More than one \\special %s given; %s ignored", "psfile", k.value));
            } else if (std::strlen(k.value) > limits::figure_name_bytes) {
                special_error(format_error("Figure file name too long; %s ignored", k.value));
            } else {
                std::strcpy(figure_file, k.value);
                converter = converters[k.index];
            }
        } else if (k.index == K_CLIP) {
            emit_keyword_token(k.keyword);
        } else if (!k.out_of_range) {
            write_figure_number(k.number);
            emit_keyword_token(k.keyword);
        }
    }
    emit_token("@setspecial");
    out.figure_open = true;
    emit_token("");
    if (figure_file[0] != 0) {
        if (converter != nullptr)
            run_converter(converter, figure_file);
        else if (figure_file[0] == '`')
            copy_figure(figure_file + 1, true);
        else if (!refused_in_secure_mode(figure_file))
            copy_figure(figure_file, false);
    } else {
        special_error("No \\special psfile was given; figure will be blank");
    }
    emit_token("@endspecial");
    out.figure_open = false;
}

void run_converter(const char* converter, const char* name) {
    // A document asks for the converter: in secure mode no program runs at
    // a document's request, as no figure command does.
    if (settings.secure) {
        report_error(format_error("Failure to execute %s; continuing", converter));
        return;
    }
    std::FILE* f = search(paths.pict, name, "r");
    if (f == nullptr) {
        report_error(format_error("couldn't open %s", name));
        return;
    }
    std::string full_name = last_found_name();
    close_file(f);
    progress_print(" [%s", printable(full_name).c_str());
    if (output_is_named_file()) {
        // The converter appends to the document file itself.
        std::fputc('\n', out.stream);
        std::fclose(out.stream);
        out.stream = nullptr;
        platform::spawn_and_wait({converter, "-f", full_name, output_file_name()});
        out.stream = platform::open_file(output_file_name(), "a");
        if (out.stream == nullptr) report_error("! couldn't reopen PostScript file");
    } else if (out.stream == stdout) {
        std::fflush(out.stream);
        platform::spawn_and_wait({converter, "-f", full_name});
    } else {
        copy_converter_output(converter, full_name);
    }
    out.output_column = 0;
    out.at_delimiter = true;
    progress_print("]");
}

const char* first_psfile_name(char* text) {
    FigureKeyword k;
    // Only the first keyword is looked at. With numbers off, a special that begins with a
    // malformed hsize, say, brings no message from here.
    if (next_keyword(text, &k, false) == nullptr || k.index != K_PSFILE || k.value[0] == 0) return nullptr;
    return k.value;
}

bool bbdospecial(int32_t length, double box[4]) {
    char* text = read_special_text(length, "! out of string space in bbdospecial");
    if (text == nullptr) return false;
    if (std::strncmp(text, "psfile", 6) != 0 && std::strncmp(text, "PSfile", 6) != 0) return false;
    bool given[figure_keyword_count] = {};
    float value[figure_keyword_count] = {};
    FigureKeyword k;
    for (char* p = text; (p = next_keyword(p, &k)) != nullptr;) {
        if (k.index < 0 || figure_keywords[k.index].kind != ValueKind::number || k.out_of_range) continue;
        given[k.index] = true;
        value[k.index] = k.number;
    }
    float w = given[K_HSIZE] ? value[K_HSIZE] : 0;
    float h = given[K_VSIZE] ? value[K_VSIZE] : 0;
    if (given[K_LLX] && given[K_URX]) w = value[K_URX] - value[K_LLX];
    if (given[K_LLY] && given[K_URY]) h = value[K_URY] - value[K_LLY];
    float sx = given[K_HSCALE] ? static_cast<float>(value[K_HSCALE] / 100.0) : 1;
    float sy = given[K_VSCALE] ? static_cast<float>(value[K_VSCALE] / 100.0) : 1;
    // A desired width or height says nothing about the scale of a figure
    // without that extent.
    bool rwi = given[K_RWI] && w != 0;
    bool rhi = given[K_RHI] && h != 0;
    if (rwi) sx = static_cast<float>(value[K_RWI] / (10.0 * w));
    if (rhi) sy = static_cast<float>(value[K_RHI] / (10.0 * h));
    if (rwi && !rhi) sy = sx;
    if (rhi && !rwi) sx = sy;
    float hoffset = given[K_HOFFSET] ? value[K_HOFFSET] : 0;
    float voffset = given[K_VOFFSET] ? value[K_VOFFSET] : 0;
    box[0] = hoffset;
    box[1] = voffset;
    box[2] = static_cast<float>(hoffset + w * sx);
    box[3] = static_cast<float>(voffset + h * sy);
    return true;
}

}  // namespace quorv
