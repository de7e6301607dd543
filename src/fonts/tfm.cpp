#include "fonts/tfm.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/file_search.hpp"
#include "base/limits.hpp"
#include "base/messages.hpp"
#include "fonts/missing_fonts.hpp"
#include "dvi/dvi_state.hpp"

namespace quorv {

namespace {

// The magnitudes are split into 15-bit halves so that no product needs more
// than 32 bits; unsigned arithmetic gives the 32-bit wrap-around of the
// format's definition without undefined behaviour, also for -2^31.
uint32_t scale_magnitudes(uint32_t f, uint32_t s) {
    uint32_t f0 = f & 0x7FFF, f1 = f >> 15;
    uint32_t s0 = s & 0x7FFF, s1 = s >> 15;
    return ((f0 * s0) / 32768 + s0 * f1 + f0 * s1) / 32 + f1 * s1 * 1024;
}

[[noreturn]] void bad_tfm(const char* file_name, const char* reason) {
    report_error(format_error("! Bad TFM file %s: %s", file_name, reason));
    end_run(1);
}

// The low 16 bits of an integral value; values no integer type holds count as 0.
int16_t low_16_bits(double x) {
    if (!std::isfinite(x)) return 0;
    double r = std::fmod(x, 65536.0);
    if (r < 0) r += 65536.0;
    return static_cast<int16_t>(static_cast<uint16_t>(r));
}

// Rounded half away from zero: the rounding is done on the magnitude.
int16_t pixel_width_of(int32_t width) {
    double x = std::fabs(static_cast<double>(width) * dvi_state.pixel_factor);
    double rounded = std::trunc(x + 0.5);
    return low_16_bits(width < 0 ? -rounded : rounded);
}

// The checksum and design size of a stand-in are those of cmr10: they
// cannot match the font's, and saying so would only repeat the warning
// that the font's own metrics are missing.
int apply_tfm(FontDescriptor* font, const TfmMetrics& tfm, bool standin) {
    uint32_t checksum = tfm.checksum();
    if (!standin && checksum != 0 && font->checksum != 0 && checksum != font->checksum)
        report_error(format_error("Checksum mismatch in %s", tfm.file_name));
    double design = std::trunc(static_cast<double>(tfm.design_size()) * dvi_state.fix_factor);
    double tolerance = dvi_state.size_tolerance;
    if (!standin && (design > font->design_size + tolerance || design < font->design_size - tolerance))
        report_error(format_error("Design size mismatch in %s", tfm.file_name));

    int characters = 0;
    for (int code = tfm.bc; code <= tfm.ec; code++) {
        const uint8_t* info = tfm.char_info(code);
        if ((info[0] | info[1] | info[2] | info[3]) != 0) characters++;
        CharDescriptor& c = font->chars[code];
        c.tfm_width = scale_fix_word(tfm.width(info[0]), font->scaled_size);
        c.pixel_width = pixel_width_of(c.tfm_width);
        c.flags = font->resident != nullptr ? CF_AVAILABLE : 0;
    }
    chars_changed(*font);
    // A code the metrics do not have can never be printed, even when the
    // page-list pre-pass marked it as used: nothing would define it.
    for (int code = 0; code < 256; code++)
        if (code < tfm.bc || code > tfm.ec) font->chars[code].flags &= static_cast<uint8_t>(~CF_AVAILABLE);
    font->kind = FK_BITMAP;
    return characters;
}

// The file in memory: kept between calls and grown when a larger file comes.
uint8_t* tfm_buffer = nullptr;
size_t tfm_capacity = 0;
char tfm_file_name[300];
TfmMetrics current_tfm;
bool current_is_standin = false;
// Fonts told already that cmr10 stands in for their metrics.
std::vector<const FontDescriptor*> standin_told;

constexpr size_t max_tfm_bytes = static_cast<size_t>(limits::max_tfm_bytes);

size_t read_whole_file(std::FILE* file) {
    size_t size = 0;
    for (;;) {
        if (size == tfm_capacity) {
            if (tfm_capacity >= max_tfm_bytes) break;
            size_t capacity = tfm_capacity == 0 ? 16384 : tfm_capacity * 2;
            if (capacity > max_tfm_bytes) capacity = max_tfm_bytes;
            auto* bigger = static_cast<uint8_t*>(checked_alloc(static_cast<long>(capacity)));
            if (size > 0) std::memcpy(bigger, tfm_buffer, size);
            tfm_buffer = bigger;  // the old buffer is never given back, like all memory
            tfm_capacity = capacity;
        }
        size_t got = std::fread(tfm_buffer + size, 1, tfm_capacity - size, file);
        size += got;
        if (got == 0) break;
    }
    return size;
}

}  // namespace

int32_t scale_fix_word(int32_t fix_word, int32_t scaled_size) {
    uint32_t f = static_cast<uint32_t>(fix_word), s = static_cast<uint32_t>(scaled_size);
    bool negative = false;
    if (fix_word < 0) {
        f = 0u - f;
        negative = true;
    }
    if (scaled_size < 0) {
        s = 0u - s;
        negative = !negative;
    }
    uint32_t r = scale_magnitudes(f, s);
    return static_cast<int32_t>(negative ? 0u - r : r);
}

TfmMetrics parse_tfm(const uint8_t* data, size_t size, const char* file_name) {
    // lf lh bc ec nw nh nd ni nl nk ne np, 16 bits each
    if (size < 24) bad_tfm(file_name, "shorter than its 24-byte length header");
    auto u16 = [data](int i) { return static_cast<int>(data[2 * i]) << 8 | data[2 * i + 1]; };
    TfmMetrics m;
    m.file_name = file_name;
    m.data = data;
    m.size = size;
    m.lh = u16(1);
    m.bc = u16(2);
    m.ec = u16(3);
    m.nw = u16(4);
    m.nh = u16(5);
    m.nd = u16(6);
    m.ni = u16(7);
    m.nl = u16(8);
    m.nk = u16(9);
    m.ne = u16(10);
    m.np = u16(11);
    char reason[120];
    if (m.lh < 2) {
        std::snprintf(reason, sizeof reason, "header of %d words has no checksum and design size", m.lh);
        bad_tfm(file_name, reason);
    }
    if (m.bc > m.ec) {
        m.bc = 0;  // an empty range: no character, whatever bc says
        m.ec = -1;
    } else if (m.ec > 255) {
        std::snprintf(reason, sizeof reason, "character codes %d to %d go beyond 255", m.bc, m.ec);
        bad_tfm(file_name, reason);
    }
    // Counts are at most 65535 each, so these sums cannot overflow.
    size_t characters = static_cast<size_t>(m.ec - m.bc + 1);
    m.header_at = 24;
    m.char_info_at = m.header_at + 4 * static_cast<size_t>(m.lh);
    m.width_at = m.char_info_at + 4 * characters;
    m.height_at = m.width_at + 4 * static_cast<size_t>(m.nw);
    m.depth_at = m.height_at + 4 * static_cast<size_t>(m.nh);
    m.param_at = m.depth_at + 4 * static_cast<size_t>(m.nd + m.ni + m.nl + m.nk + m.ne);
    size_t needed = m.param_at + 4 * static_cast<size_t>(m.np);
    if (needed > size) {
        std::snprintf(reason, sizeof reason, "%zu bytes, but its table lengths need %zu", size, needed);
        bad_tfm(file_name, reason);
    }
    for (int code = m.bc; code <= m.ec; code++) {
        const char* table = nullptr;
        int index = 0;
        if (m.width_index(code) >= m.nw) {
            table = "width";
            index = m.width_index(code);
        } else if (m.height_index(code) >= m.nh && m.height_index(code) != 0) {
            table = "height";
            index = m.height_index(code);
        } else if (m.depth_index(code) >= m.nd && m.depth_index(code) != 0) {
            table = "depth";
            index = m.depth_index(code);
        }
        if (table != nullptr) {
            std::snprintf(reason, sizeof reason, "%s index %d of character %d is beyond its table", table,
                          index, code);
            bad_tfm(file_name, reason);
        }
    }
    return m;
}

const TfmMetrics& read_tfm(std::FILE* file, bool standin) {
    size_t size = read_whole_file(file);
    close_file(file);
    current_tfm = parse_tfm(tfm_buffer, size, tfm_file_name);
    current_is_standin = standin;
    return current_tfm;
}

const TfmMetrics* find_tfm(const FontDescriptor* font) {
    std::snprintf(tfm_file_name, sizeof tfm_file_name, "%s.tfm", font->name);
    std::FILE* file = search(paths.tfm, tfm_file_name, "rb");
    return file != nullptr ? &read_tfm(file, false) : nullptr;
}

const TfmMetrics& standin_tfm() {
    std::strcpy(tfm_file_name, "cmr10.tfm");
    std::FILE* file = search(paths.tfm, tfm_file_name, "rb");
    if (file == nullptr) report_error("! I can't find cmr10.tfm; please reinstall me with proper paths");
    return read_tfm(file, true);
}

bool tfm_is_standin() { return current_is_standin; }

const TfmMetrics& open_tfm(const FontDescriptor* font) {
    if (const TfmMetrics* own = find_tfm(font)) return *own;
    bool told = false;
    for (const FontDescriptor* f : standin_told) told = told || f == font;
    if (!told) {
        report_error(format_error("Can't open font metric file %s%s", font->area, tfm_file_name));
        report_error("I will use cmr10.tfm instead, so expect bad output.");
        tell_standin(font);
        note_standin_metrics(font);
    }
    return standin_tfm();
}

void tell_standin(const FontDescriptor* font) { standin_told.push_back(font); }

int load_tfm(FontDescriptor* font) {
    const TfmMetrics& tfm = open_tfm(font);
    return apply_tfm(font, tfm, tfm_is_standin());
}

int load_tfm_metrics(FontDescriptor* font, const TfmMetrics& tfm, bool standin) {
    return apply_tfm(font, tfm, standin);
}

std::string coding_scheme_of(const uint8_t* data, size_t size) {
    // lf lh ..., then header word 0 (checksum), 1 (design size), and from
    // word 2 on the scheme: a length byte and at most 39 characters.
    if (size < 24 + 9) return "";
    size_t lh = static_cast<size_t>(data[2]) << 8 | data[3];
    if (lh < 3) return "";
    size_t room = 4 * (lh - 2) - 1;
    size_t length = data[24 + 8];
    if (length > 39) length = 39;
    if (length > room) length = room;
    if (24 + 9 + length > size) length = size - (24 + 9);
    std::string scheme;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = data[24 + 9 + i];
        scheme += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return scheme;
}

std::string tfm_coding_scheme(const char* font_name) {
    char name[300];
    std::snprintf(name, sizeof name, "%s.tfm", font_name);
    std::FILE* file = search(paths.tfm, name, "rb");
    if (file == nullptr) return "";
    uint8_t head[24 + 48];
    size_t got = std::fread(head, 1, sizeof head, file);
    close_file(file);
    return coding_scheme_of(head, got);
}

int load_tfm_from_memory(FontDescriptor* font, const uint8_t* data, size_t size, const char* file_name) {
    return apply_tfm(font, parse_tfm(data, size, file_name), false);
}

void reset_tfm_state() {
    standin_told.clear();
    current_is_standin = false;
}

}  // namespace quorv
