// PK fonts: finding, loading and unpacking.
#pragma once
#include <cstdint>
#include <cstdio>

#include "fonts/font_records.hpp"

namespace quorv {

bool find_pk(FontDescriptor* font);
void load_pk(FontDescriptor* font);
// Unpacks a raster into `out` (zeroed, height rows of ceil(width/16) 16-bit
// words); returns the raster bytes consumed.
long unpack_pk(const uint8_t* raster, uint8_t* out, int32_t width, int32_t height, int flag);

}  // namespace quorv
