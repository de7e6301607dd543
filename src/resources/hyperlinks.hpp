// Hyperlink mode: the document is written into head.tmp and body.tmp and
// merged into the output after the last page.
#pragma once

namespace quorv {

// Makes the output stream write to `name` (appending when asked).
void open_hyperlink_file(const char* name, bool append);
// Adds the target dictionary and merges the two files into the output.
void merge_hyperlink_files();

}  // namespace quorv
