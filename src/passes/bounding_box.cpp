#include "passes/bounding_box.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_decoder.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_state.hpp"
#include "passes/page_scan.hpp"
#include "passes/page_selection.hpp"
#include "passes/render.hpp"
#include "dvi/sections.hpp"
#include "fonts/font_definitions.hpp"
#include "fonts/font_records.hpp"
#include "fonts/tfm.hpp"
#include "specials/figures.hpp"

namespace quorv {

namespace {

[[noreturn]] void fatal(const char* message) {
    report_error(message);
    end_run(1);
}

// A character's box relative to its reference point, y upward: from minus
// its depth to its height, from 0 to its width (sheared by the slant).
struct CharBox {
    int32_t llx, lly, urx, ury;
};

// The boxes of one font's characters, made on its first use and kept.
struct FontBoxes {
    const FontDescriptor* font;
    FontBoxes* next;
    CharBox boxes[256];
};
FontBoxes* font_boxes = nullptr;

FontBoxes* make_font_boxes(const FontDescriptor* font) {
    auto* table = static_cast<FontBoxes*>(checked_alloc(sizeof(FontBoxes)));
    table->font = font;
    table->next = font_boxes;
    font_boxes = table;
    const TfmMetrics& tfm = open_tfm(font);
    // cmr10 standing in for missing metrics was reported when the font loaded.
    if (!tfm_is_standin() && tfm.checksum() != 0 && font->checksum != 0 && tfm.checksum() != font->checksum)
        report_error(format_error("Checksum mismatch in %s", font->name));
    const int32_t slant = tfm.param(1);
    for (int c = 0; c < 256; ++c) {
        CharBox& b = table->boxes[c];
        if (!tfm.has_char(c)) {
            b = CharBox{0, 0, 0, 0};
            continue;
        }
        b.llx = 0;
        b.lly = -scale_fix_word(tfm.depth(tfm.depth_index(c)), font->scaled_size);
        b.urx = font->chars[c].tfm_width;
        b.ury = scale_fix_word(tfm.height(tfm.height_index(c)), font->scaled_size);
        if (slant != 0) {
            b.llx = wrap_add(b.llx, scale_fix_word(slant, b.lly));
            b.urx = wrap_add(b.urx, scale_fix_word(slant, b.ury));
        }
    }
    return table;
}

const FontBoxes* boxes_of(const FontDescriptor* font) {
    for (FontBoxes* t = font_boxes; t != nullptr; t = t->next)
        if (t->font == font) return t;
    return make_font_boxes(font);
}

// The page in DVI units, y downward; no pixels, no drift.
struct BoxPass : DviPassDefaults {
    DviRegisters stack[position_stack_size];
    int depth = 0;
    const FontDescriptor* font = nullptr;
    const FontBoxes* boxes = nullptr;
    double scale = 1;   // PostScript points per DVI unit
    int64_t left = 1000000000, top = 1000000000, right = -1000000000, bottom = -1000000000;

    void on_char(int code, bool advance) {
        if (font == nullptr) bad_dvi("no font selected");
        const CharBox& b = boxes->boxes[code];
        int64_t h = regs.h, v = regs.v;
        left = std::min(left, h + b.llx);
        right = std::max(right, h + b.urx);
        top = std::min(top, v - b.ury);
        bottom = std::max(bottom, v - b.lly);
        if (advance) regs.h = wrap_add(regs.h, font->chars[code].tfm_width);
    }

    void on_rule(int32_t height, int32_t width, bool advance) {
        if (height >= 1 && width >= 1) {
            int64_t h = regs.h, v = regs.v;
            left = std::min(left, h);
            top = std::min(top, v - height);
            right = std::max(right, h + width);
            bottom = std::max(bottom, v);
        }
        // The page itself moves by the width of an empty rule too.
        if (advance) regs.h = wrap_add(regs.h, width);
    }

    void on_push() {
        if (depth >= position_stack_size) fatal("! Out of stack space");
        stack[depth++] = regs;
    }
    void on_pop() {
        if (depth <= 0) fatal("! More pops than pushes");
        regs = stack[--depth];
    }
    void on_right(int32_t amount) { regs.h = wrap_add(regs.h, amount); }
    void on_down(int32_t amount) { regs.v = wrap_add(regs.v, amount); }

    void on_font(int32_t number) {
        const FontDescriptor* f = lookup_font(number, false, nullptr);
        if (f == nullptr) fatal("! no font selected");
        font = f;
        boxes = boxes_of(f);
    }

    // A figure widens the box by its own declared box, in points from the
    // special's position, y upward.
    void on_special(int32_t length) {
        double box[4];
        if (!bbdospecial(length, box)) return;
        double h = regs.h, v = regs.v;
        auto rounded = [](double t) { return static_cast<int64_t>(std::floor(t + 0.5)); };
        double x0 = box[0] / scale + h, x1 = box[2] / scale + h;
        double y0 = v - box[3] / scale, y1 = v - box[1] / scale;
        if (x0 < static_cast<double>(left)) left = rounded(x0);
        if (y0 < static_cast<double>(top)) top = rounded(y0);
        if (x1 > static_cast<double>(right)) right = rounded(x1);
        if (y1 > static_cast<double>(bottom)) bottom = rounded(y1);
    }

    [[noreturn]] void on_refused(int /*opcode*/) { fatal("! synch"); }
};

// Reads over a page that is not printed.
struct PassOver : DviPassDefaults {
    [[noreturn]] void on_refused(int /*opcode*/) { fatal("! synch"); }
};

int32_t clamped(double t) { return clamp_to_int32(std::floor(t + 0.5)); }

char box_text[64];

}  // namespace

const char* epsf_bounding_box(long page_position) {
    const double scale = 72.0 * dvi_state.num * dvi_state.magnification / (dvi_state.den * 254000000.0);
    const double inch = 72 / scale, point = 1 / scale;
    const double k = 792 / scale - 2 * inch;
    const double ho = 72 * settings.hoffset / 4736286.72, vo = 72 * settings.voffset / 4736286.72;

    long saved = dvi_tell();
    dvi_seek(page_position);
    BoxPass pass;
    pass.scale = scale;
    decode_commands(pass);
    dvi_seek(saved);

    // Upward from here, as PostScript measures.
    double top = std::trunc(k - static_cast<double>(pass.top));
    double bottom = std::trunc(k - static_cast<double>(pass.bottom));
    int32_t llx = clamped((inch + static_cast<double>(pass.left) - point) * scale + ho);
    int32_t ury = clamped((inch + top + point) * scale - vo);
    int32_t urx = clamped((inch + static_cast<double>(pass.right) + point) * scale + ho);
    int32_t lly = clamped((inch + bottom - point) * scale - vo);
    if (llx >= urx || ury <= lly) llx = lly = urx = ury = 72;
    std::snprintf(box_text, sizeof box_text, "%d %d %d %d", static_cast<int>(llx), static_cast<int>(lly),
                  static_cast<int>(urx), static_cast<int>(ury));
    return box_text;
}

const char* section_epsf_box(const Section* section) {
    if (section == nullptr || dvi_input.stream == nullptr) return nullptr;
    long saved = dvi_tell();
    int32_t saved_count0 = dvi_state.count0;
    // A section may begin with pages that are not printed.
    long position = section->start;
    dvi_seek(position);
    for (;;) {
        dvi_state.count0 = read_s32();
        if (page_selected()) break;
        skip_bytes(40);
        PassOver pass;
        decode_commands(pass);
        if (skip_nonpage_commands() != dvi_bop) {
            dvi_seek(saved);
            dvi_state.count0 = saved_count0;
            return nullptr;
        }
        position = dvi_tell();
    }
    const char* text = epsf_bounding_box(position + 44);
    dvi_seek(saved);
    dvi_state.count0 = saved_count0;
    return text;
}

void reset_bounding_box() {
    while (font_boxes != nullptr) {
        FontBoxes* next = font_boxes->next;
        std::free(font_boxes);
        font_boxes = next;
    }
}

}  // namespace quorv
