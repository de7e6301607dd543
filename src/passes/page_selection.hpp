// Page selection: ranges of -pp and the filter every pass applies.
#pragma once
#include <cstdint>

namespace quorv {

// Parses a -pp argument into settings.page_list; 0 on success, -1 on error.
int parse_page_ranges(const char* text);
// 1 when some range of settings.page_list holds n, else 0.
int page_in_ranges(int32_t n);
// The filter applied to the page whose count0 was just read: parity (-A, -B)
// and the page list (-pp). Always tests count0, also with absolute numbers.
bool page_selected();

// The number a page is selected by: its physical number under '=', else count0.
int32_t page_number();
// The last-page rule (-l) applied after a page has been handled with the
// given occurrence counter; true when this page ends the document.
bool last_page_reached(int& last_matches);

}  // namespace quorv
