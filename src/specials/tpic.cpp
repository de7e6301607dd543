// tpic drawing commands. Lengths arrive in milli-inches relative to the
// place of the special, y downward; they become device pixels of the page.
// Path points collect across specials until a drawing command uses them.
#include "specials/tpic.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_state.hpp"
#include "output/output_stream.hpp"
#include "specials/drawing_text.hpp"

namespace quorv {

namespace {

// Collects tpic path points and turns them into PostScript tokens, with pen width, pending fill
// and points all held in one shared state. Points are stored as given and become page pixels when
// a drawing command runs, so hh and vv at that command place the whole path. A path command reads
// points 1 to path_length and then empties the path. A fill command merely leaves a mode behind,
// and the next path or arc that is drawn consumes it. Dashed lines run flushpath first to get rid
// of a pending fill, then draw their own segments.
constexpr int max_points = 599;

enum class FillMode { none, black, gray, white };

struct TpicState {
    // One cell more than the limit, because points are numbered from 1 and path_length is also the
    // index of the last point.
    int32_t path_x[max_points + 1] = {};
    int32_t path_y[max_points + 1] = {};
    int path_length = 0;
    // Already in device pixels, unlike the path, so it can be compared with converted lengths when
    // dots are spaced.
    int32_t pen_size = 2;
    FillMode fill_mode = FillMode::none;
    // PostScript gray, 0 for black and 1 for white. It outlives the fill, so a shade command
    // without a level uses the last one again.
    double fill_gray = 0.5;
};
TpicState tpic;

// Milli-inches to pixels at `resolution`, magnified, truncated toward zero.
int32_t to_pixels(double n, int resolution) {
    // At 600 dots per inch and magnification 1000, n = 50 gives 50 * 600 * 1000 / 1000000 = 30
    // pixels. The product is formed in double, so large lengths do not overflow before the clamp.
    return clamp_to_int32(n * resolution * dvi_state.magnification / 1000000.0);
}
int32_t H(double n) { return to_pixels(n, settings.hres); }
int32_t V(double n) { return to_pixels(n, settings.vres); }
// Pins a 64-bit sum to the 32-bit range; an offset near the limit plus hh or vv would otherwise
// overflow.
int32_t clamp64(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}
// Page positions of a point given in milli-inches.
int32_t page_x(int32_t x) { return clamp64(int64_t{H(x)} + hh); }
int32_t page_y(int32_t y) { return clamp64(int64_t{V(y)} + vv); }
// Truncation of a real to an integer that cannot overflow.
int32_t truncated(double v) { return clamp_to_int32(v); }

using limits::drawable;

// The page positions of the path's points are all drawable; otherwise
// nothing of the path is drawn, and the path is emptied.
bool path_drawable() {
    for (int i = 1; i <= tpic.path_length; ++i)
        if (!drawable(static_cast<double>(H(tpic.path_x[i])) + hh) ||
            !drawable(static_cast<double>(V(tpic.path_y[i])) + vv)) {
            report_error("tpic path: number out of range");
            tpic.path_length = 0;
            return false;
        }
    return true;
}

void emit_point(int i) {
    emit_number(page_x(tpic.path_x[i]));
    emit_number(page_y(tpic.path_y[i]));
}

// Compares the stored milli-inch values exactly, so two ends that merely round to the same pixel
// still count as open. Needs at least one point.
bool path_is_closed() {
    const int n = tpic.path_length;
    return tpic.path_x[1] == tpic.path_x[n] && tpic.path_y[1] == tpic.path_y[n];
}

void trace_point(int i) {
    debug_print("flushpath(%d): hh=%d, vv=%d, x=%d, y=%d, xPS=%d, yPS=%d\n", i, hh, vv, tpic.path_x[i],
                 tpic.path_y[i], page_x(tpic.path_x[i]), page_y(tpic.path_y[i]));
}

// The drawn path from point 1 to the last one, closed when it ends where it
// began.
void emit_path_body(bool trace) {
    emit_token("np");
    emit_point(1);
    emit_token("a");
    // Stops before the last point. The caller finishes the path, either with closepath or with a
    // line to that point.
    for (int i = 2; i < tpic.path_length; ++i) {
        if (trace) trace_point(i);
        emit_point(i);
        emit_token("li");
    }
}

// Ends a fill for good: clearing the mode makes one fill command serve one figure, and the return
// to black is needed because setgray would otherwise colour the outline and all that follows.
void end_fill() {
    emit_token("fil");
    tpic.fill_mode = FillMode::none;
    emit_token("0 setgray");
}

// One segment's dash pattern: a whole number of equal dashes and gaps for a
// dashed line (beginning and ending with a dash), dots one pen wide spread
// evenly for a dotted one.
bool emit_segment_dash(double dash, float s, bool dotted) {
    const float d = static_cast<float>(dash);
    if (dotted) s -= static_cast<float>(tpic.pen_size);
    int32_t k = truncated(s / d + 0.5f);
    if (!dotted && k > 2 && k % 2 == 0) {
        if (std::fabs(d - s / static_cast<float>(k + 1)) <= std::fabs(d - s / static_cast<float>(k - 1)))
            ++k;
        else
            --k;
    } else if (k < 1) {
        k = 1;
    }
    float g = s / static_cast<float>(k);
    if (!(g > 0)) g = 1;
    // setdash takes no pattern whose lengths, as written, are all zero.
    const double written = dotted ? tpic.pen_size + std::fabs(g - static_cast<float>(tpic.pen_size)) : g;
    if (!(written >= 0.006)) return false;
    emit_token("[");
    if (dotted) {
        emit_number(tpic.pen_size);
        emit_fixed2(std::fabs(g - static_cast<float>(tpic.pen_size)));
    } else {
        emit_fixed2(g);
    }
    emit_token("]");
    emit_token("0");
    emit_token("setdash");
    return true;
}

void draw_dashed_segments(float length, bool dotted) {
    int32_t d = H(truncated(length));
    if (d == 0) d = 1;
    if (tpic.path_length < 2) {
        report_error("Path less than 2 points - ignored");
        tpic.path_length = 0;
        return;
    }
    if (!path_drawable()) return;
    emit_token("np");
    for (int i = 2; i <= tpic.path_length; ++i) {
        const double dx = static_cast<double>(H(tpic.path_x[i - 1])) - H(tpic.path_x[i]);
        const double dy = static_cast<double>(V(tpic.path_y[i - 1])) - V(tpic.path_y[i]);
        const float s = static_cast<float>(std::sqrt(dx * dx + dy * dy));
        if (!emit_segment_dash(d, s, dotted)) {
            report_error("tpic dash or dot spacing: number out of range");
            continue;
        }
        emit_point(i - 1);
        emit_token("a");
        emit_point(i);
        emit_token("li");
        emit_token("st");
    }
    emit_token("[] 0 setdash");
    tpic.path_length = 0;
}

// The centre, the radii (one in the circle form) and the angles of an arc.
void emit_arc(int32_t cx, int32_t cy, int32_t rx, int32_t ry, float start, float end, bool circle) {
    emit_number(page_x(cx));
    emit_number(page_y(cy));
    emit_number(H(rx));
    if (!circle) emit_number(V(ry));
    emit_fixed2(start);
    emit_fixed2(end);
    emit_token(circle ? "arc" : "ellipse");
}

}  // namespace

void reset_tpic_state() { tpic = TpicState{}; }

void tpic_pen_size(char* args) {
    DrawingText text(args);
    int32_t n;
    // A pen narrower than nothing, or wider than any sheet, draws nothing.
    if (!text.read_integer(&n) || n < 0 || !drawable(H(n))) {
        report_error("Illegal .ps command format");
        return;
    }
    tpic.pen_size = H(n);
    emit_number(tpic.pen_size);
    emit_token("setlinewidth");
}

void tpic_add_point(char* args) {
    // Incremented before storing, so the first point lands in cell 1. With 599 points present the
    // count would become 600 and is pinned back to the last valid cell.
    if (++tpic.path_length > max_points) {
        tpic.path_length = max_points;
        report_error("! Too many points");
    }
    DrawingText text(args);
    int32_t x = 0, y = 0;
    if (!text.read_integer(&x) || !text.read_integer(&y)) {
        --tpic.path_length;
        report_error("! Malformed path expression");
    }
    tpic.path_x[tpic.path_length] = x;
    tpic.path_y[tpic.path_length] = y;
}

void flushpath(bool invisible) {
    const int n = tpic.path_length;
    if (n < 2) {
        report_error("Path less than 2 points - ignored");
        tpic.path_length = 0;
        return;
    }
    if (!path_drawable()) return;
    const bool trace = debugging(D_SPECIAL);
    if (trace)
        debug_print("flushpath(1): hh=%d, vv=%d, x=%d, y=%d, xPS=%d, yPS=%d\n", hh, vv, tpic.path_x[1],
                     tpic.path_y[1], page_x(tpic.path_x[1]), page_y(tpic.path_y[1]));
    const bool closed = path_is_closed();
    if (tpic.fill_mode != FillMode::none) {
        emit_path_body(trace);
        if (!closed) {
            emit_point(n);
            emit_token("li");
        }
        emit_token("closepath");
        if (!closed) {
            report_error("Attempt to fill a non-closed path");
            report_error(format_error("first point: x=%d, y=%d; last point: x=%d, y=%d", tpic.path_x[1],
                                      tpic.path_y[1], tpic.path_x[n], tpic.path_y[n]));
        }
        end_fill();
    }
    if (!invisible) {
        emit_path_body(false);
        if (closed) {
            emit_token("closepath");
        } else {
            emit_point(n);
            emit_token("li");
        }
        emit_token("st");
    }
    tpic.path_length = 0;
}

void tpic_dashed(char* args, bool dotted) {
    DrawingText text(args);
    float length;
    if (!text.read_real(&length)) {
        report_error("Illegal format for dotted/dashed line");
        return;
    }
    if (length <= 0) {
        report_error("Length of dash/dot cannot be negative");
        return;
    }
    length *= 1000.0f;
    if (!drawable(H(length))) {
        report_error("Illegal format for dotted/dashed line");
        return;
    }
    // A fill asked for goes out first, without an outline.
    const int kept = tpic.path_length;
    flushpath(true);
    tpic.path_length = kept;
    draw_dashed_segments(length, dotted);
    emit_token("[] 0 setdash");
}

void tpic_spline(char* args) {
    const bool given = args != nullptr && args[0] != 0;
    float D = 0;
    int32_t k = 0;
    if (given) {
        DrawingText text(args);
        if (!text.read_real(&D)) {
            report_error("Illegal format for dotted/dashed spline");
            return;
        }
        k = truncated(D * 1000.0f);
    }
    const int n = tpic.path_length;
    if (n < 2) {
        report_error("Spline less than two points - ignored");
        tpic.path_length = 0;
        return;
    }
    // The dash pattern: a dash of H(k), or for dots the pen's width and a gap.
    const int32_t dash = H(k);
    const double gap = std::fabs(static_cast<double>(H(-static_cast<double>(k))) - tpic.pen_size);
    if (given && k != 0) {
        // A dash too short for a pixel, or longer than any sheet, makes no
        // pattern setdash takes.
        if (!drawable(H(D * 1000.0)) || !((D > 0 ? dash : tpic.pen_size + gap) >= 1)) {
            report_error("Illegal format for dotted/dashed spline");
            tpic.path_length = 0;
            return;
        }
    }
    if (!path_drawable()) return;
    if (given && k != 0) {
        emit_token("[");
        if (D > 0) {
            emit_number(dash);
        } else {
            emit_number(tpic.pen_size);
            emit_number(truncated(gap));
        }
        emit_token("]");
        emit_token("0");
        emit_token("setdash");
    }
    const int32_t* x = tpic.path_x;
    const int32_t* y = tpic.path_y;
    emit_token("np");
    emit_point(1);
    emit_token("a");
    // Differences of milli-inch values are formed in 64 bits: the points may
    // lie anywhere in the 32-bit range.
    auto half = [](int32_t a, int32_t b) { return static_cast<double>((int64_t{b} - a) / 2); };
    emit_number(H(half(x[1], x[2])));
    emit_number(V(half(y[1], y[2])));
    emit_token("rl");
    for (int i = 2; i < n; ++i) {
        const int64_t dx1 = H(static_cast<double>(int64_t{x[i]} - x[i - 1]));
        const int64_t dy1 = V(static_cast<double>(int64_t{y[i]} - y[i - 1]));
        const int64_t dx2 = H(static_cast<double>(int64_t{x[i + 1]} - x[i]));
        const int64_t dy2 = V(static_cast<double>(int64_t{y[i + 1]} - y[i]));
        emit_number(clamp64(dx1 / 3));
        emit_number(clamp64(dy1 / 3));
        emit_number(clamp64((3 * dx1 + dx2) / 6));
        emit_number(clamp64((3 * dy1 + dy2) / 6));
        emit_number(clamp64((dx1 + dx2) / 2));
        emit_number(clamp64((dy1 + dy2) / 2));
        emit_token("rc");
    }
    emit_point(n);
    emit_token("li");
    emit_token("st");
    tpic.path_length = 0;
    if (given) emit_token("[] 0 setdash");
}

void tpic_arc(char* args, bool invisible) {
    DrawingText text(args);
    int32_t cx, cy, rx, ry;
    float s, e;
    if (!text.read_integer(&cx) || !text.read_integer(&cy) || !text.read_integer(&rx) ||
        !text.read_integer(&ry) || !text.read_real(&s) || !text.read_real(&e)) {
        report_error("Illegal arc specification");
        return;
    }
    const float S = s * 360.0f / 6.28318530716f;
    const float E = e * 360.0f / 6.28318530716f;
    // The centre, the radii and the angles must be numbers the drawing can
    // mean.
    if (!drawable(static_cast<double>(H(cx)) + hh) || !drawable(static_cast<double>(V(cy)) + vv) ||
        !drawable(H(rx)) || !drawable(V(ry)) || !drawable(S) || !drawable(E)) {
        report_error("Illegal arc specification");
        return;
    }
    const bool circle = rx == ry && settings.hres == settings.vres;
    if (tpic.fill_mode != FillMode::none) {
        emit_token("np");
        emit_arc(cx, cy, rx, ry, S, E, circle);
        end_fill();
    }
    if (invisible) return;
    emit_token("np");
    if (S == E) {
        // A one-pixel dot at the angle's point of the ellipse.
        const double angle = (static_cast<double>(s) + e) / 2;
        const int32_t px = truncated(std::cos(angle) * rx + cx);
        const int32_t py = truncated(std::sin(angle) * ry + cy);
        emit_number(page_x(px));
        emit_number(page_y(py));
        emit_token("a");
        emit_number(clamp64(int64_t{page_x(px)} + 1));
        emit_number(clamp64(int64_t{page_y(py)} + 1));
        emit_token("li");
    } else {
        emit_arc(cx, cy, rx, ry, S, E, circle);
    }
    emit_token("st");
}

void tpic_shade(char* args) {
    if (args != nullptr && args[0] != 0) {
        DrawingText text(args);
        float level;
        if (!text.read_real(&level))
            report_error("Illegal format for shade level");
        else if (!(level >= 0 && level <= 1))
            report_error("Invalid shade level");
        else
            tpic.fill_gray = 1 - level;
    }
    tpic.fill_mode = FillMode::gray;
    char token[40];
    std::snprintf(token, sizeof token, "%1.3f setgray", tpic.fill_gray);
    emit_token(token);
}

void tpic_whiten() {
    // Paths and arcs test the mode only against none; the colour comes from the setgray sent here,
    // and fill_gray keeps its level.
    tpic.fill_mode = FillMode::white;
    emit_token("1 setgray");
}

void tpic_blacken() {
    tpic.fill_mode = FillMode::black;
    emit_token("0 setgray");
}

void tpic_texture(char* args) {
    int ones = 0, bits = 0;
    for (const char* c = args; c != nullptr && *c != 0; ++c) {
        int digit;
        if (*c == ' ') continue;
        if (*c >= '0' && *c <= '9') digit = *c - '0';
        else if (*c >= 'A' && *c <= 'F') digit = *c - 'A' + 10;
        else if (*c >= 'a' && *c <= 'f') digit = *c - 'a' + 10;
        else {
            report_error("Invalid character in .tx pattern");
            continue;
        }
        // The level is the share of set bits in the pattern: "8" has one of four and gives gray
        // 0.75, "f0" has four of eight and gives 0.5. Blanks and reported characters count for
        // neither number.
        ones += __builtin_popcount(static_cast<unsigned>(digit));
        bits += 4;
    }
    // A pattern without a digit says nothing about the level.
    if (bits > 0) tpic.fill_gray = 1 - static_cast<double>(ones) / bits;
    tpic.fill_mode = FillMode::gray;
}

}  // namespace quorv
