// \special texts in the three passes.
#pragma once
#include <cstdint>

namespace quorv {

// Page scanning: pre-processing of a special of `length` bytes (consumes them).
void prescan_special(int32_t length);
// Rendering: acts on a special at the current position (consumes its bytes).
void dospecial(int32_t length);

}  // namespace quorv
