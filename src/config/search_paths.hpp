// Search paths: the path settings with their defaults, and their expansion
// into lists of directories.
#pragma once
#include <vector>

#ifndef QUORV_VRENK_ROOT
#define QUORV_VRENK_ROOT "/usr/local/share/vrenk"
#endif
#ifndef QUORV_TEXFONTS_ROOT
#define QUORV_TEXFONTS_ROOT QUORV_VRENK_ROOT "/texfonts"
#endif

namespace quorv {

// The directories of one kind of file, each ending in a separator, in search
// order. An empty SearchPath is valid and finds nothing.
struct SearchPath {
    std::vector<const char*> dirs;
};

// The path strings (';'-separated). Defaults hang from the roots fixed when
// the program is built.
struct PathSettings {
    const char* tfmpath = QUORV_VRENK_ROOT "/tfm!";
    const char* pkpath = QUORV_TEXFONTS_ROOT "/pixel.lj/%ddpi/%f.%p";  // patterns, never expanded into directories
    const char* vfpath = QUORV_TEXFONTS_ROOT "/vf!";
    const char* figpath = QUORV_VRENK_ROOT "/data/quorv;" QUORV_VRENK_ROOT "/texinput!";
    const char* headerpath = QUORV_VRENK_ROOT "/data/quorv";
    const char* pictpath = ".";
    const char* configpath = QUORV_VRENK_ROOT "/data/quorv";
    const char* flipath = QUORV_TEXFONTS_ROOT;
    const char* fli_names = "px_core;px_rest";
    SearchPath tfm, vf, fig, header, pict, config, fli;
};
extern PathSettings paths;

// Flag of vd_path_setup: elements ending in "!" or "!!" list subdirectories.
constexpr int subdirectory_markers = 4;

// `value` with $(NAME) references replaced and every empty element standing
// for `previous`; `previous` itself when `value` is null. The result is in the
// string pool.
const char* expand_path(const char* value, const char* previous);
// expand_path of an environment variable's value.
const char* env_path(const char* variable, const char* previous);
// Fills `path` with the directories of `path_string`, listing subtrees once.
bool vd_path_setup(SearchPath& path, const char* path_string, int flags);
// Phase 0 before any configuration file, phase 1 after the command line.
void setup_paths(int phase);
// Prints every path and its directories to the message stream (debug bit 2).
void dump_paths(const char* dvi_name, const char* output_name);

}  // namespace quorv
