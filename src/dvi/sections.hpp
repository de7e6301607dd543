// Section planning: the sections of the document, each a run of printed
// pages whose fonts fit into the printer's memory together.
#pragma once
#include <cstdint>

#include "base/limits.hpp"

namespace quorv {

struct FontDescriptor;

struct SectionFont {
    FontDescriptor* font = nullptr;     // null ends a section's list
    uint16_t figure_font = 0;           // 2 when an included figure needs it
    uint16_t chars_used[16] = {};       // code c: bit 0x8000 >> (c % 16) of word c / 16

    bool uses(int c) const { return (chars_used[c >> 4] & (0x8000u >> (c & 15))) != 0; }
};

struct Section {
    long start = 0;                     // just after the bop of the first (or, reversed, last) page
    Section* next = nullptr;
    uint16_t page_count = 0;
    SectionFont* fonts = nullptr;
};

// The most pages one section record can count.
constexpr int max_section_pages = 65535;

struct SectionState {
    int32_t swmem = 180000;             // printer memory total
    int32_t fontmem = 0;                // memory left in the section being planned
    int chars_on_page = 0;
    int pages_in_section = 0;
    Section* sections = nullptr;        // in output order
    int total_pages = 0;
    int32_t ps_page_ordinal = 0;        // pages begun in the run, never reset
    int section_font_counter = 1;       // number of the next font downloaded in the section
    int section_copies = 1;             // how often section output repeats one section
    int64_t virtual_work_left = limits::virtual_work_start;  // packet bytes still to run
};
extern SectionState section_state;

}  // namespace quorv
