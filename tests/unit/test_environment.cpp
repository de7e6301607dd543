// Tests find the prologue files of this source tree unless told otherwise.
#include <cstdlib>

namespace {
const bool headers_from_source_tree = [] {
    setenv("QUORVHEADERS", QUORV_SOURCE_DIR "/prologues", 0);
    return true;
}();
}  // namespace
