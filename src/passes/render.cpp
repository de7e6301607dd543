#include "passes/render.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_decoder.hpp"
#include "dvi/dvi_state.hpp"
#include "passes/page_scan.hpp"
#include "passes/section_output.hpp"
#include "fonts/font_records.hpp"
#include "fonts/tfm.hpp"
#include "output/output_stream.hpp"
#include "resources/hyperlinks.hpp"
#include "specials/line_specials.hpp"
#include "specials/color.hpp"
#include "specials/specials.hpp"

namespace quorv {

namespace {

[[noreturn]] void fatal(const char* message) {
    report_error(message);
    end_run(1);
}

int32_t bound_pixels(int64_t t) {
    return t > max_pixel_position ? max_pixel_position
           : t < -max_pixel_position ? -max_pixel_position
                                     : static_cast<int32_t>(t);
}
int32_t pixels(double t) { return bound_pixels(round_pixels(t)); }

// What may follow a run of characters in the rendering loop: more
// characters (of a word longer than eight), a right, w or x move, or a
// command the decoder takes. A move's amount is its operand (`loads`, the
// 4 bytes behind the opcode shifted right by `shift`) or its register.
struct RunFollower {
    enum Kind : uint8_t { command, character, move };
    enum Register : uint8_t { none, w, x, own };
    uint8_t kind = command;
    uint8_t length = 0;
    uint8_t reg = none;
    bool loads = false;
    uint8_t shift = 0;
};
constexpr std::array<RunFollower, 256> make_run_followers() {
    std::array<RunFollower, 256> t{};
    for (int op = 0; op < 256; ++op) {
        const DviOpcodeInfo info = dvi_opcodes[op];
        RunFollower& f = t[op];
        const uint8_t n = static_cast<uint8_t>(info.operand_bytes);
        switch (info.command) {
            case DviCommand::set_char: f.kind = RunFollower::character; break;
            case DviCommand::right: f = {RunFollower::move, static_cast<uint8_t>(1 + n), RunFollower::own, true, static_cast<uint8_t>(32 - 8 * n)}; break;
            case DviCommand::w: f = {RunFollower::move, static_cast<uint8_t>(1 + n), RunFollower::w, true, static_cast<uint8_t>(32 - 8 * n)}; break;
            case DviCommand::x: f = {RunFollower::move, static_cast<uint8_t>(1 + n), RunFollower::x, true, static_cast<uint8_t>(32 - 8 * n)}; break;
            case DviCommand::w0: f = {RunFollower::move, 1, RunFollower::w, false, 0}; break;
            case DviCommand::x0: f = {RunFollower::move, 1, RunFollower::x, false, 0}; break;
            default: break;
        }
    }
    return t;
}
constexpr std::array<RunFollower, 256> run_followers = make_run_followers();

struct PositionEntry {
    int32_t hh, vv, h, v, w, x, y, z;
};

// What entering a virtual character saves (the packet cursor itself is
// saved by PacketScope).
struct VirtualFrame {
    FontDescriptor* font;           // current font before the character
    FontReference* refs;            // reference list in force
    FontDescriptor* running;        // virtual font whose packet was running
};

struct RenderPass : DviPassDefaults {
    PositionEntry stack[position_stack_size];
    int stack_depth = 0;
    VirtualFrame frames[virtual_nesting_limit];
    int frame_depth = 0;

    FontDescriptor* font = nullptr;
    FontReference* refs = fonts.dvi_font_refs;
    FontDescriptor* running = nullptr;  // the virtual font of the packet being read

    double pf = dvi_state.pixel_factor, vpf = dvi_state.v_pixel_factor;
    int32_t maxdrift = settings.maxdrift, vmaxdrift = settings.vmaxdrift;
    int32_t no_font_threshold = 0, h_threshold = 0, v_threshold = 0;
    const bool links = settings.hyperlink;
    // The rounded position lies within half a pixel (and a little for the
    // rounding of the sum) of the exact one: while the exact one is this
    // close to hh, the drift limit cannot be reached, and nothing is rounded.
    const double h_drift_slack = maxdrift - 0.501;
    // What a run drawn whole by take_word may reach: a deviation from the
    // exact position short of the drift limit (and of what 255 width errors
    // count), and positions that neither wrap nor reach the bound in eight
    // characters.
    const double quiet_slack = std::min(h_drift_slack, 3.9) - 1e-6;
    static constexpr int32_t h_quiet_bound = INT32_MAX - (1 << 28);
    static constexpr int32_t pixel_quiet_bound = max_pixel_position - (1 << 20);

    bool in_packet() const { return frame_depth > 0; }
    int32_t scaled(int32_t d) const { return in_packet() ? scale_fix_word(d, running->scaled_size) : d; }

    // The pixel position `pixel` of DVI position `h`, kept within the drift
    // limit of the exactly rounded one.
    int32_t drifted(int32_t h, int32_t pixel) const { return drifted_from(pf * h, pixel); }
    // drifted for the exact position pf * h.
    int32_t drifted_from(double exact, int32_t pixel) const {
        if (std::fabs(exact - pixel) <= h_drift_slack) return pixel;
        int32_t r = pixels(exact);
        int64_t gap = static_cast<int64_t>(r) - pixel;
        if (gap > maxdrift) return bound_pixels(static_cast<int64_t>(r) - maxdrift);
        if (-gap > maxdrift) return bound_pixels(static_cast<int64_t>(r) + maxdrift);
        return pixel;
    }
    void horizontal_drift() { hh = drifted(regs.h, hh); }
    void vertical_drift() {
        int32_t r = pixels(vpf * regs.v);
        int64_t gap = static_cast<int64_t>(r) - vv;
        if (gap > vmaxdrift) vv = bound_pixels(static_cast<int64_t>(r) - vmaxdrift);
        else if (-gap > vmaxdrift) vv = bound_pixels(static_cast<int64_t>(r) + vmaxdrift);
    }

    void push_position(int32_t stored_hh, int32_t stored_h) {
        if (stack_depth >= position_stack_size) fatal("! Out of stack space");
        stack[stack_depth++] = {stored_hh, vv, stored_h, regs.v, regs.w, regs.x, regs.y, regs.z};
    }
    void pop_position() {
        if (stack_depth <= 0) fatal("! More pops than pushes");
        const PositionEntry& e = stack[--stack_depth];
        hh = e.hh;
        vv = e.vv;
        regs.h = e.h;
        regs.v = e.v;
        regs.w = e.w;
        regs.x = e.x;
        regs.y = e.y;
        regs.z = e.z;
    }

    // Runs of set_char commands in a font of the printer (outside virtual
    // packets and hyperlink tracking) go straight to the output.
    static constexpr bool takes_in_bulk = true;
    void take_in_bulk(const uint8_t*& cursor, const uint8_t* end) {
        FontDescriptor* f = font;
        if (links || in_packet() || f == nullptr || f->kind == FK_VIRTUAL) return;
        const uint8_t* p = cursor;
        if (end - p < plain_margin || *p >= 128) return;
        if (f->width_errors_for != pf) settle_width_errors(*f);
        const CharDescriptor* chars = f->chars;
        const int section = f->section_number;
        // A font the section did not download draws nothing.
        const uint8_t drawn = section != 0 ? CF_AVAILABLE : 0;
        // The positions and the printer's state stay here for the run.
        int32_t h = regs.h, pixel = hh;
        InPlaceState printer = in_place_state();
        // Where the next character must stand to join the string: the
        // printer's position, or (off the line or the font) nowhere.
        constexpr int32_t nowhere = INT32_MIN;
        int32_t joins_at = in_place_possible(section) ? printer.printer_h : nowhere;
        double exact = pf * h;   // kept so: worked out once per move
        // What a follower reads and loads: nothing (0, for characters), w,
        // x, or a register of right's own.
        int32_t no_move = 0, right_amount = 0;
        int32_t* const move_registers[4] = {&no_move, &regs.w, &regs.x, &right_amount};
        while (end - p >= plain_margin) {
            const int run = set_char_run(p);
            if (run > 0 && drawn != 0 && joins_at != nowhere && take_word(p, run, chars, exact, h, pixel, printer)) {
                joins_at = printer.printer_h;
            } else {
                for (int i = 0; i < run; ++i) {
                    const int code = p[i];
                    const CharDescriptor& ch = chars[code];
                    if (ch.flags & drawn) {
                        if (pixel == joins_at && printer.pending <= 66) {
                            const StringCharForm& form = string_char_forms[code];
                            std::memcpy(out.pending_string + printer.pending, form.text, 4);
                            printer.pending += form.length;
                            printer.printer_h = joins_at = pixel + ch.pixel_width;
                        } else if (joins_at != nowhere && pixel != joins_at) {
                            // On the line and in the font, elsewhere: the
                            // move, then the character begins the string
                            // (which the move has shown). A full string
                            // where the character stands is shown by
                            // draw_char, below.
                            store_in_place_state(printer);
                            hh = pixel;
                            sync_position();
                            const StringCharForm& form = string_char_forms[code];
                            std::memcpy(out.pending_string, form.text, 4);
                            printer.pending = form.length;
                            printer.printer_h = joins_at = pixel + ch.pixel_width;
                        } else {
                            hh = pixel;
                            printer = draw_char_of_run(ch.pixel_width, code, section, printer);
                            joins_at = in_place_possible(section) ? printer.printer_h : nowhere;
                        }
                    }
                    h = wrap_add(h, ch.tfm_width);
                    pixel = bound_pixels(static_cast<int64_t>(pixel) + ch.pixel_width);
                    if (!(std::fabs(pf * h - pixel) <= h_drift_slack)) pixel = drifted(h, pixel);
                }
            }
            p += run;
            // What follows: more characters of a long word, or the word
            // space or kern behind the run, taken here too; the decoder
            // takes anything else.
            const RunFollower& follower = run_followers[*p];
            if (follower.kind == RunFollower::command) break;
            take_follower(follower, move_registers, p, h, pixel, exact);
        }
        store_in_place_state(printer);
        regs.h = h;
        hh = pixel;
        cursor = p;
    }

    // The run of `run` characters at p (1 to 8) drawn whole, when every one
    // of them is drawn, none can reach the drift limit, and the string has
    // room: the characters join the pending string (after the move to the
    // first when it stands elsewhere on the line). False, with nothing
    // done, when the run must go character by character.
    bool take_word(const uint8_t* p, int run, const CharDescriptor* chars, double exact,
                   int32_t& h, int32_t& pixel, InPlaceState& printer) {
        unsigned error = 0;
        int32_t widths = 0;
        uint32_t dvi = 0;
        bool plain = true;   // every byte stands for itself in a string
        for (int i = 0; i < run; ++i) {
            const CharDescriptor& ch = chars[p[i]];
            error += ch.width_error;
            widths += ch.pixel_width;
            dvi += static_cast<uint32_t>(ch.tfm_width);
            plain &= stands_for_itself[p[i]];
        }
        // The string's text: the bytes themselves when every one stands for
        // itself, as in most words.
        char word[40];
        int length = 0;
        if (plain) {
            std::memcpy(word, p, 8);
            length = run;
        } else {
            for (int i = 0; i < run; ++i) {
                const StringCharForm& form = string_char_forms[p[i]];
                std::memcpy(word + length, form.text, 4);
                length += form.length;
            }
        }
        // The deviation from the exact position changes by at most the sum
        // of the characters' width errors; while it stays inside the drift
        // limit, every character stands where the one before it ended. A
        // character too wide to be counted so, or one not drawn (255), fails
        // the test.
        if (!(std::fabs(exact - pixel) + error * (1.0 / 64) <= quiet_slack)) return false;
        // |h| and |pixel| within their bounds, told by one unsigned compare each.
        if (static_cast<uint32_t>(h) + h_quiet_bound > 2u * h_quiet_bound ||
            static_cast<uint32_t>(pixel) + pixel_quiet_bound > 2u * pixel_quiet_bound)
            return false;
        const bool fresh = pixel != printer.printer_h;
        if (!fresh && printer.pending + length > 67) return false;
        if (fresh) {
            store_in_place_state(printer);
            hh = pixel;
            if (printer.pending > 0 && shift_after_string(static_cast<int64_t>(pixel) - printer.printer_h))
                out.printer_h = pixel;
            else
                sync_position();
            printer = in_place_state();
        }
        std::memcpy(out.pending_string + printer.pending, word, 32);
        printer.pending += length;
        h = wrap_add(h, static_cast<int32_t>(dvi));
        pixel += widths;
        printer.printer_h = pixel;
        return true;
    }

    // Works out each character's width error for the pixel factor; one the
    // section does not draw counts as too far (255), so that a word with it
    // goes character by character.
    void settle_width_errors(FontDescriptor& f) const {
        for (CharDescriptor& ch : f.chars) {
            const double e = std::ceil(std::fabs(pf * ch.tfm_width - ch.pixel_width) * 64) + 1;
            const bool wide = ch.tfm_width > (1 << 24) || ch.tfm_width < -(1 << 24);
            const bool drawn = ch.flags & CF_AVAILABLE;
            ch.width_error = wide || !drawn || !(e < 255) ? 255 : static_cast<uint8_t>(e);
        }
        f.width_errors_for = pf;
    }

    // The follower `m` at p, taken as on_right takes a move (a character
    // moves nothing), without a branch on its kind: what follows a word is
    // a space, a kern or more of the word, in no order a branch could learn.
    // The exact position pf * h afterwards is left in `exact`.
    void take_follower(const RunFollower& m, int32_t* const (&move_registers)[4], const uint8_t*& p, int32_t& h,
                       int32_t& pixel, double& exact) {
        const uint32_t bytes = static_cast<uint32_t>(p[1]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
                               static_cast<uint32_t>(p[3]) << 8 | p[4];
        const int32_t operand = static_cast<int32_t>(bytes) >> m.shift;
        // The register the follower reads and loads, picked by index, so
        // that no branch is taken.
        int32_t* const reg = move_registers[m.reg];
        const int32_t loads = -static_cast<int32_t>(m.loads);   // all ones or none
        const int32_t d = (operand & loads) | (*reg & ~loads);
        *reg = d;
        p += m.length;
        const int32_t to = wrap_add(h, d);
        exact = pf * to;
        const int32_t moved_pixel = moved_from(d, to, exact, pixel);
        const int32_t moves = -static_cast<int32_t>(m.kind == RunFollower::move);
        pixel = (moved_pixel & moves) | (pixel & ~moves);
        h = to;
    }

    void on_char(int code, bool advance) {
        if (links) hyperlink_event(LinkEvent::before_mark);
        if (font == nullptr) fatal("! Bad DVI file: no font selected");
        CharDescriptor& ch = font->chars[code];
        if (ch.flags & CF_AVAILABLE) {
            if (font->kind == FK_VIRTUAL) {
                run_virtual_char(ch, advance);
                return;
            }
            // A font that the current section did not download has no name
            // in the printer.
            if (font->section_number != 0) draw_char_in_place(ch.pixel_width, code, font->section_number);
        }
        if (advance) {
            regs.h = wrap_add(regs.h, ch.tfm_width);
            hh = bound_pixels(static_cast<int64_t>(hh) + ch.pixel_width);
            horizontal_drift();
        }
    }

    // The packet runs with fresh spacing registers; afterwards the position
    // is the one after the character, as stored on entry.
    void run_virtual_char(const CharDescriptor& ch, bool advance) {
        if (ch.packed == nullptr) fatal("! a non-existent virtual character is being used; check vf/tfm files");
        push_position(advance ? bound_pixels(static_cast<int64_t>(hh) + ch.pixel_width) : hh,
                      advance ? wrap_add(regs.h, ch.tfm_width) : regs.h);
        regs.w = regs.x = regs.y = regs.z = 0;
        if (frame_depth >= virtual_nesting_limit) fatal("! virtual recursion stack overflow");
        frames[frame_depth++] = {font, refs, running};
        running = font;
        refs = font->local_fonts;
        font = refs != nullptr ? refs->font : nullptr;
        h_threshold = font != nullptr ? font->thin_space : no_font_threshold;
        decode_packet(*this, ch.packed);
        const VirtualFrame& frame = frames[--frame_depth];
        font = frame.font;
        refs = frame.refs;
        running = frame.running;
        h_threshold = font != nullptr ? font->thin_space : no_font_threshold;
        // A packet that ended a pixel off keeps its own position: no jump.
        if (stack_depth > 0 && std::abs(static_cast<int64_t>(hh) - stack[stack_depth - 1].hh) < 2)
            stack[stack_depth - 1].hh = hh;
        pop_position();
    }

    void on_rule(int32_t height, int32_t width, bool advance) {
        height = scaled(height);
        width = scaled(width);
        int32_t pixel_width = 0;
        if (height > 0 && width > 0) {
            // Rounded up, so that a hairline still prints.
            pixel_width = clamp_to_int32(pf * width + 0.9999999);
            int32_t pixel_height = clamp_to_int32(vpf * height + 0.9999999);
            draw_rule(pixel_width, pixel_height);
        }
        if (advance) {
            regs.h = wrap_add(regs.h, width);
            hh = bound_pixels(static_cast<int64_t>(hh) + pixel_width);
            horizontal_drift();
        }
    }

    // The pixel position after a move of d (scaled) from `pixel` to DVI
    // position h: a word space or a large backspace puts it back on the
    // exact position, a kern moves it by its rounded amount.
    int32_t moved(int32_t d, int32_t h, int32_t pixel) const { return moved_from(d, h, pf * h, pixel); }
    // moved with the exact position pf * h worked out. Spaces and kerns
    // alternate in no order a branch could learn, so both take one path:
    // the rounded position (a space) or the rounded amount added to the
    // pixel (a kern), then the drift limit, which the rounded position keeps
    // by itself.
    int32_t moved_from(int32_t d, int32_t h, double exact, int32_t pixel) const {
        const int32_t space = -static_cast<int32_t>((d >= h_threshold) |
                                                    (static_cast<int64_t>(d) <= -6 * static_cast<int64_t>(h_threshold)));
        const int32_t of = (h & space) | (d & ~space);
        const int64_t from = pixel & ~space;
        return drifted_from(exact, bound_pixels(from + round_pixels(pf * of)));
    }

    void on_right(int32_t amount) {
        int32_t d = scaled(amount);
        regs.h = wrap_add(regs.h, d);
        hh = moved(d, regs.h, hh);
    }

    void on_down(int32_t amount) {
        int32_t d = scaled(amount);
        regs.v = wrap_add(regs.v, d);
        if (d >= v_threshold || static_cast<int64_t>(d) <= -static_cast<int64_t>(v_threshold)) {
            vv = pixels(vpf * regs.v);
        } else {
            vv = bound_pixels(static_cast<int64_t>(vv) + round_pixels(vpf * d));
            vertical_drift();
        }
        if (links) hyperlink_event(LinkEvent::vertical_move);
    }

    void on_push() {
        if (links) {
            ++render_links.push_level;
            hyperlink_event(LinkEvent::push);
        }
        push_position(hh, regs.h);
    }

    void on_pop() {
        if (links) {
            --render_links.push_level;
            render_links.pop_hh = hh;
            render_links.pop_vv = vv;
        }
        pop_position();
        if (links) hyperlink_event(LinkEvent::pop);
    }

    void on_font(int32_t number) {
        // The scan has rejected unknown numbers on every printed page; the
        // check stays because output may reach a page by a back pointer.
        FontDescriptor* f = lookup_font(number, in_packet(), refs);
        if (f == nullptr) fatal("! no font selected");
        font = f;
        h_threshold = f->thin_space;
    }

    void on_special(int32_t length) { dospecial(length); }

    bool on_eop() {
        if (in_packet()) return true;  // back to the enclosing character
        if (links) hyperlink_event(LinkEvent::page_end);
        end_page();
        return true;
    }

    [[noreturn]] void on_refused(int /*opcode*/) { fatal("! synch"); }
};

}  // namespace

void render_page() {
    reset_zq_points();
    begin_page();
    begin_page_color(true);
    RenderPass pass;
    // 0.025 inch in DVI units: below it moves are treated as kerns.
    pass.v_threshold = clamp_to_int32(settings.vres * 0.025 / pass.vpf);
    pass.no_font_threshold = clamp_to_int32(settings.hres * 0.025 / pass.pf);
    pass.h_threshold = pass.no_font_threshold;
    pass.regs = DviRegisters{};
    pass.regs.h = clamp_to_int32(settings.hoffset * static_cast<double>(settings.hres) / pass.pf / 4736286.72);
    pass.regs.v = clamp_to_int32(settings.voffset * static_cast<double>(settings.vres) / pass.vpf / 4736286.72);
    hh = pixels(pass.pf * pass.regs.h);
    vv = pixels(pass.vpf * pass.regs.v);
    if (settings.hyperlink) {
        render_links = RenderLinkState{};
        hyperlink_event(LinkEvent::page_start);
    }
    decode_commands(pass);
}

}  // namespace quorv
