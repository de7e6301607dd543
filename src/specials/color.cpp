#include "specials/color.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_state.hpp"
#include "output/document.hpp"
#include "output/output_stream.hpp"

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
