// Placeholder until hyperlinks land.
#include "resources/hyperlinks.hpp"

namespace quorv {
void open_hyperlink_file(const char*, bool) {}
void merge_hyperlink_files() {}
}  // namespace quorv
