// Placeholder until the search-path code lands: every path is the current
// directory.
#include "config/search_paths.hpp"

namespace quorv {

PathSettings paths;

const char* expand_path(const char* value, const char* previous) { return value ? value : previous; }
const char* env_path(const char*, const char* previous) { return previous; }
bool vd_path_setup(SearchPath& path, const char*, int) {
    path.dirs = {"./"};
    return true;
}
void setup_paths(int) {}

}  // namespace quorv
