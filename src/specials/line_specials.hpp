// The zq: family of line and point specials.
#pragma once

namespace quorv {

// One special of the family; `text` is the whole special, starting with "zq:".
void zq_special(char* text);
// Points are valid only on the page that defines them.
void reset_zq_points();
// Back to the start of a run: no points, the line start at (0, 0) (tests).
void reset_line_specials();

}  // namespace quorv
