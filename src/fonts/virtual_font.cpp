// Virtual fonts: reading a VF file into a font's characters, each character
// a stored DVI packet, and the font's own list of the fonts its packets use.
#include "fonts/virtual_font.hpp"

#include <cmath>
#include <cstring>
#include <new>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "config/file_search.hpp"
#include "config/search_paths.hpp"
#include "dvi/dvi_state.hpp"
#include "fonts/font_definitions.hpp"
#include "fonts/font_file_reader.hpp"
#include "fonts/pk_font.hpp"
#include "fonts/tfm.hpp"

namespace quorv {

namespace {

// VF opcodes that are not DVI page commands.
constexpr int vf_long_char = 242;
constexpr int vf_fnt_def1 = 243;
constexpr int vf_fnt_def4 = 246;
constexpr int vf_pre = 247;
constexpr int vf_post = 248;
constexpr int vf_id = 202;

// Big enough for any font name a definition can hold (255 bytes) and ".vf".
char vf_file_name[264];

[[noreturn]] void bad_vf(const char* what) {
    report_error(format_error("! Bad VF file %s: %s", vf_file_name, what));
    end_run(1);
}

using VfReader = FontFileReader<bad_vf>;

// A fix-word design size in DVI units, truncated toward zero.
int32_t design_units(int32_t fix_word) { return clamp_to_int32(std::trunc(fix_word * dvi_state.fix_factor)); }

// Rounded half away from zero, kept within the 16 bits of a pixel width.
int16_t pixel_width_of(int32_t width) {
    double x = width * dvi_state.pixel_factor;
    double r = x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
    if (!(r == r)) r = 0;
    if (r > 32767) r = 32767;
    if (r < -32768) r = -32768;
    return static_cast<int16_t>(r);
}

char* read_pool_text(VfReader& in, int length) {
    char* text = pool_cursor;
    for (int i = 0; i < length; ++i) *pool_cursor++ = static_cast<char>(in.byte());
    *pool_cursor++ = 0;
    return text;
}

// fnt_def k[count] c[4] s[4] d[4] a[1] l[1] n[a+l], read after its opcode;
// s is a fix-word relative to the virtual font's size `vf_scaled_size`.
FontReference* read_vf_font_def(VfReader& in, int32_t vf_scaled_size, int count) {
    const int32_t number = static_cast<int32_t>(in.unsigned_be(count));
    uint32_t checksum = in.unsigned_be(4);
    int32_t scaled_size = scale_fix_word(in.signed32(), vf_scaled_size);
    int32_t design_size = design_units(in.signed32());
    int area_length = in.byte();
    int name_length = in.byte();
    if (!in.holds(area_length + name_length)) bad_vf("unexpected eof");
    reserve_definition_names(area_length, name_length);
    char* area = read_pool_text(in, area_length);
    char* name = read_pool_text(in, name_length);
    FontDescriptor* font = font_of_definition(checksum, scaled_size, design_size, name, area);
    // Made last, so that a definition cut short leaves nothing behind.
    auto* ref = new (checked_alloc(sizeof(FontReference))) FontReference{};
    ref->number = number;
    ref->font = font;
    return ref;
}

void read_vf(FontDescriptor* font, VfReader& in) {
    for (CharDescriptor& ch : font->chars) ch = CharDescriptor{};
    chars_changed(*font);
    font->local_fonts = nullptr;

    // pre i[1] k[1] x[k] cs[4] ds[4]
    if (in.byte() != vf_pre) bad_vf("expected pre");
    if (in.byte() != vf_id) bad_vf("wrong id byte");
    in.skip(in.byte());
    uint32_t checksum = in.unsigned_be(4);
    if (checksum != 0 && font->checksum != 0 && checksum != font->checksum)
        report_error(format_error("Checksum mismatch in font %s", vf_file_name));
    int64_t design = design_units(in.signed32());
    if (design > static_cast<int64_t>(font->design_size) + 2 || design < static_cast<int64_t>(font->design_size) - 2)
        report_error(format_error("Design size mismatch in font %s", vf_file_name));

    // The font definitions, kept in file order: the first is current when
    // a packet starts.
    FontReference** tail = &font->local_fonts;
    int local_count = 0;
    int op = in.byte();
    while (op >= vf_fnt_def1 && op <= vf_fnt_def4) {
        if (++local_count > limits::max_vf_local_fonts) bad_vf("too many fonts");
        FontReference* ref = read_vf_font_def(in, font->scaled_size, op - vf_fnt_def1 + 1);
        *tail = ref;
        tail = &ref->next;
        op = in.byte();
    }
    if (op > vf_fnt_def4) bad_vf("unexpected command in preamble");

    // Character packets: long_char pl[4] cc[4] tfm[4] dvi[pl], or
    // short_char0..241 (pl is the opcode) cc[1] tfm[3] dvi[pl].
    while (op <= vf_long_char) {
        int32_t length;
        uint32_t code;
        int32_t width;
        if (op == vf_long_char) {
            length = in.signed32();
            if (length < 0) bad_vf("negative length packet");
            if (length > limits::max_vf_packet_length) bad_vf("packet too long");
            code = in.unsigned_be(4);
            if (code > 255) bad_vf("character code out of range");
            width = in.signed32();
        } else {
            length = op;
            code = static_cast<uint32_t>(in.byte());
            width = static_cast<int32_t>(in.unsigned_be(3));
        }
        if (!in.holds(length)) bad_vf("unexpected eof");
        CharDescriptor& ch = font->chars[code];
        ch.tfm_width = scale_fix_word(width, font->scaled_size);
        ch.pixel_width = pixel_width_of(ch.tfm_width);
        ch.flags = CF_AVAILABLE;
        uint8_t* block = packet_block(length + 2);
        block[0] = static_cast<uint8_t>(length >> 8);
        block[1] = static_cast<uint8_t>(length);
        in.copy(block + 2, length);
        ch.packed = block;
        op = in.byte();
    }
    if (op != vf_post) bad_vf("missing postamble");
    font->kind = FK_VIRTUAL;
}

}  // namespace

void read_virtual_font(FontDescriptor* font, std::FILE* file, const char* file_name) {
    std::snprintf(vf_file_name, sizeof vf_file_name, "%s", file_name);
    VfReader in(file);
    read_vf(font, in);
}

bool load_virtual_font(FontDescriptor* font) {
    std::snprintf(vf_file_name, sizeof vf_file_name, "%s.vf", font->name);
    std::FILE* file = search(paths.vf, vf_file_name, "rb");
    if (file == nullptr) return false;
    if (debugging(D_FONTS))
        debug_print("Loading virtual font %s at %.1fpt\n", vf_file_name,
                     font->scaled_size / (1048576.0 * dvi_state.fix_factor));
    try {
        VfReader in(file);
        read_vf(font, in);
    } catch (...) {
        // A damaged file ends the run; its stream is not left open behind us.
        close_file(file);
        throw;
    }
    close_file(file);
    return true;
}

}  // namespace quorv
