#include "specials/color.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_state.hpp"
#include "output/document.hpp"
#include "output/output_stream.hpp"
#include "specials/drawing_text.hpp"

namespace quorv {

namespace {

// The color in force at the start of one page, found again by the page's
// position in the DVI file in every later pass. The stack text follows the
// record in the same allocation.
struct PageColors {
    PageColors* next;
    long key;
    char* background;                          // points at `background_room`
    char background_room[limits::background_room];
    char* stack() { return reinterpret_cast<char*>(this + 1); }
};

struct ColorState {
    // Every entry is a line end followed by its text, the bottom entry first.
    char stack[limits::color_stack_size] = "\nBlack";
    char* top = stack + 6;                     // at the terminating zero
    PageColors* buckets[limits::page_color_buckets] = {};
    char* current_background = nullptr;        // none before the first page
};
ColorState color;

bool blank(char c) { return static_cast<unsigned char>(c) <= 32; }

void initial_stack() {
    std::strcpy(color.stack, "\nBlack");
    color.top = color.stack + std::strlen(color.stack);
}

// The line end that starts the top entry.
char* top_entry_start() { return std::strrchr(color.stack, '\n'); }

// The page's identity: where the DVI input stands as the page begins, the
// same in every pass over that page.
long page_key() {
    if (dvi_input.stream == nullptr) return 0;
    long position = dvi_tell();
    return position < 0 ? 0 : position;
}

// The named colors the color prologue defines, in byte order. A color is
// written as a bare name, which PostScript runs: a word that names no color
// (pop, quit, showpage) must not reach the page.
const char* const named_colors[] = {
    "Apricot", "Aquamarine", "Bittersweet", "Black", "Blue", "BlueGreen", "BlueViolet", "BrickRed", "Brown",
    "BurntOrange", "CadetBlue", "CarnationPink", "Cerulean", "CornflowerBlue", "Cyan", "Dandelion",
    "DarkOrchid", "Emerald", "ForestGreen", "Fuchsia", "Goldenrod", "Gray", "Green", "GreenYellow",
    "JungleGreen", "Lavender", "LimeGreen", "Magenta", "Mahogany", "Maroon", "Melon", "MidnightBlue",
    "Mulberry", "NavyBlue", "OliveGreen", "Orange", "OrangeRed", "Orchid", "Peach", "Periwinkle", "PineGreen",
    "Plum", "ProcessBlue", "Purple", "RawSienna", "Red", "RedOrange", "RedViolet", "Rhodamine", "RoyalBlue",
    "RoyalPurple", "RubineRed", "Salmon", "SeaGreen", "Sepia", "SkyBlue", "SpringGreen", "Tan", "TealBlue",
    "Thistle", "Turquoise", "Violet", "VioletRed", "White", "WildStrawberry", "Yellow", "YellowGreen",
    "YellowOrange",
};

struct ColorModel {
    const char* name;
    int parameters;
};
// The models of the color prologue (TeXcolor followed by the model's name),
// each with the number of its parameters.
const ColorModel color_models[] = {{"rgb", 3}, {"cmyk", 4}, {"gray", 1}, {"hsb", 3}};

bool is_named_color(std::string_view word) {
    return std::binary_search(std::begin(named_colors), std::end(named_colors), word,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

// Whether the text at p is, as written, a plain decimal from 0 to 1 ("0",
// ".25", "0.5", "1", "1.000"), followed by a blank or the end; *end is set
// past it. The common forms are told without converting the number.
bool plain_unit_decimal(const char* p, const char** end) {
    const char* q = p;
    int whole = 0, digits = 0;
    while (*q >= '0' && *q <= '9') {
        whole = std::min(whole * 10 + (*q - '0'), 2);  // 2 stands for anything above 1
        ++q, ++digits;
    }
    bool fraction_zero = true;
    if (*q == '.') {
        ++q;
        while (*q >= '0' && *q <= '9') {
            if (*q != '0') fraction_zero = false;
            ++q, ++digits;
        }
    }
    if (digits == 0 || !(*q == 0 || blank(*q))) return false;
    if (whole > 1 || (whole == 1 && !fraction_zero)) return false;
    *end = q;
    return true;
}

// Null when the specification can be written into the page; else why not.
// Parameters are numbers from 0 to 1, as every model takes them.
const char* color_fault(const char* specification) {
    const char* p = specification;
    while (*p != 0 && blank(*p)) ++p;
    if (*p == '"') return nullptr;  // literal PostScript, the document's own
    const char* word_end = p;
    while (*word_end != 0 && !blank(*word_end)) ++word_end;
    const std::string_view word(p, static_cast<std::size_t>(word_end - p));
    DrawingText rest(word_end);
    rest.skip_space();
    if (rest.at_end()) return is_named_color(word) ? nullptr : "unknown color name";
    const ColorModel* model = nullptr;
    for (const ColorModel& m : color_models)
        if (word == m.name) model = &m;
    if (model == nullptr) return "unknown color model";
    for (int i = 0; i < model->parameters; ++i) {
        rest.skip_space();
        const char* end = nullptr;
        if (plain_unit_decimal(rest.p, &end)) {
            rest.p = end;
            continue;
        }
        float v;
        if (!rest.read_real(&v) || !(*rest.p == 0 || blank(*rest.p)) || !(v >= 0 && v <= 1))
            return "number out of range";
    }
    rest.skip_space();
    return rest.at_end() ? nullptr : "number out of range";
}

// A color that cannot be written is reported once, by the prescan, which
// meets every special of the document.
bool color_refused(const char* specification, bool output) {
    const char* fault = color_fault(specification);
    if (fault == nullptr) return false;
    if (!output) report_error(format_error("color %.60s: %s; ignored", specification, fault));
    return true;
}

}  // namespace

void reset_color_state() {
    for (PageColors*& bucket : color.buckets) {
        for (PageColors* r = bucket; r != nullptr;) {
            PageColors* next = r->next;
            std::free(r);
            r = next;
        }
        bucket = nullptr;
    }
    initial_stack();
    color.current_background = nullptr;
}

const char* color_stack_text() { return color.stack; }

const char* current_page_background() { return color.current_background; }

void write_color(const char* specification) {
    const char* p = specification;
    while (*p != 0 && blank(*p)) ++p;
    if (*p == '"') {
        emit_token(p + 1);
        return;
    }
    const char* word_end = p;
    while (*word_end != 0 && !blank(*word_end)) ++word_end;
    const char* parameters = word_end;
    while (*parameters != 0 && blank(*parameters)) ++parameters;
    if (*parameters == 0) {
        // A named color, defined by the color prologue.
        if (word_end > p) emit_token(std::string(p, word_end).c_str());
        return;
    }
    // A model with parameters: the parameters, then the model's procedure.
    static constexpr char prefix[] = "TeXcolor";
    char name[limits::color_model_name_size];
    size_t word_length = static_cast<size_t>(word_end - p);
    if (sizeof prefix - 1 + word_length >= sizeof name) {
        report_error(format_error("Color model name too long: %.40s...; ignored", p));
        return;
    }
    std::memcpy(name, prefix, sizeof prefix - 1);
    std::memcpy(name + sizeof prefix - 1, p, word_length);
    name[sizeof prefix - 1 + word_length] = 0;
    emit_token(parameters);
    emit_token(name);
}

void color_push(char* specification, bool output) {
    // A color that cannot be written pushes the color in force again, so
    // that the pop that belongs to it finds the stack as it should.
    std::string kept;
    if (color_refused(specification, output)) {
        kept = top_entry_start() + 1;
        specification = kept.data();
    }
    size_t length = std::strlen(specification);
    size_t used = static_cast<size_t>(color.top - color.stack);
    // Room for the line end, the text and the zero behind it.
    if (used + length > limits::color_stack_size - 3) {
        report_error("! out of color stack space");
        end_run(1);
    }
    *color.top++ = '\n';
    std::memcpy(color.top, specification, length);
    color.top += length;
    *color.top = 0;
    if (output) write_color(specification);
}

void color_pop(bool output) {
    char* start = top_entry_start();
    // The bottom entry is never popped.
    if (start == nullptr || start == color.stack) return;
    *start = 0;
    color.top = start;
    if (output) write_color(top_entry_start() + 1);
}

void color_set(char* specification, bool output) {
    if (color_refused(specification, output)) return;
    if (!output && top_entry_start() != color.stack) {
        report_error(format_error("You've mistakenly made a global color change to %s within nested colors",
                                  specification));
        report_error(format_error("on page %d. Will try to recover.", static_cast<int>(dvi_state.count0)));
    }
    color.top = color.stack;
    *color.top = 0;
    color_push(specification, output);
}

void set_background(char* specification) {
    if (specification[0] == 0) return;
    if (std::strlen(specification) > limits::background_max_length) {
        report_error(" color name too long; ignored");
        return;
    }
    if (color_refused(specification, false)) return;
    // Between pages there is no page whose background could change.
    if (color.current_background == nullptr) return;
    std::strcpy(color.current_background, specification);
}

void begin_page_color(bool output) {
    long key = page_key();
    PageColors*& bucket = color.buckets[key % limits::page_color_buckets];
    PageColors* record = bucket;
    while (record != nullptr && record->key != key) record = record->next;
    if (record != nullptr) {
        size_t length = std::strlen(record->stack());
        std::memcpy(color.stack, record->stack(), length + 1);
        color.top = color.stack + length;
        color.current_background = record->background;
        if (!output) return;
        const char* background = record->background;
        if (background[0] != 0 && std::strcmp(background, "White") != 0) {
            emit_token("gsave");
            write_color(background);
            // An EPSF page is painted into another document's page: its
            // background fills its own bounding box, not the whole sheet.
            if (epsf_box_text != nullptr) {
                emit_token(epsf_box_text);
                emit_token("@bgbox grestore");
            } else {
                emit_token("clippath fill grestore");
            }
        }
    } else {
        // First met in the prescan: the page starts with what the page
        // before it left.
        size_t length = static_cast<size_t>(color.top - color.stack);
        record = static_cast<PageColors*>(checked_alloc(static_cast<long>(sizeof(PageColors) + length + 1)));
        record->key = key;
        std::memcpy(record->stack(), color.stack, length + 1);
        record->background = record->background_room;
        if (color.current_background != nullptr) std::strcpy(record->background, color.current_background);
        record->next = bucket;
        bucket = record;
        color.current_background = record->background;
    }
    if (output) {
        const char* top = top_entry_start() + 1;
        if (std::strcmp(top, "Black") != 0) write_color(top);
    }
}

}  // namespace quorv
