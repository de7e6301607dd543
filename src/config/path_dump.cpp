// The path dump of debug bit 2: every path string and the directories it
// was expanded into.
#include <cstdio>

#include "config/search_paths.hpp"
#include "base/messages.hpp"

namespace quorv {

namespace {
void dump_dirs(const SearchPath& path) {
    for (const std::string& dir : listed_directories(path)) std::fprintf(diag, "   %s\n", dir.c_str());
}
const char* shown(const char* s) { return s ? s : ""; }
}  // namespace

void dump_paths(const char* dvi_name, const char* output_name, int32_t swmem) {
    std::fprintf(diag, "input file %s output file %s swmem %d\n", shown(dvi_name), shown(output_name),
                 static_cast<int>(swmem));
    std::fprintf(diag, "\npk path %s\n", shown(paths.pkpath));
    const struct {
        const char* heading;
        const char* path_string;
        const SearchPath& path;
    } listed[] = {
        {"\ntfm path %s\n- directories:\n", paths.tfmpath, paths.tfm},
        {"\nfig path %s\n- directories:\n", paths.figpath, paths.fig},
        {"\nvf path %s\n- directories:\n", paths.vfpath, paths.vf},
        {"\nconfig path %s\n- directories:\n", paths.configpath, paths.config},
        {"\nheader path %s\n- directories:\n", paths.headerpath, paths.header},
    };
    for (const auto& entry : listed) {
        std::fprintf(diag, entry.heading, shown(entry.path_string));
        dump_dirs(entry.path);
    }
    std::fprintf(diag, "\nfli path %s\nfli names %s\n", shown(paths.flipath), shown(paths.fli_names));
    std::fputs("- directories:\n", diag);
    dump_dirs(paths.fli);
}

}  // namespace quorv
