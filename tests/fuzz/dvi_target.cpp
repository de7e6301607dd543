// Fuzzing the DVI passes: the prescan with section planning, then the output
// of the planned sections into a sink, on arbitrary bytes. The first two
// bytes choose options; fonts 0 (bitmap), 1 (virtual, over font 0 and
// itself) and 300 are bound in memory so that characters and packets are
// reached although no font file is read. Fonts an input defines are never
// freed (no memory is, in a run), so long sessions run with -fork=1 or a
// larger -rss_limit_mb.
#include <cstdint>
#include <cstdio>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_state.hpp"
#include "passes/page_selection.hpp"
#include "passes/prescan.hpp"
#include "passes/render.hpp"
#include "passes/section_output.hpp"
#include "dvi/sections.hpp"
#include "fonts/bitmap_download.hpp"
#include "fonts/font_records.hpp"
#include "fonts/pk_font.hpp"
#include "output/output_stream.hpp"
#include "resources/hyperlinks.hpp"

using namespace quorv;

namespace {

FontDescriptor bitmap_font, virtual_font;
FontReference refs[3], local_refs[2];
uint8_t raster[5] = {0x00, 12, 20, 0, 0};
// Packets: 'a' sets two characters of font 0; 'r' selects font 1 and sets
// itself (recursion); 'k' moves, rules and pops once too often.
uint8_t packet_a[] = {0, 2, 'x', 'y'};
uint8_t packet_r[] = {0, 2, 172, 'r'};
uint8_t packet_k[] = {0, 12, 143, 20, 132, 0, 0, 0x10, 0, 0, 0, 0x10, 0, 142};

void bind_fonts() {
    bitmap_font = FontDescriptor{};
    bitmap_font.scaled_size = bitmap_font.design_size = 655360;
    bitmap_font.thin_space = 655360 / 6;
    bitmap_font.dpi = bitmap_font.loaded_dpi = 300;
    bitmap_font.kind = FK_BITMAP;
    for (int c = 0; c < 256; ++c) {
        CharDescriptor& ch = bitmap_font.chars[c];
        ch.tfm_width = 100000 + c * 300;
        ch.pixel_width = static_cast<int16_t>(6 + c / 50);
        ch.flags = CF_AVAILABLE;
        if (c % 3 != 0) ch.packed = raster;
    }
    virtual_font = FontDescriptor{};
    virtual_font.scaled_size = virtual_font.design_size = 655360;
    virtual_font.thin_space = 655360 / 6;
    virtual_font.kind = FK_VIRTUAL;
    local_refs[1] = {1, &virtual_font, nullptr};
    local_refs[0] = {0, &bitmap_font, &local_refs[1]};
    virtual_font.local_fonts = &local_refs[0];
    uint8_t* packets[] = {packet_a, packet_r, packet_k};
    const char codes[] = {'a', 'r', 'k'};
    for (int i = 0; i < 3; ++i) {
        CharDescriptor& ch = virtual_font.chars[static_cast<uint8_t>(codes[i])];
        ch.packed = packets[i];
        ch.tfm_width = 200000;
        ch.pixel_width = 13;
        ch.flags = CF_AVAILABLE;
    }
    bitmap_font.next = &virtual_font;
    fonts = FontState{};
    fonts.font_list = &bitmap_font;
    refs[2] = {300, &bitmap_font, nullptr};
    refs[1] = {1, &virtual_font, &refs[2]};
    refs[0] = {0, &bitmap_font, &refs[1]};
    fonts.dvi_font_refs = &refs[0];
    fonts.font_table[0] = &bitmap_font;
    fonts.font_table[1] = &virtual_font;
}

void choose_settings(uint8_t a, uint8_t b) {
    settings = Settings{};
    settings.quiet = (b & 0x80) == 0;
    settings.maxdrift = settings.vmaxdrift = a & 3;
    settings.reverse = a & 4;
    settings.section_size = (a >> 3) & 3;
    settings.odd_only = a & 0x20;
    settings.even_only = (a & 0xC0) == 0xC0;
    settings.page_copies = 1 + ((a >> 6) & 1);
    settings.several_sections_in_one_file = b & 1;
    settings.conserve_memory = b & 2;
    settings.compress = b & 4;
    if (b & 8) {
        settings.first_page = 2;
        settings.first_page_given = true;
    }
    if (b & 16) {
        settings.last_page = 3;
        settings.last_seq = (b >> 5) & 1;
        settings.last_page_given = true;
    }
    if (b & 64) {
        parse_page_ranges("1-3,5:");
        settings.page_list_given = true;
    }
    settings.absolute_numbers = (a & b & 1) != 0;
}

}  // namespace

namespace {
// Fonts that an input defines are looked for nowhere and never generated, so
// that a run reads no file of the machine and starts no command.
std::FILE* no_library(const char*, int) { return nullptr; }
std::FILE* no_search(const char*, const char*, const char*, const char*, int) { return nullptr; }
void no_generation(const char*, int, int) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    pk_sources.library = no_library;
    pk_sources.search = no_search;
    pk_sources.generate = no_generation;
    if (size < 3) return 0;
    diag = sink;
    debug_flags = 0;
    progress_column = 0;
    choose_settings(data[0], data[1]);
    dvi_state = DviState{};
    section_state = SectionState{};
    // Small budgets make the planner split sections.
    section_state.swmem = 31000 + (data[0] & 0x10 ? 2000 : 150000);
    render_links = RenderLinkState{};
    // The downloader remembers the last character code written and keeps a
    // compression buffer; without this an input would depend on the one before.
    reset_download_state();
    bind_fonts();
    std::FILE* input = fmemopen(const_cast<uint8_t*>(data + 2), size - 2, "rb");
    if (input == nullptr) return 0;
    dvi_input.stream = input;
    dvi_input.packet_cursor = dvi_input.packet_end = nullptr;
    attach_output(sink);
    try {
        if (settings.conserve_memory) page_list_prescan();
        run_prescan();
        for (Section* s = section_state.sections; s != nullptr; s = s->next) emit_section(s, 1);
    } catch (const RunEnded&) {
    }
    std::fclose(input);
    dvi_input = DviInput{};
    return 0;
}
