// The document frame: opening the output, the DSC header, the prolog, the
// setup and the trailer.
#pragma once

namespace quorv {

bool document_is_open();
void begin_document();
void end_document();
// The setup of a section: opens TeXDict for its pages.
void write_setup();

}  // namespace quorv
