#include "passes/section_output.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_opcodes.hpp"
#include "dvi/dvi_state.hpp"
#include "passes/page_scan.hpp"
#include "passes/page_selection.hpp"
#include "passes/render.hpp"
#include "dvi/sections.hpp"
#include "fonts/bitmap_download.hpp"
#include "fonts/font_definitions.hpp"
#include "fonts/font_map.hpp"
#include "output/document.hpp"
#include "output/output_stream.hpp"
#include "output/paper.hpp"
#include "output/headers.hpp"
#include "resources/figure_fonts.hpp"
#include "resources/hyperlinks.hpp"
#include "specials/specials.hpp"

namespace quorv {

namespace {


void seek_dvi(long position) { dvi_seek(position); }

// The DVI file's name as a PostScript string: at most 99 characters, with
// the string escapes for parentheses and backslashes.
void emit_path_string(const char* path) {
    char text[2 * 99 + 3];
    int n = 0;
    text[n++] = '(';
    for (int i = 0; i < 99 && path[i] != 0; ++i) {
        char c = path[i];
        if (c == '(' || c == ')' || c == '\\') text[n++] = '\\';
        text[n++] = c;
    }
    text[n++] = ')';
    text[n] = 0;
    emit_token(text);
}

void progress_text(const char* text, int width) {
    progress_print("%s", text);
    progress_column += width;
}

// Reverse order walks the back pointers of the bop commands. A pointer is
// checked before it is followed: it must lead to a bop strictly before the
// current page, which guarantees that the walk ends, and to one that reading
// forward found, not to a byte 139 inside a special or a font definition.
long follow_back_pointer(long current, int32_t back) {
    if (back < 0 || back >= current - 1) bad_dvi("bad back pointer");
    const std::vector<long>& found = dvi_state.bop_positions;
    if (!std::binary_search(found.begin(), found.end(), static_cast<long>(back) + 1))
        bad_dvi("bad back pointer");
    seek_dvi(back);
    if (read_u8() != dvi_bop) bad_dvi("bad back pointer");
    return static_cast<long>(back) + 1;
}

void write_pages(Section* section) {
    const bool reverse = settings.reverse;
    const int copies = settings.page_copies;
    long p = section->start;
    if (!reverse) seek_dvi(p);
    int written = 0;
    while (written < section->page_count) {
        if (reverse) seek_dvi(p);
        dvi_state.count0 = read_s32();
        if (!page_selected()) {
            if (reverse) {
                skip_bytes(36);
                p = follow_back_pointer(p, read_s32());
            } else {
                skip_bytes(40);
                pass_over_page();
                if (skip_nonpage_commands() != dvi_bop) bad_dvi("expected bop");
            }
            continue;
        }
        if (!settings.quiet) {
            char number[16];
            int k = std::snprintf(number, sizeof number, "%d", dvi_state.count0);
            // Room for the copy dots is reserved only when they are few.
            if (copies < 20) k += copies - 1;
            progress_room(k);
            progress_print("[%s", number);
            progress_column += k + 1;
        }
        skip_bytes(36);
        int32_t back = read_s32();
        long page_body = 0;
        for (int i = 0; i < copies; ++i) {
            if (i == 0) {
                if (copies > 1) page_body = dvi_tell();
            } else {
                seek_dvi(page_body);
                if (!settings.quiet) {
                    progress_room(1);
                    progress_text(".", 1);
                }
            }
            render_page();
        }
        if (!settings.quiet) progress_text("] ", 2);
        ++written;
        if (reverse) {
            if (written < section->page_count) p = follow_back_pointer(p, back);
        } else if (written < section->page_count) {
            if (skip_nonpage_commands() != dvi_bop) bad_dvi("expected bop");
        } else {
            skip_nonpage_commands();
        }
    }
}

// A comment line of its own.
void write_comment(const char* line) {
    emit_newline();
    emit_raw_text(line);
}

}  // namespace

void emit_section(Section* section, int copies) {
    const bool several = settings.several_sections_in_one_file;
    const bool comments = !settings.no_comments;
    download_resident_fonts(section);
    if (settings.hyperlink) hyperlink_event(LinkEvent::section_start);
    if (several) {
        write_setup();  // opens the dictionary
        ++out.open_dictionaries;
    } else {
        emit_token("TeXDict");
        emit_token("begin");
        ++out.open_dictionaries;
    }
    emit_number(paper_width_sp());
    emit_number(paper_height_sp());
    emit_real(dvi_state.magnification);
    emit_number(settings.hres);
    emit_number(settings.vres);
    emit_path_string(dvi_state.dvi_path);
    emit_token("@start");
    if (several) {
        emit_token("bos");
        out.section_save_open = true;
    }

    clear_resident_sent();
    // Only the fonts downloaded below are defined in this section; a page
    // reached through a back pointer may use others.
    for (FontDescriptor* f = fonts.font_list; f != nullptr; f = f->next) f->section_number = 0;
    section_state.section_font_counter = 1;
    for (SectionFont* entry = section->fonts; entry->font != nullptr; ++entry) {
        if (entry->figure_font) entry->font->ps_flags = 1;
        download_font(*entry, section_state.section_font_counter);
        ++section_state.section_font_counter;
    }
    write_included_fonts();
    if (!several) {
        emit_token("end");
        --out.open_dictionaries;
        write_setup();  // opens the dictionary again, for the pages
        ++out.open_dictionaries;
    }
    for (SectionFont* entry = section->fonts; entry->font != nullptr; ++entry) entry->font->ps_flags = 0;
    // The downloads have settled which characters each font draws in this
    // section (and the widths of one scaled from another resolution): what
    // the rendering knows of them is worked out again.
    for (FontDescriptor* f = fonts.font_list; f != nullptr; f = f->next) chars_changed(*f);

    for (int copy = 0; copy < copies; ++copy) write_pages(section);

    if (several) {
        if (comments) write_comment("%QUORVSectionTrailer\n");
        emit_token("eos");
        out.section_save_open = false;
    } else if (comments) {
        write_comment("%%Trailer\n");
    }
    emit_token("end");
    --out.open_dictionaries;
    if (settings.hyperlink) emit_token("\nend");
    if (several && comments) {
        write_comment("%QUORVEndSection\n");
        out.output_column = 0;
    }
}

void begin_page() {
    reset_printer_state();
    emit_newline();
    ++section_state.ps_page_ordinal;
    if (!settings.no_comments) {
        if (settings.several_sections_in_one_file)
            std::fprintf(out.stream, "%%QUORVSectionPage: %d\n", dvi_state.count0);
        else if (epsf_box_text == nullptr)
            std::fprintf(out.stream, "%%%%Page: %d %d\n", dvi_state.count0, section_state.ps_page_ordinal);
    }
    out.output_column = 0;
    emit_number(dvi_state.count0);
    emit_number(section_state.ps_page_ordinal - 1);
    emit_token("bop");
    out.page_open = true;
    out.last_shift = 0;
}

void end_page() {
    if (out.pending_length > 0) {
        flush_string();
        emit_char('p');
    }
    emit_token("eop");
    out.page_open = false;
}

}  // namespace quorv
