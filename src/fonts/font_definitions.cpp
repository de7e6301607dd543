#include "fonts/font_definitions.hpp"

#include <cmath>
#include <cstring>
#include <new>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_opcodes.hpp"
#include "dvi/dvi_state.hpp"
#include "fonts/font_map.hpp"
#include "fonts/pk_font.hpp"
#include "fonts/virtual_font.hpp"

namespace quorv {

namespace {

FontReference* find_dvi_reference(int32_t number) {
    for (FontReference* ref = fonts.dvi_font_refs; ref != nullptr; ref = ref->next)
        if (ref->number == number) return ref;
    return nullptr;
}

// Copies `length` DVI bytes and a terminating zero to the pool.
char* read_pool_text(int length) {
    // Room is not checked here: the caller must have called reserve_definition_names for both
    // names first.
    char* text = pool_cursor;
    for (int i = 0; i < length; i++) *pool_cursor++ = static_cast<char>(read_u8());
    *pool_cursor++ = 0;
    return text;
}

// The low 16 bits of a value truncated toward zero; values no integer type
// holds (a zero design size gives infinity) count as 0.
uint16_t low_16_bits(double x) {
    if (!std::isfinite(x)) return 0;
    // fmod keeps the sign of its operand, so a negative value is lifted into range afterwards:
    // -1.5 truncates to -1 and gives 65535.
    double r = std::fmod(std::trunc(x), 65536.0);
    if (r < 0) r += 65536.0;
    return static_cast<uint16_t>(r);
}

// Sorted, without duplicates, guards at both ends.
constexpr int max_standard_dpis = 32;
int64_t standard_dpis[max_standard_dpis];
// Zero also means that the table has not been filled yet, which standard_dpi tests.
int standard_dpi_count = 0;

void insert_standard_dpi(int64_t value) {
    int i = 0;
    while (i < standard_dpi_count && standard_dpis[i] < value) i++;
    // Small resolutions can round neighbouring magsteps to the same number; one entry is enough.
    if (i < standard_dpi_count && standard_dpis[i] == value) return;
    if (standard_dpi_count == max_standard_dpis) return;
    // Moves from the top down, so that no entry is overwritten before it has been copied.
    for (int j = standard_dpi_count; j > i; j--) standard_dpis[j] = standard_dpis[j - 1];
    standard_dpis[i] = value;
    standard_dpi_count++;
}

// The resolution, its half magstep and magsteps 1 to 9, exact in integers so
// that every machine snaps to the same table.
void fill_standard_dpis() {
    standard_dpi_count = 0;
    // The guards bound the search in standard_dpi: no 16-bit resolution exceeds the upper one.
    insert_standard_dpi(0);
    insert_standard_dpi(99999999);
    int64_t r = settings.hres;
    insert_standard_dpi(r);
    // The fraction approximates the square root of 1.2, and adding half the divisor rounds to
    // nearest: 300 gives 34901320 / 106040 = 329.
    insert_standard_dpi((116161 * r + 53020) / 106040);
    int64_t numerator = r, denominator = 1;  // r * 1.2^k = numerator / 5^k
    for (int k = 1; k <= 9; k++) {
        numerator *= 6;
        denominator *= 5;
        // This is numerator / denominator + 1/2, rounded down. For 300 and k = 3 the quotient is
        // 64800 / 125 = 518.4, and 518 goes into the table.
        insert_standard_dpi((2 * numerator + denominator) / (2 * denominator));
    }
}

}  // namespace

void reset_standard_dpis() { standard_dpi_count = 0; }

uint16_t standard_dpi(uint16_t dpi) {
    if (standard_dpi_count == 0) fill_standard_dpis();
    int64_t d = dpi;
    // The distance still snapped grows with the resolution: 1 below 500, 2 from 500 to 999.
    int64_t reach = d / 500 + 1;
    int i = 0;
    while (standard_dpis[i] < d) i++;  // the upper guard stops this
    // Entry i is the first one not below d, so only it and its lower neighbour can be nearest, and
    // the upper one wins when both are in reach. With a base of 300, 330 is 30 away from 360 but 1
    // away from 329, so it becomes 329; 340 is near neither and stays.
    if (standard_dpis[i] - d <= reach) return static_cast<uint16_t>(standard_dpis[i]);
    if (i > 0 && d - standard_dpis[i - 1] <= reach) return static_cast<uint16_t>(standard_dpis[i - 1]);
    return dpi;
}

FontDescriptor* find_font(const char* name, const char* area, int32_t scaled_size, const char* scale_name) {
    int64_t s = scaled_size;
    int64_t tolerance = dvi_state.size_tolerance;
    for (FontDescriptor* f = fonts.font_list; f != nullptr; f = f->next) {
        if (!(s - tolerance < f->scaled_size && f->scaled_size < s + tolerance)) continue;
        if (std::strcmp(f->name, name) != 0 || std::strcmp(f->area, area) != 0) continue;
        // A figure names its size by rounded text: it may share a DVI font
        // within the tolerance, while two DVI definitions share only at
        // exactly the same size.
        if (scale_name != nullptr) {
            if (f->scale_name != nullptr && std::strcmp(f->scale_name, scale_name) != 0) continue;
        } else {
            if (f->scale_name == nullptr && f->scaled_size != scaled_size) continue;
        }
        if (debugging(D_FONTS)) debug_print("(Already known.)\n");
        return f;
    }
    return nullptr;
}

FontDescriptor* new_font(uint32_t checksum, int32_t scaled_size, int32_t design_size, const char* name,
                         const char* area) {
    // Every font keeps its characters for the whole run: their number is capped.
    if (++fonts.font_count > limits::max_fonts)
        report_error(format_error("! Too many fonts (more than %d)", limits::max_fonts));
    auto* font = new (checked_alloc(sizeof(FontDescriptor))) FontDescriptor{};
    font->checksum = checksum;
    font->scaled_size = scaled_size;
    font->design_size = design_size;
    font->name = name;
    font->area = area;
    font->thin_space = scaled_size / 6;
    double x = dvi_state.magnification * scaled_size * settings.hres /
                   (static_cast<double>(design_size) * 1000.0) + 0.5;
    font->dpi = font->loaded_dpi = standard_dpi(low_16_bits(x));
    if (debugging(D_FONTS))
        debug_print("Defining font (%s) %s at %.1fpt\n", area, name,
                     scaled_size / (1048576.0 * dvi_state.fix_factor));
    return font;
}

FontDescriptor* add_figure_font(const char* name, const char* area, int32_t scaled_size, int32_t design_size,
                                const char* scale_name) {
    // The checksum stays 0 until a DVI definition shares this record and font_of_definition stores
    // its own.
    FontDescriptor* font = new_font(0, scaled_size, design_size, name, area);
    font->scale_name = scale_name;
    font->next = fonts.font_list;
    fonts.font_list = font;
    return font;
}

void read_font_def(int count) {
    int32_t number = read_unsigned(count);
    if (find_dvi_reference(number) != nullptr) {
        // A repeated definition must still be read to its end, or the next opcode would be taken
        // from the middle of it. The 12 bytes are checksum, scaled size and design size.
        skip_bytes(12);
        int area_length = read_u8();
        int name_length = read_u8();
        skip_bytes(area_length + name_length);
        return;
    }
    auto* ref = new (checked_alloc(sizeof(FontReference))) FontReference{};
    ref->number = number;
    ref->next = fonts.dvi_font_refs;
    fonts.dvi_font_refs = ref;

    uint32_t checksum = static_cast<uint32_t>(read_s32());
    int32_t scaled_size = read_s32();
    int32_t design_size = read_s32();
    int area_length = read_u8();
    int name_length = read_u8();
    // Must precede both reads: the names have to lie one after the other in one block, because
    // font_of_definition frees them by moving the cursor back to the area.
    reserve_definition_names(area_length, name_length);
    char* area = read_pool_text(area_length);
    char* name = read_pool_text(name_length);
    FontDescriptor* font = font_of_definition(checksum, scaled_size, design_size, name, area);
    ref->font = font;
    // Numbers outside the table are reachable only through the reference list.
    if (number >= 0 && number <= 255) fonts.font_table[number] = font;
}

void reserve_definition_names(int area_length, int name_length) {
    // The two names and their zeros; a full block gives way to a new one, as
    // for every pool string.
    long needed = area_length + name_length + 2;
    // Two names of 255 bytes, the longest that one-byte lengths allow, need 512 bytes here. A
    // block that would be filled exactly is also given up.
    if (pool_start == nullptr || pool_cursor + needed >= pool_limit) {
        new_pool_block();
        if (pool_cursor + needed >= pool_limit) report_error("! out of string space");
    }
}

FontDescriptor* font_of_definition(uint32_t checksum, int32_t scaled_size, int32_t design_size, char* name,
                                   char* area) {
    // The null scale name marks the request as a DVI definition.
    FontDescriptor* font = find_font(name, area, scaled_size, nullptr);
    if (font != nullptr) {
        // Frees both names at once, which is right only while nothing has been put into the pool
        // after them. The shared record keeps pointing to its own, older strings.
        pool_cursor = area;
        font->checksum = checksum;
        return font;
    }
    font = new_font(checksum, scaled_size, design_size, name, area);
    font->next = fonts.font_list;
    fonts.font_list = font;
    return font;
}

int skip_nonpage_commands() {
    for (;;) {
        int op = read_u8();
        if (op == dvi_nop) continue;
        // The four opcodes follow each other, so the distance from the first plus one is the byte
        // count of the length, or below of the font number: the third opcode has three bytes.
        if (op >= dvi_xxx1 && op < dvi_xxx1 + 4) {
            skip_bytes(read_special_length(op - dvi_xxx1 + 1));
            continue;
        }
        if (op >= dvi_fnt_def1 && op < dvi_fnt_def1 + 4) {
            read_font_def(op - dvi_fnt_def1 + 1);
            continue;
        }
        return op;
    }
}

void settle_font_kind(FontDescriptor* font) {
    // A font deferred by the page-list pre-pass is not stopped here; it goes through the search
    // again and can now reach load_pk.
    if (font->kind == FK_BITMAP || font->kind == FK_VIRTUAL) return;
    if (find_resident_font(font) != nullptr) return;
    if (load_virtual_font(font)) return;
    load_pk(font);
}

void settle_font_kind_for_page_list(FontDescriptor* font) {
    if (font->kind != FK_NONE) return;
    if (find_resident_font(font) != nullptr) return;
    if (load_virtual_font(font)) return;
    // Flags left from an earlier use would make characters look wanted or loaded, so they are
    // cleared before the font is marked deferred.
    for (CharDescriptor& c : font->chars) c.flags = 0;
    chars_changed(*font);
    font->kind = FK_DEFERRED;
}

}  // namespace quorv
