// Placeholder until page selection lands.
#include "dvi/page_selection.hpp"

namespace quorv {
int parse_page_ranges(const char*) { return 0; }
}
