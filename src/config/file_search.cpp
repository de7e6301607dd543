// Placeholder until the file-search code lands.
#include "config/file_search.hpp"

#include <string>

#include "platform/platform.hpp"

namespace quorv {

namespace {
std::string found;
}

std::FILE* open_traced(const char* name, const char* mode) { return platform::open_file(name, mode); }

std::FILE* search(const SearchPath& path, const char* name, const char* mode) {
    for (const char* dir : path.dirs) {
        found = std::string(dir) + name;
        if (std::FILE* f = open_traced(found.c_str(), mode)) return f;
    }
    return nullptr;
}

std::FILE* pksearch(const char*, const char*, const char*, const char*, int) { return nullptr; }
int close_file(std::FILE* stream) { return std::fclose(stream); }
const char* last_found_name() { return found.c_str(); }

}  // namespace quorv
