// The zq: family: numbered points on the page, straight lines between them
// or from a saved position, line widths with TeX units, terminal messages,
// and bitmap pictures.
#include "specials/line_specials.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "output/output_stream.hpp"
#include "specials/drawing_text.hpp"
#include "specials/pictures.hpp"
#include "specials/specials.hpp"

namespace quorv {

namespace {

constexpr int bucket_count = 161;
// The graph's file name is collected into a buffer of this size.
constexpr int graph_name_size = 80;

struct ZqPoint {
    ZqPoint* next;
    int16_t number;
    int32_t x, y;
};

struct ZqState {
    ZqPoint** points = nullptr;   // the table, once the first point is defined
    // Says whether points have been defined since the last reset. The table stays allocated across
    // resets, so a non-null pointer alone does not tell.
    bool points_used = false;
    // Records of earlier pages, used again before new ones are allocated,
    // so that a long document with points on every page stays small.
    ZqPoint* spare = nullptr;
    // Where the next lineto starts; moveto and lineto set it, and reset_zq_points leaves it alone.
    int32_t line_start_h = 0, line_start_v = 0;
};
ZqState zq;

struct ZqUnit {
    const char* name;
    float per_inch;
};
const ZqUnit zq_units[] = {
    {"pt", 72.27f}, {"pc", 6.0225f}, {"in", 1.0f},         {"bp", 72.0f},       {"cm", 2.54f},
    {"mm", 25.4f},  {"dd", 67.54151f}, {"cc", 5.628459f}, {"sp", 4736286.5f},
};

// Negative numbers have buckets too.
int bucket_of(int16_t number) { return ((number % bucket_count) + bucket_count) % bucket_count; }

ZqPoint* find_point(int16_t number) {
    if (zq.points == nullptr || !zq.points_used) return nullptr;
    for (ZqPoint* p = zq.points[bucket_of(number)]; p != nullptr; p = p->next)
        if (p->number == number) return p;
    return nullptr;
}

// Defining a number twice on one page only moves the existing point. A new record comes from the
// spare list if it has one and goes to the head of its bucket.
void define_point(int16_t number, int32_t x, int32_t y) {
    if (zq.points == nullptr) zq.points = static_cast<ZqPoint**>(checked_alloc(bucket_count * sizeof(ZqPoint*)));
    zq.points_used = true;
    ZqPoint* p = find_point(number);
    if (p == nullptr) {
        if (zq.spare != nullptr) {
            p = zq.spare;
            zq.spare = p->next;
        } else {
            p = static_cast<ZqPoint*>(checked_alloc(sizeof(ZqPoint)));
        }
        p->number = number;
        p->next = zq.points[bucket_of(number)];
        zq.points[bucket_of(number)] = p;
    }
    p->x = x;
    p->y = y;
}

// A length in horizontal pixels; -1 when the unit is not one of the table.
float zq_length(float value, const char* unit) {
    // The table holds units per inch, so 2.54 cm at 300 pixels per inch gives 2.54 * 300 / 2.54 =
    // 300.
    for (const ZqUnit& u : zq_units)
        if (std::strcmp(unit, u.name) == 0) return value * static_cast<float>(settings.hres) / u.per_inch;
    return -1;
}

using limits::drawable;

// The marker of a length that is given but means nothing (too large).
constexpr float out_of_range = -2;

// "%f%2s": a number and a unit of at most two characters; -1 without both,
// out_of_range for a length no drawing can have.
float read_length(DrawingText& text) {
    float value;
    char unit[3];
    if (!text.read_real(&value)) return -1;
    if (!text.read_word(unit, 2)) return -1;
    const float w = zq_length(value, unit);
    if (w != -1 && !drawable(w)) return out_of_range;
    return w;
}

// Both points of a line lie where the drawing can mean them.
bool points_drawable(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (drawable(x1) && drawable(y1) && drawable(x2) && drawable(y2)) return true;
    special_error("zq: point position: number out of range");
    return false;
}

bool starts_with(const char* text, const char* word) { return std::strncmp(text, word, std::strlen(word)) == 0; }

void emit_width(float w) {
    char token[48];
    std::snprintf(token, sizeof token, "%.1f setlinewidth", static_cast<double>(w));
    emit_token(token);
}

// Keeps the low 16 bits, so point numbers wrap: 65537 names the same point as 1. Definition and
// lookup both pass through here and so agree.
int16_t as_point_number(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

// A point number of "line" with its optional letter and comma.
int16_t read_line_point(DrawingText& text) {
    const int16_t n = as_point_number(text.read_point_number());
    while (*text.p >= '0' && *text.p <= '9') ++text.p;
    // The letter is accepted and dropped: from "3h, 4v, 2pt" two calls give 3 and 4 and leave the
    // text at 2pt.
    if (*text.p == 'h' || *text.p == 'v' || *text.p == 'p') ++text.p;
    text.skip_space();
    if (*text.p == ',') {
        ++text.p;
        text.skip_space();
    }
    return n;
}

void zq_line(DrawingText& text) {
    text.skip_space();
    const int16_t first = read_line_point(text);
    const int16_t second = read_line_point(text);
    const float w = read_length(text);
    if (debugging(D_SPECIAL)) debug_print("zq special: Line from point %d to point %d\n", first, second);
    const ZqPoint* a = find_point(first);
    const ZqPoint* b = find_point(second);
    if (a == nullptr || b == nullptr) {
        special_error(format_error("!zq: point %d not defined", a == nullptr ? first : second));
        return;
    }
    if (w == out_of_range) {
        special_error("Unknown zq: special width");
        return;
    }
    if (!points_drawable(a->x, a->y, b->x, b->y)) return;
    emit_token("np");
    if (w != -1) {
        if (debugging(D_SPECIAL))
            debug_print("zq special: Linewidth temporarily set to %.1f dots\n", static_cast<double>(w));
        emit_token("currentlinewidth");
        emit_width(w);
    }
    emit_number(a->x);
    emit_number(a->y);
    emit_token("a");
    emit_number(b->x);
    emit_number(b->y);
    emit_token("li");
    emit_token("st");
    if (w != -1) emit_token("setlinewidth");
}

// Zero counts as a separator so that the scan for the name stops at the end of the text; the
// skipping loop must rule it out first or it would run on past the end.
bool is_graph_separator(char c) { return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

void zq_graph(DrawingText& text) {
    text.skip_space();
    char name[graph_name_size];
    int length = 0;
    while (!is_graph_separator(text.p[length])) ++length;
    if (length >= graph_name_size) {
        special_error(format_error("zq:graph: file name longer than %d characters: %.40s...", graph_name_size - 1,
                                   text.p));
        return;
    }
    std::memcpy(name, text.p, static_cast<size_t>(length));
    name[length] = 0;
    text.p += length;
    auto skip_separators = [&text] {
        while (*text.p != 0 && is_graph_separator(*text.p)) ++text.p;
    };
    skip_separators();
    float width = -1, height = -1;
    if (!text.at_end()) {
        width = read_length(text);
        while ((*text.p >= '0' && *text.p <= '9') || (*text.p >= 'a' && *text.p <= 'z') ||
               (*text.p >= 'A' && *text.p <= 'Z') || *text.p == '.')
            ++text.p;
        skip_separators();
        if (!text.at_end()) {
            height = read_length(text);
            if (height != out_of_range)
                height = height * static_cast<float>(settings.vres) / static_cast<float>(settings.hres);
        }
    }
    if (width == out_of_range || height == out_of_range || !drawable(height)) {
        special_error("zq:graph: picture size: number out of range");
        return;
    }
    if (length == 0) {
        report_error("zq:graph: no file given");
        return;
    }
    include_bitmap(name, width, height);
}

}  // namespace

void zq_special(char* special) {
    sync_position();
    DrawingText text(special + 3);
    text.skip_space();
    const char* word = text.p;
    const bool trace = debugging(D_SPECIAL);
    if (starts_with(word, "linewidth")) {
        text.p += 9;
        const float w = read_length(text);
        if (w == -1 || w == out_of_range) {
            special_error("Unknown zq: special width");
            return;
        }
        emit_width(w);
        if (trace) debug_print("zq special: Linewidth set to %.1f dots\n", static_cast<double>(w));
    } else if (starts_with(word, "moveto")) {
        if (trace) debug_print("zq special: moveto %d,%d\n", hh, vv);
        zq.line_start_h = hh;
        zq.line_start_v = vv;
    } else if (starts_with(word, "lineto")) {
        if (trace) debug_print("zq special: lineto %d,%d\n", hh, vv);
        if (!points_drawable(zq.line_start_h, zq.line_start_v, hh, vv)) {
            zq.line_start_h = hh;
            zq.line_start_v = vv;
            return;
        }
        emit_token("np");
        emit_number(zq.line_start_h);
        emit_number(zq.line_start_v);
        emit_token("a");
        emit_number(hh);
        emit_number(vv);
        emit_token("li");
        emit_token("st");
        zq.line_start_h = hh;
        zq.line_start_v = vv;
    } else if (starts_with(word, "point")) {
        text.p += 5;
        text.skip_space();
        const int16_t number = as_point_number(text.read_point_number());
        define_point(number, hh, vv);
        if (trace) debug_print("zq special: Point %d is %d,%d\n", number, hh, vv);
    } else if (starts_with(word, "line")) {
        text.p += 4;
        zq_line(text);
    } else if (starts_with(word, "message")) {
        debug_print("zq message: %s\n", word + 7);
    } else if (starts_with(word, "graph")) {
        text.p += 5;
        zq_graph(text);
    } else {
        special_error(format_error("Unknown zq: command (%s) in \\special will be ignored", special));
    }
}

void reset_zq_points() {
    if (zq.points != nullptr && zq.points_used) {
        for (int i = 0; i < bucket_count; ++i) {
            // Each record is unhooked from its bucket before its link is reused for the spare
            // list; the table ends up empty but allocated.
            while (ZqPoint* p = zq.points[i]) {
                zq.points[i] = p->next;
                p->next = zq.spare;
                zq.spare = p;
            }
        }
    }
    zq.points_used = false;
}

void reset_line_specials() {
    reset_zq_points();
    zq.line_start_h = zq.line_start_v = 0;
}

}  // namespace quorv
