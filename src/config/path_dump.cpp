// Placeholder until the search-path dump lands.
#include "config/search_paths.hpp"

namespace quorv {
void dump_paths() {}
}
