// Layer config (src/LAYERS): where files are found, the search paths and the
// search along them; it may use base and platform.
//
// Search paths: the path settings with their defaults, and their expansion
// into lists of directories.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quorv {

// The two roots of the built-in default paths. The vrenk root is the one
// fixed when the program was built (QUORV_VRENK_ROOT), or else share/vrenk
// beside the program's own bin directory, so that an installed tree can be
// moved anywhere. The texfonts root (QUORV_TEXFONTS_ROOT) defaults to
// texfonts under the vrenk root.
const char* vrenk_root();
const char* texfonts_root();
// `pattern` with "@V" replaced by the vrenk root and "@T" by the texfonts
// root; the text lives as long as the process.
const char* rooted_path(const char* pattern);

// One element of a search path: a directory, ending in a separator, alone
// (depth 0) or with its subdirectories, one level or all (file_database.hpp),
// which are looked up when the element is first searched.
struct PathElement {
    const char* dir = nullptr;
    int depth = 0;
    PathElement(const char* directory, int subtree_depth = 0) : dir(directory), depth(subtree_depth) {}
    operator const char*() const { return dir; }
};

// The elements of one kind of file, in search order. An empty SearchPath is
// valid and finds nothing.
struct SearchPath {
    std::vector<PathElement> dirs;
};
// Every directory a search along `path` looks in, in order: each subtree
// listed as a walk lists it.
std::vector<std::string> listed_directories(const SearchPath& path);
// A directory name with each component "*" replaced by the last, in name
// order, of the directories there under which the rest of the name exists
// (the newest of yearly trees such as /usr/local/texlive/2025); empty when
// there is none. Names without "*" come back unchanged.
std::string newest_directory(const std::string& name);

// The path strings (';'-separated; ':' is read as ';'). Defaults hang from the roots fixed when
// the program is built.
struct PathSettings {
    const char* tfmpath = rooted_path("@V/tfm!");
    const char* pkpath = rooted_path("@T/pixel.lj/%ddpi/%f.%p");  // patterns, never expanded into directories
    const char* vfpath = rooted_path("@T/vf!");
    const char* figpath = rooted_path("@V/data/quorv;@V/texinput!");
    const char* headerpath = rooted_path("@V/data/quorv");
    const char* pictpath = ".";
    const char* configpath = rooted_path("@V/data/quorv");
    const char* flipath = rooted_path("@T");
    const char* fli_names = "px_core;px_rest";
    SearchPath tfm, vf, fig, header, pict, config, fli;
};
extern PathSettings paths;

// Flag of vd_path_setup: elements ending in "!" or "!!" list subdirectories.
constexpr int subdirectory_markers = 4;

// `value` with $(NAME) references replaced and every empty element standing
// for `previous`; `previous` itself when `value` is null. Elements are
// separated by ';' or ':' (the result uses ';'), and a trailing "//" becomes
// "!!". The result is in the string pool.
const char* expand_path(const char* value, const char* previous);
// expand_path of an environment variable's value.
const char* env_path(const char* variable, const char* previous);
// Fills `path` with the elements of `path_string`; the subtrees are listed
// when first searched, once.
bool vd_path_setup(SearchPath& path, const char* path_string, int flags);
// Forgets the directories "*" stood for (tests, a new run).
void reset_search_paths();
// Phase 0 before any configuration file, phase 1 after the command line.
void setup_paths(int phase);
// Prints every path and its directories to the message stream (debug bit 2),
// after the run's files and the printer memory `swmem`.
void dump_paths(const char* dvi_name, const char* output_name, int32_t swmem);

}  // namespace quorv
