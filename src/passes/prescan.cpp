#include "passes/prescan.hpp"

#include <cstdio>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_opcodes.hpp"
#include "dvi/dvi_state.hpp"
#include "passes/page_scan.hpp"
#include "passes/page_selection.hpp"
#include "fonts/font_definitions.hpp"

namespace quorv {

namespace {

[[noreturn]] void fatal(const char* message) {
    report_error(message);
    end_run(1);
}

// Reads pages until the first one that passes the first-page rule and the
// filters; returns its position just after the bop byte, count0 read.
long find_first_page(int& first_matches, int& last_matches) {
    bool still_before_first = settings.first_page_given;
    dvi_state.physical_page = 0;
    for (;;) {
        int command = skip_nonpage_commands();
        if (command == dvi_post) fatal("! End of document before first specified page");
        if (command != dvi_bop) fatal("! Bad DVI file: expected bop");
        long position = dvi_tell();
        note_bop(position);
        if (debugging(D_PAGES)) std::fprintf(diag, "bop at %d\n", static_cast<int>(position));
        dvi_state.count0 = read_s32();
        ++dvi_state.physical_page;
        int32_t n = page_number();
        if (n == settings.first_page && still_before_first) ++first_matches;
        if (n == settings.last_page && settings.last_page_given) ++last_matches;
        if (still_before_first && n == settings.first_page && first_matches == settings.first_seq)
            still_before_first = false;
        if (!still_before_first && page_selected()) {
            // The last-page rule counts this page again once it is handled.
            if (settings.last_page_given && n == settings.last_page) --last_matches;
            return position;
        }
        skip_bytes(40);
        pass_over_page();
    }
}

}  // namespace

void check_preamble() {
    DviState& d = dvi_state;
    if (read_u8() != dvi_pre) fatal("! Bad DVI file: first byte not preamble");
    if (read_u8() != 2) fatal("! Bad DVI file: id byte not 2");
    d.num = read_s32();
    d.den = read_s32();
    int32_t dvi_mag = read_s32();
    switch (settings.mag_rule) {
        case MagRule::override_dvi: d.magnification = settings.mag_option; break;
        case MagRule::multiply_dvi: d.magnification = (settings.mag_option * dvi_mag + 500) / 1000; break;
        case MagRule::from_dvi: d.magnification = dvi_mag; break;
    }
    double num = d.num, den = d.den;
    d.pixel_factor = num * settings.hres * d.magnification / (den * 254000000.0);
    d.v_pixel_factor = num * settings.vres * d.magnification / (den * 254000000.0);
    d.fix_factor = (den / 7227.0 / 1048576.0) * (25400000.0 / num);
    int32_t tolerance = clamp_to_int32(settings.hres / (d.pixel_factor * 72270.0));
    d.size_tolerance = tolerance < INT32_MAX ? tolerance + 1 : tolerance;

    int length = read_u8();
    if (d.in_page_list_prescan) {
        skip_bytes(length);
        return;
    }
    for (int i = 0; i < length; ++i) d.dvi_comment[i] = static_cast<char>(read_u8());
    d.dvi_comment[length] = 0;
    if (!settings.quiet) {
        std::fputc('\'', diag);
        write_printable(diag, d.dvi_comment);
        std::fprintf(diag, "' -> %s\n", settings.output_name);
        std::fflush(diag);
    }
}

void run_prescan() {
    check_preamble();
    long first = find_first_page(dvi_state.first_matches, dvi_state.last_matches);
    plan_sections(first);
}

void page_list_prescan() {
    dvi_state.in_page_list_prescan = true;
    int count = settings.max_pages;
    check_preamble();
    find_first_page(dvi_state.list_first_matches, dvi_state.list_last_matches);
    skip_bytes(40);
    while (count > 0) {
        if (page_selected()) {
            mark_page_chars();
            --count;
        } else {
            pass_over_page();
        }
        if (last_page_reached(dvi_state.list_last_matches)) count = -1;
        int command = skip_nonpage_commands();
        if (command == dvi_post) break;
        if (command != dvi_bop) fatal("! Bad DVI file: expected bop");
        dvi_state.count0 = read_s32();
        ++dvi_state.physical_page;
        skip_bytes(40);
    }
    dvi_seek(0);
    dvi_state.in_page_list_prescan = false;
}

}  // namespace quorv
