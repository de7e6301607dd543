// Page selection: ranges of -pp and the filter every pass applies.
#pragma once

namespace quorv {

// Parses a -pp argument into settings.page_list; 0 on success, -1 on error.
int parse_page_ranges(const char* text);

}  // namespace quorv
