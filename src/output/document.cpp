// Placeholder until document framing lands.
#include "output/document.hpp"

namespace quorv {
bool document_is_open() { return false; }
void begin_document() {}
void end_document() {}
void write_setup() {}
}  // namespace quorv
