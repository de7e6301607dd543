// Figure inclusion: the keyword list of figure specials.
#pragma once

namespace quorv {

// The handler of a figure keyword list (every special that no prefix claims).
void include_figure(char* text);
// The prescan's question: when the first keyword of `text` is psfile, its
// value (pointing into `text`, which it may split); otherwise null.
const char* first_psfile_name(char* text);

}  // namespace quorv
