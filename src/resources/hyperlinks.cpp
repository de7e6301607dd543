// Placeholder until hyperlinks land.
#include "resources/hyperlinks.hpp"

namespace quorv {
void open_hyperlink_file(const char*, bool) {}
void merge_hyperlink_files() {}
void html_special(char*) {}
void hyperlink_before_special() {}
void hyperlink_event(LinkEvent) {}
}  // namespace quorv
