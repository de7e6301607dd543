// Placeholder until PK loading lands: fonts print as blanks of TFM width.
#include "fonts/pk_font.hpp"

#include "fonts/tfm.hpp"

namespace quorv {
bool find_pk(FontDescriptor*) { return false; }
void load_pk(FontDescriptor* font) {
    load_tfm(font);
    font->kind = FK_BITMAP;
}
long unpack_pk(const uint8_t*, uint8_t*, int32_t, int32_t, int) { return 0; }
}  // namespace quorv
