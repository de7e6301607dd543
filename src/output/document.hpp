// The document frame: opening the output, the DSC header, the prolog, the
// setup and the trailer.
#pragma once

namespace quorv {

bool document_is_open();
void begin_document();
void end_document();

}  // namespace quorv
