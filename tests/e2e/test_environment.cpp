// Tests find the prologue files of this source tree unless told otherwise.
#include <cstdlib>

namespace {
const bool headers_from_source_tree = [] {
    setenv("QUORVHEADERS", QUORV_SOURCE_DIR "/prologues", 0);
    // The machine's paper (/etc/papersize) takes no part unless a test names one.
    unsetenv("PAPERSIZE");
    setenv("PAPERCONF", "/dev/null", 1);
    return true;
}();
}  // namespace
