// Header files: the ordered list of prologue and header files to send.
#pragma once

namespace quorv {

// Adds a header file once; returns false when it was already listed.
bool add_header(const char* name);

}  // namespace quorv
