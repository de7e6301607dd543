// Placeholder until font definitions land.
#include "fonts/font_definitions.hpp"

#include "dvi/dvi_input.hpp"
#include "dvi/dvi_opcodes.hpp"

namespace quorv {
void read_font_def(int count) { skip_font_def(count); }
int skip_nonpage_commands() {
    for (;;) {
        int op = read_u8();
        if (op == dvi_nop) continue;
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
FontDescriptor* find_font(const char*, const char*, int32_t, const char*) { return nullptr; }
FontDescriptor* new_font(uint32_t, int32_t, int32_t, const char*, const char*) { return nullptr; }
uint16_t standard_dpi(uint16_t dpi) { return dpi; }
void settle_font_kind(FontDescriptor* font) { font->kind = FK_BITMAP; }
void defer_font_kind(FontDescriptor* font) {
    for (auto& ch : font->chars) ch.flags = 0;
    font->kind = FK_DEFERRED;
}
}  // namespace quorv
