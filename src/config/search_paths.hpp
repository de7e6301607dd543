// Search paths: the path settings with their defaults, and their expansion
// into lists of directories.
#pragma once
#include <vector>

namespace quorv {

// The directories of one kind of file, each ending in a separator, in search
// order. An empty SearchPath is valid and finds nothing.
struct SearchPath {
    std::vector<const char*> dirs;
};

struct PathSettings {
    const char* tfmpath = nullptr;
    const char* pkpath = nullptr;     // patterns, never expanded into directories
    const char* vfpath = nullptr;
    const char* figpath = nullptr;
    const char* headerpath = nullptr;
    const char* pictpath = nullptr;
    const char* configpath = nullptr;
    const char* flipath = nullptr;
    const char* fli_names = nullptr;
    SearchPath tfm, vf, fig, header, pict, config, fli;
};
extern PathSettings paths;

const char* expand_path(const char* value, const char* previous);
const char* env_path(const char* variable, const char* previous);
bool vd_path_setup(SearchPath& path, const char* path_string, int flags);
// Phase 0 before any configuration file, phase 1 after the command line.
void setup_paths(int phase);
// Prints the input and output names, swmem and every search path with its
// directories (debug bit 2).
void dump_paths();

}  // namespace quorv
