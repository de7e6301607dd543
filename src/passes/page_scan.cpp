#include "passes/page_scan.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_decoder.hpp"
#include "dvi/dvi_state.hpp"
#include "passes/page_selection.hpp"
#include "dvi/sections.hpp"
#include "fonts/bitmap_download.hpp"
#include "fonts/font_charges.hpp"
#include "fonts/font_definitions.hpp"
#include "resources/hyperlinks.hpp"
#include "specials/color.hpp"
#include "specials/specials.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUORV_VECTOR_SCAN 1
#endif

namespace quorv {

#if defined(QUORV_VECTOR_SCAN)
bool scan_in_vectors = __builtin_cpu_supports("ssse3");
#else
bool scan_in_vectors = false;
#endif

namespace {

// Thrown by the scan when a charge leaves no room for the page: the scan stops
// at once, wherever it is (packet scopes restore the input on the way out).
struct PageDoesNotFit {};

[[noreturn]] void fatal(const char* message) {
    report_error(message);
    end_run(1);
}

// Flags a character keeps from one section to the next.
constexpr uint8_t lasting_char_flags = CF_AVAILABLE | CF_REPACKED | CF_LARGE;

// How far the scan steps over what follows a run of characters: nothing for
// more characters, the whole command for a move, push, pop, nop or rule;
// scan_stop for a command the decoder must see.
constexpr uint8_t scan_stop = 255;
constexpr std::array<uint8_t, 256> make_scan_steps() {
    std::array<uint8_t, 256> t{};
    for (int op = 0; op < 256; ++op)
        t[op] = op < 128 ? 0 : dvi_plain_lengths[op] != 0 ? dvi_plain_lengths[op] : scan_stop;
    return t;
}
constexpr std::array<uint8_t, 256> scan_steps = make_scan_steps();

void settle_charged_rows(FontDescriptor& font) {
    for (uint8_t& row : font.charged_rows) row = 0;
    for (int code = 0; code < 128; ++code)
        if (font.chars[code].flags & (CF_SECTION | CF_PAGE)) note_charged(font, code);
    font.charged_known = true;
}

// Which of the eight bytes at p are charged characters, a bit for each
// (bit i for p[i]); bytes of 128 and above count as not charged.
struct FlagLanes {
    static unsigned charged(const uint8_t* p, const FontDescriptor& font) {
        // Bit 3 of (flags & 6) + 6 is set for either mark.
        unsigned bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= ((font.chars[p[i]].flags & (CF_SECTION | CF_PAGE)) + 6u) >> 3 << i;
        return bits;
    }
};

// The same from charged_rows, the eight bytes at once: each byte's row
// (its low four bits) picks the row's column bits, its high four bits the
// one column bit it needs (none for 128 and above).
#if defined(QUORV_VECTOR_SCAN)
struct VectorLanes {
    __attribute__((target("ssse3"))) static unsigned charged(const uint8_t* p, const FontDescriptor& font) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        const __m128i rows = _mm_loadu_si128(reinterpret_cast<const __m128i*>(font.charged_rows));
        const __m128i low = _mm_set1_epi8(15);
        const __m128i row = _mm_and_si128(bytes, low);
        const __m128i column = _mm_and_si128(_mm_srli_epi16(bytes, 4), low);
        const __m128i column_bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, static_cast<char>(128), 0, 0, 0, 0, 0, 0, 0, 0);
        const __m128i wanted = _mm_shuffle_epi8(column_bits, column);
        const __m128i found = _mm_and_si128(_mm_shuffle_epi8(rows, row), wanted);
        const __m128i charged = _mm_andnot_si128(_mm_cmpeq_epi8(wanted, _mm_setzero_si128()), _mm_cmpeq_epi8(found, wanted));
        return static_cast<unsigned>(_mm_movemask_epi8(charged)) & 0xffu;
    }
};
#endif

// Counts the charged characters of the words at p in font `font`, stepping
// over the moves and rules between them; returns where the decoder goes
// on: at a character to charge, or a command of another kind. Runs of
// set_char commands (bytes below 128) are found eight bytes at a time, so
// that the bytes of a word are looked up side by side, without a branch on
// the length of the word.
template <class Lanes>
inline const uint8_t* take_charged_words(const uint8_t* p, const uint8_t* end, const FontDescriptor& font,
                                         long& count) {
    // A run of eight and the longest command behind it stay inside.
    while (end - p >= plain_margin + 1) {
        const int run = set_char_run(p);
        if (((Lanes::charged(p, font) | (0xffu << run)) & 0xffu) != 0xffu) {
            int i = 0;
            while (font.chars[p[i]].flags & (CF_SECTION | CF_PAGE)) ++i;
            count += i;
            return p + i;             // a character to charge
        }
        count += run;
        p += run;
        // More characters of a long word, or a move or rule stepped over;
        // any other command ends the stretch.
        const uint8_t step = scan_steps[*p];
        if (step == scan_stop) break;
        p += step;
    }
    return p;
}

const uint8_t* take_charged_words_one_by_one(const uint8_t* p, const uint8_t* end, const FontDescriptor& font,
                                             long& count) {
    return take_charged_words<FlagLanes>(p, end, font, count);
}

#if defined(QUORV_VECTOR_SCAN)
__attribute__((target("ssse3"), flatten)) const uint8_t* take_charged_words_in_vectors(
    const uint8_t* p, const uint8_t* end, const FontDescriptor& font, long& count) {
    return take_charged_words<VectorLanes>(p, end, font, count);
}
#else
// Without byte shuffles scan_in_vectors stays false; this only keeps the
// call in place.
const uint8_t* take_charged_words_in_vectors(const uint8_t* p, const uint8_t* end, const FontDescriptor& font,
                                             long& count) {
    return take_charged_words_one_by_one(p, end, font, count);
}
#endif

// The font state of a walk that follows virtual characters into their
// packets: the current font, the reference list in force, and the nesting.
struct FontWalk : DviPassDefaults {
    FontDescriptor* font = nullptr;
    FontReference* refs = fonts.dvi_font_refs;
    int depth = 0;
};

// Runs the packet of virtual character `ch` of the current font through the
// same decoder, with the virtual font's own fonts in force; `enter` sees the
// packet's first font, which is used without a selection command.
template <class Pass, class Enter>
void walk_packet(Pass& pass, const CharDescriptor& ch, const char* missing_message, Enter enter) {
    if (pass.depth >= virtual_nesting_limit) fatal("! virtual recursion stack overflow");
    if (ch.packed == nullptr) fatal(missing_message);
    int64_t& left = section_state.virtual_work_left;
    if (pass.depth == 0) left += limits::virtual_work_per_char;
    left -= 1 + (ch.packed[0] << 8 | ch.packed[1]);
    if (left < 0) fatal("! virtual characters expand too far");
    FontDescriptor* saved_font = pass.font;
    FontReference* saved_refs = pass.refs;
    pass.refs = pass.font->local_fonts;
    pass.font = pass.refs != nullptr ? pass.refs->font : nullptr;
    enter(pass.font);
    ++pass.depth;
    decode_packet(pass, ch.packed);
    --pass.depth;
    pass.font = saved_font;
    pass.refs = saved_refs;
}

// One pass object per kind of page walk.
struct ScanPass : FontWalk {
    // Characters of a bitmap or PostScript font that the section has
    // charged already cost nothing more: they are only counted, and moves
    // and rules are stepped over. The first other command (or character)
    // goes to the decoder.
    static constexpr bool takes_in_bulk = true;
    void take_in_bulk(const uint8_t*& cursor, const uint8_t* end) {
        FontDescriptor* f = font;
        if (f == nullptr || f->kind == FK_VIRTUAL) return;
        long count = 0;
        if (scan_in_vectors) {
            if (!f->charged_known) settle_charged_rows(*f);
            cursor = take_charged_words_in_vectors(cursor, end, *f, count);
        } else {
            cursor = take_charged_words_one_by_one(cursor, end, *f, count);
        }
        section_state.chars_on_page += static_cast<int>(count);
    }

    void on_char(int code, bool /*advance*/) {
        if (font == nullptr) fatal("! Bad DVI file: no font selected");
        if (font->kind == FK_VIRTUAL) {
            enter_packet(font->chars[code]);
            return;
        }
        ++section_state.chars_on_page;
        if (!charge_char(*font, font->chars[code])) throw PageDoesNotFit{};
    }

    void enter_packet(const CharDescriptor& ch) {
        walk_packet(*this, ch, "! a non-existent virtual character is being used; check vf/tfm files",
                    [](FontDescriptor* first) {
                        if (first != nullptr && !charge_font(*first)) throw PageDoesNotFit{};
                    });
    }

    void on_font(int32_t number) {
        FontDescriptor* f = lookup_font(number, depth > 0, refs);
        if (f == nullptr) {
            report_error(format_error("Font number %d not found", number));
            fatal("! no font selected");
        }
        font = f;
        if (!charge_font(*f)) throw PageDoesNotFit{};
    }

    void on_special(int32_t length) { prescan_special(length, true); }
    void on_font_def(int number_bytes) { read_font_def(number_bytes); }
};

struct SkipPass : DviPassDefaults {
    void on_special(int32_t length) { prescan_special(length, false); }
    void on_font_def(int number_bytes) { read_font_def(number_bytes); }
};

// The pre-pass of -a: marks characters without loading bitmaps or charging.
struct MarkPass : FontWalk {

    static void settle(FontDescriptor* f) {
        if (f != nullptr && f->kind == FK_NONE) settle_font_kind_for_page_list(f);
    }

    void on_char(int code, bool /*advance*/) {
        if (font == nullptr) fatal("! Bad DVI file: no font selected");
        CharDescriptor& ch = font->chars[code];
        if (font->kind == FK_DEFERRED) {
            ch.flags |= CF_AVAILABLE;
        } else if (font->kind == FK_VIRTUAL) {
            // The packet's first font must be settled here for its
            // characters to be marked.
            walk_packet(*this, ch, "! a non-existent virtual char is being used; check vf/tfm files", settle);
        }
    }

    void on_font(int32_t number) {
        FontDescriptor* f = lookup_font(number, depth > 0, refs);
        if (f == nullptr) fatal("! no font selected");
        settle(f);
        font = f;
    }

    void on_special(int32_t length) { prescan_special(length, true); }
    void on_font_def(int number_bytes) { read_font_def(number_bytes); }
};

void start_section() {
    page_marks.clear();
    for (FontDescriptor* f = fonts.font_list; f != nullptr; f = f->next) {
        f->section_number = 0;
        if (f->kind == FK_BITMAP) {
            for (CharDescriptor& ch : f->chars) ch.flags &= lasting_char_flags;
            for (uint8_t& row : f->charged_rows) row = 0;
            f->charged_known = true;
        } else {
            f->charged_known = false;
        }
    }
    int64_t room = static_cast<int64_t>(section_state.swmem) - 30000;
    if (room <= 1000) fatal("! Too little VM in printer");
    section_state.fontmem = static_cast<int32_t>(room);
    section_state.pages_in_section = 0;
}

// The page was taken into the section: its marks become the section's.
void accept_page_marks() {
    for (FontDescriptor* f = fonts.font_list; f != nullptr; f = f->next)
        if (f->kind == FK_BITMAP && f->ps_flags == 4) f->ps_flags = 2;
    for (const PageMark& m : page_marks) {
        CharDescriptor& ch = *m.ch;
        if (m.font->kind == FK_BITMAP && (ch.flags & CF_PAGE))
            ch.flags = static_cast<uint8_t>((ch.flags & lasting_char_flags) | CF_SECTION);
    }
    page_marks.clear();
}

bool in_section(const FontDescriptor* f) { return f->kind == FK_BITMAP && f->section_number != 0; }

void close_section(long start) {
    SectionState& s = section_state;
    if (s.pages_in_section <= 0) return;
    s.total_pages += s.pages_in_section;
    int count = 0;
    for (FontDescriptor* f = fonts.font_list; f != nullptr; f = f->next)
        if (in_section(f)) ++count;
    Section* section = new (checked_alloc(sizeof(Section))) Section{};
    auto* entries = static_cast<SectionFont*>(checked_alloc(static_cast<long>(sizeof(SectionFont)) * (count + 1)));
    for (int i = 0; i <= count; ++i) new (entries + i) SectionFont{};
    section->fonts = entries;
    section->start = start;
    section->page_count = static_cast<uint16_t>(s.pages_in_section);
    if (settings.reverse || s.sections == nullptr) {
        if (settings.reverse) section->next = s.sections;
        s.sections = section;
    } else {
        Section* last = s.sections;
        while (last->next != nullptr) last = last->next;
        last->next = section;
    }
    if (debugging(D_PAGES))
        std::fprintf(diag, "Have a section: %d pages at %d fontmem %d\n", s.pages_in_section, static_cast<int>(start),
                     static_cast<int>(static_cast<int64_t>(s.swmem) - s.fontmem - 30000));
    SectionFont* entry = section->fonts;
    for (FontDescriptor* f = fonts.font_list; f != nullptr; f = f->next) {
        if (!in_section(f)) continue;
        entry->font = f;
        entry->figure_font = f->ps_flags & 2;
        f->ps_flags = 0;
        for (int c = 0; c < 256; ++c)
            if (f->chars[c].flags & CF_SECTION) entry->chars_used[c >> 4] |= static_cast<uint16_t>(0x8000u >> (c & 15));
        ++entry;
    }
}

long stream_position() { return dvi_tell(); }

void seek_dvi(long position) { dvi_seek(position); }

}  // namespace

FontDescriptor* lookup_font(int32_t n, bool in_packet, FontReference* refs) {
    if (!in_packet) {
        if (static_cast<uint32_t>(n) <= 255) return fonts.font_table[n];
        // A definition earlier on this page has put its reference in front.
        refs = fonts.dvi_font_refs;
    }
    for (FontReference* r = refs; r != nullptr; r = r->next)
        if (r->number == n) return r->font;
    return nullptr;
}

int measure_page() {
    SectionState& s = section_state;
    s.chars_on_page = 0;
    if (debugging(D_PAGES)) std::fprintf(diag, "Scanning page %d\n", dvi_state.count0);
    begin_page_color(false);
    if (settings.hyperlink) prescan_page_begins();
    ScanPass pass;
    try {
        decode_commands(pass);
    } catch (const PageDoesNotFit&) {
        return 0;
    }
    if (s.fontmem > s.chars_on_page) return 1;
    if (s.pages_in_section > 0) return 0;
    report_error(format_error("Page %d may be too complex to print", dvi_state.count0));
    return 2;
}

void pass_over_page() {
    if (debugging(D_PAGES)) std::fprintf(diag, "Skipping page %d\n", dvi_state.count0);
    // The pre-pass ignores specials, so it must not record the pages' colors.
    if (!dvi_state.in_page_list_prescan) {
        begin_page_color(false);
        if (settings.hyperlink) prescan_page_begins();
    }
    SkipPass pass;
    decode_commands(pass);
}

void mark_page_chars() {
    if (debugging(D_PAGES)) std::fprintf(diag, "PPrescanning page %d\n", dvi_state.count0);
    MarkPass pass;
    decode_commands(pass);
}

void plan_sections(long first_position) {
    SectionState& s = section_state;
    long page_position = first_position;
    int command = dvi_bop;
    for (;;) {
        if (settings.max_pages <= 0 || command == dvi_post) return;
        start_section();
        seek_dvi(page_position);
        dvi_state.count0 = read_s32();
        skip_bytes(40);
        long start = page_position;
        while (settings.max_pages > 0) {
            int r = 1;
            if (page_selected()) {
                r = measure_page();
                if (r == 0) break;  // the page begins the next section
                ++s.pages_in_section;
                --settings.max_pages;
            } else {
                pass_over_page();
            }
            if (last_page_reached(dvi_state.last_matches)) settings.max_pages = -1;
            if (settings.reverse) start = page_position;
            accept_page_marks();
            command = skip_nonpage_commands();
            if (command == dvi_post) break;
            if (command != dvi_bop) fatal("! Bad DVI file: expected bop");
            page_position = stream_position();
            note_bop(page_position);
            if (debugging(D_PAGES)) std::fprintf(diag, "bop at %d\n", static_cast<int>(page_position));
            dvi_state.count0 = read_s32();
            ++dvi_state.physical_page;
            skip_bytes(40);
            if (r == 2) break;
            if (settings.section_size > 0 && s.pages_in_section >= settings.section_size) break;
            // A section record counts its pages in 16 bits.
            if (s.pages_in_section >= max_section_pages) break;
        }
        close_section(start);
    }
}

}  // namespace quorv
