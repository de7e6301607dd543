#include "driver/config_file.hpp"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "config/file_search.hpp"
#include "config/search_paths.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "dvi/sections.hpp"
#include "fonts/font_map.hpp"
#include "platform/platform.hpp"
#include "output/headers.hpp"

namespace quorv {


namespace {

PaperSize* set_aside = nullptr;  // the definitions read before the printer file
bool paper_line = false;         // the previous line began with '@'
PaperSize* last_paper = nullptr; // the definition that "@+" lines extend

constexpr int text_limit = 290;
constexpr int max_last_resort_sizes = 42;

bool blank_or_control(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void config_error() {
    // The line itself follows, as a message of its own.
    report_error("Error in config file:");
    report_error(line_buffer);
    end_run(1);
}

bool flag_value(const char* value) { return value[0] != '0'; }

// A "%d" conversion: leading white space and a sign, trailing text ignored;
// values beyond the integer range stop at its ends.
bool scan_int(const char* s, int* out) {
    while (std::isspace(static_cast<unsigned char>(*s))) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    if (!is_digit(*s)) return false;
    long long v = 0;
    for (; is_digit(*s); ++s)
        if (v <= 1000000000000LL) v = v * 10 + (*s - '0');
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *out = static_cast<int>(v);
    return true;
}

int number_value(const char* value) {
    int n;
    if (!scan_int(value, &n)) config_error();
    return n;
}

int resolution_value(const char* value) {
    int n = number_value(value);
    if (n < 10 || n > 10000) config_error();
    return n;
}

double real_value(const char* value) {
    char* end;
    double x = std::strtod(value, &end);
    if (end == value) config_error();
    return x;
}

// A magnification has the range of the -x and -y options; NaN is outside it.
double magnification_value(const char* value) {
    double x = real_value(value);
    if (!(x >= 1 && x <= 1000000)) config_error();
    return x;
}

// A "%s" conversion: the first blank-delimited word, or empty.
std::string first_word(const char* value) {
    while (std::isspace(static_cast<unsigned char>(*value))) ++value;
    const char* end = value;
    while (*end && !std::isspace(static_cast<unsigned char>(*end))) ++end;
    return std::string(value, end);
}

std::string word_value(const char* value) {
    std::string word = first_word(value);
    if (word.empty()) config_error();
    return word;
}

// A text: quoted up to the next quote, or the rest of the line without its
// trailing blanks; at most 290 characters either way.
const char* text_value(const char* value, bool may_be_empty) {
    while (*value && blank_or_control(*value)) ++value;
    std::string text;
    if (*value == '"') {
        for (++value; *value && *value != '"' && text.size() < text_limit; ++value) text += *value;
    } else {
        for (; *value && text.size() < text_limit; ++value) text += *value;
        while (!text.empty() && blank_or_control(text.back())) text.pop_back();
    }
    if (text.empty() && !may_be_empty) config_error();
    return pool_string(text.c_str());
}

void path_value(const char* value, const char*& setting) {
    setting = expand_path(word_value(value).c_str(), setting);
}

void paper_definition(const char* value) {
    const char* s = value;
    while (*s == ' ' || *s == '\t') ++s;
    if (*s == 0) {
        paper_sizes = nullptr;  // the records are never freed; they just leave the list
        return;
    }
    if (*s == '+') {
        if (!paper_line || last_paper == nullptr) {
            report_error(" @+ in config files must immediately following a @ lines");
            return;
        }
        for (++s; *s == ' '; ++s) {
        }
        std::string code = last_paper->code;
        code += '\n';
        code += s;
        last_paper->code = pool_string(code.c_str());
        return;
    }
    const char* end = s;
    while (*end && !blank_or_control(*end)) ++end;
    auto* paper = new (checked_alloc(sizeof(PaperSize))) PaperSize;
    paper->name = pool_string(std::string(s, end).c_str());
    while (*end == ' ' || *end == '\t') ++end;
    parse_dimension_pair(end, &paper->width, &paper->height);
    paper->code = "";
    paper->next = paper_sizes;
    paper_sizes = paper;
    last_paper = paper;
    paper_line = true;
}

void last_resort_sizes(const char* value) {
    std::vector<int> sizes;
    for (const char* s = value; *s;) {
        if (blank_or_control(*s)) {
            ++s;
            continue;
        }
        if (!is_digit(*s)) report_error("! only numbers expected on `R' line in config!");
        long v = 0;
        for (; is_digit(*s); ++s) {
            v = v * 10 + (*s - '0');
            if (v > 99999999) config_error();  // no resolution is that large
        }
        if (!sizes.empty() && v < sizes.back()) {
            report_error("last resort sizes (R) must be sorted");
            config_error();
        }
        if (static_cast<int>(sizes.size()) == max_last_resort_sizes) config_error();
        sizes.push_back(static_cast<int>(v));
    }
    sizes.push_back(32000);
    settings.last_resort_sizes = sizes;
}

void font_libraries(const char* value) {
    std::string word = word_value(value);
    std::vector<char> names(word.size() + 1);
    split_library_word(word.data(), names.data());
    paths.flipath = expand_path(word.c_str(), paths.flipath);
    if (!vd_path_setup(paths.fli, paths.flipath, subdirectory_markers)) {
        report_error("** vd_path_setup for FLIPATH failed. Abort.");
        end_run(1);
    }
    paths.fli_names = pool_string(names.data());
}

void font_map_line(const char* value) {
    const char* s = value;
    while (*s == ' ' || *s == '\t') ++s;
    if (*s == '+') {
        word_value(s + 1);  // a missing name is an error
        read_additional_font_map(s + 1);
        return;
    }
    settings.font_map_name = text_value(value, false);
}

void printer_memory(const char* value) {
    long long memory = static_cast<long long>(number_value(value)) + section_state.fontmem;
    if (memory > INT32_MAX) memory = INT32_MAX;
    if (memory < INT32_MIN) memory = INT32_MIN;
    section_state.swmem = static_cast<int32_t>(memory);
}

void config_line(const char* line) {
    const char* value = line + 1;
    switch (line[0]) {
        case 0: case ' ': case '#': case '%': case '*': case ';': case '=':
            break;
        case '@': paper_definition(value); break;
        case 'a': settings.conserve_memory = flag_value(value); break;
        case 'b': {
            int copies = number_value(value);
            if (copies < 1 || copies > 1000) config_error();
            settings.page_copies = copies;
            break;
        }
        case 'D': settings.hres = settings.vres = resolution_value(value); break;
        case 'e': {
            int drift = number_value(value);
            if (drift < 0) config_error();
            settings.maxdrift = settings.vmaxdrift = drift;
            break;
        }
        case 'E':
            // The configuration's own command, written whole by its author.
            if (settings.secure)
                report_error("quorv -R option used, which disables E in config");
            else
                platform::run_shell(value);
            break;
        case 'f': case 'F': settings.filter = flag_value(value); break;
        case 'g': settings.bitmap_glyph_names = flag_value(value); break;
        case 'h': add_header(pool_string(word_value(value).c_str())); break;
        case 'H': path_value(value, paths.headerpath); break;
        case 'i': {
            int size;
            settings.separate_files = true;
            settings.section_size = scan_int(value, &size) ? size : 0;
            break;
        }
        case 'I': settings.suppress_printer_lookup = flag_value(value); break;
        case 'j': settings.partial_download = flag_value(value); break;
        case 'K': settings.remove_comments = flag_value(value); break;
        case 'L': font_libraries(value); break;
        case 'm': printer_memory(value); break;
        case 'M': settings.mf_mode = pool_string(first_word(text_value(value, false)).c_str()); break;
        case 'N': settings.no_comments = flag_value(value); break;
        case 'o': {
            const char* output = text_value(value, true);
            settings.output_name = output;
            size_t n = std::strlen(output);
            if (n > 0 && output[n - 1] == ':') settings.send_ctrl_d = true;  // a device such as lpt1:
            break;
        }
        case 'O': parse_dimension_pair(value, &settings.hoffset, &settings.voffset); break;
        case 'p': font_map_line(value); break;
        case 'P': path_value(value, paths.pkpath); break;
        case 'q': case 'Q': settings.quiet = flag_value(value); break;
        case 'r': settings.reverse = flag_value(value); break;
        case 'R': last_resort_sizes(value); break;
        case 's': settings.save_restore = true; break;
        case 'S': path_value(value, paths.figpath); break;
        case 't': {
            std::string word = word_value(value);
            if (word == "landscape") {
                if (settings.paper_width != 0 || settings.paper_height != 0)
                    report_error("both landscape and papersize specified; ignoring landscape");
                else
                    settings.landscape = true;
            } else {
                settings.paper_format = pool_string(word.c_str());
            }
            break;
        }
        case 'T': path_value(value, paths.tfmpath); break;
        case 'U': settings.no_string_trick = flag_value(value); break;
        case 'v': case 'V': path_value(value, paths.vfpath); break;
        case 'W': {
            const char* s = value;
            while (*s == ' ' || *s == '\t') ++s;
            settings.config_message = *s ? pool_string(s) : nullptr;
            break;
        }
        case 'x':
            settings.mag_option = magnification_value(value);
            settings.mag_rule = MagRule::override_dvi;
            break;
        case 'X': settings.hres = resolution_value(value); break;
        case 'y':
            settings.mag_option = magnification_value(value);
            settings.mag_rule = MagRule::multiply_dvi;
            break;
        case 'Y': settings.vres = resolution_value(value); break;
        case 'Z': settings.compress = flag_value(value); break;
        default: config_error();
    }
}

// Closes the configuration file however its reading ends.
struct FileCloser {
    std::FILE* file;
    ~FileCloser() { std::fclose(file); }
};

}  // namespace

void read_config_lines(std::FILE* file) {
    while (read_line(file)) {
        if (line_buffer[0] != '@') paper_line = false;
        config_line(line_buffer);
    }
}

void read_config(const char* name) {
    bool printer = settings.printer_name != nullptr;
    std::string file_name = printer ? std::string(settings.printer_name) + ".cfg" : name ? name : "quorv.ini";
    std::FILE* file = search(paths.config, file_name.c_str(), "r");
    if (file == nullptr) {
        if (printer) report_error("! no such printer (can't find corresponding config file)");
        return;
    }
    FileCloser closer{file};
    if (printer) begin_printer_file();
    read_config_lines(file);
    if (printer) end_printer_file();
}

void read_printer_config(const char* file_name) {
    std::FILE* file = search(paths.config, file_name, "r");
    if (file == nullptr) return;
    FileCloser closer{file};
    begin_printer_file();
    read_config_lines(file);
    end_printer_file();
}

void begin_printer_file() {
    set_aside = paper_sizes;
    paper_sizes = nullptr;
}

void end_printer_file() {
    if (set_aside == nullptr) return;
    PaperSize* last = set_aside;
    while (last->next) last = last->next;
    last->next = paper_sizes;
    paper_sizes = set_aside;
    set_aside = nullptr;
}

void finish_paper_size_order() {
    PaperSize* reversed = nullptr;
    while (paper_sizes) {
        PaperSize* next = paper_sizes->next;
        paper_sizes->next = reversed;
        reversed = paper_sizes;
        paper_sizes = next;
    }
    paper_sizes = reversed;
}

char* split_library_word(char* word, char* names) {
    std::string dirs, libraries;
    for (const char* p = word;;) {
        const char* end = std::strpbrk(p, ";:");
        if (end == nullptr) end = p + std::strlen(p);
        if (end > p) {
            if (end - p >= 2 && end[-1] == '/' && end[-2] == '/') {
                dirs.append(p, end - 2);   // a whole tree of libraries
                dirs += "!!;";
            } else if (platform::is_separator(end[-1])) {
                dirs.append(p, end - 1);
                dirs += ';';
            } else {
                libraries.append(p, end);
                libraries += ';';
            }
        }
        if (*end == 0) break;
        p = end + 1;
    }
    if (!dirs.empty()) dirs.pop_back();
    if (!libraries.empty()) libraries.pop_back();
    std::memcpy(word, dirs.c_str(), dirs.size() + 1);
    std::memcpy(names, libraries.c_str(), libraries.size() + 1);
    return word;
}

void reset_config_state() {
    paper_sizes = nullptr;
    set_aside = nullptr;
    paper_line = false;
    last_paper = nullptr;
}

}  // namespace quorv
