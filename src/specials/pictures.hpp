// Bitmap pictures (PCX, MSP, BMP) placed by the zq:graph special: found
// along the figure path, reduced to black and white, written as a one-bit
// image inside the figure frame.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quorv {

// Places the picture `name` (tried as given, then with ".pcx", ".msp" and
// ".bmp") at the current position, `width` by `height` device pixels; a size
// that is not above 0 means the picture's own pixel count.
void include_bitmap(const char* name, float width, float height);
// The picture in `data` (`size` bytes, its kind told by its first bytes),
// written as include_bitmap writes it under `name`.
void decode_picture(const uint8_t* data, size_t size, const char* name, float width, float height);

}  // namespace quorv
