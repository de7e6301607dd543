// The two temporary files that hyperlink mode writes the document into,
// head.tmp and body.tmp: files of the run's own that no directory lists.
#pragma once

namespace quorv {

// Makes the output stream write to the temporary file `name` ("head.tmp" or
// "body.tmp"), a new one or, when asked, the one written before.
void open_hyperlink_file(const char* name, bool append);
// Appends the temporary file `name` to the output stream, as it was written.
void append_hyperlink_file(const char* name);
// Lets the temporary files go; the run does this when it ends.
void remove_hyperlink_files();

}  // namespace quorv
