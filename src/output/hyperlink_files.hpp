// The two temporary files that hyperlink mode writes the document into,
// head.tmp and body.tmp, in a private directory of the run.
#pragma once

namespace quorv {

// Makes the output stream write to the temporary file `name` ("head.tmp" or
// "body.tmp", in the run's private directory), appending when asked.
void open_hyperlink_file(const char* name, bool append);
// Appends the temporary file `name` to the output stream, as it was written.
void append_hyperlink_file(const char* name);
// Removes the temporary files and their directory; the run does this when it
// ends, however it ends.
void remove_hyperlink_files();

}  // namespace quorv
