#include "config/search_paths.hpp"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/file_database.hpp"
#include "platform/platform.hpp"

namespace quorv {

namespace {

std::string parent_directory(const std::string& dir) {
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0) return "";
    return dir.substr(0, slash);
}

}  // namespace

const char* vrenk_root() {
#ifdef QUORV_VRENK_ROOT
    return QUORV_VRENK_ROOT;
#else
    // The program lives in <prefix>/bin, its data in <prefix>/share/vrenk.
    static const std::string root = [] {
        std::string dir = platform::executable_directory();
        if (dir.empty()) return std::string("/usr/local/share/vrenk");
        return parent_directory(dir) + "/share/vrenk";
    }();
    return root.c_str();
#endif
}

const char* texfonts_root() {
#ifdef QUORV_TEXFONTS_ROOT
    return QUORV_TEXFONTS_ROOT;
#else
    static const std::string root = std::string(vrenk_root()) + "/texfonts";
    return root.c_str();
#endif
}

const char* rooted_path(const char* pattern) {
    // Every default path is made once; the map's strings never move.
    static std::map<std::string, std::string> made;
    auto found = made.find(pattern);
    if (found != made.end()) return found->second.c_str();
    std::string path;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '@' && p[1] == 'V') {
            path += vrenk_root();
            ++p;
        } else if (p[0] == '@' && p[1] == 'T') {
            path += texfonts_root();
            ++p;
        } else {
            path += *p;
        }
    }
    return made.emplace(pattern, path).first->second.c_str();
}

PathSettings paths;

const char* expand_path(const char* value, const char* previous) {
    if (value == nullptr) return previous;
    if (previous == nullptr) previous = "";
    std::string result;
    // True while nothing has been copied into the current element, so that an
    // empty element can be replaced by the previous path.
    bool element_empty = true;
    size_t element_start = 0;
    // Paths are written as on Unix too: ':' separates elements like ';', and
    // a trailing "//" asks for every directory below, like "!!".
    auto end_element = [&] {
        if (element_empty) {
            result += previous;
        } else if (result.size() >= element_start + 2 && result.compare(result.size() - 2, 2, "//") == 0) {
            result.replace(result.size() - 2, 2, "!!");
        }
    };
    for (const char* p = value; *p;) {
        if (p[0] == '$' && p[1] == '(') {
            const char* close = std::strchr(p + 2, ')');
            if (close == nullptr) break;  // a reference without its ')' ends the value
            std::string name(p + 2, close);
            if (const char* v = platform::environment(name.c_str())) result += v;
            element_empty = false;
            p = close + 1;
            continue;
        }
        if (*p == ';' || *p == ':') {
            end_element();
            result += ';';
            element_empty = true;
            element_start = result.size();
        } else {
            result += *p;
            element_empty = false;
        }
        ++p;
    }
    end_element();
    return pool_string(result.c_str());
}

const char* env_path(const char* variable, const char* previous) {
    return expand_path(platform::environment(variable), previous);
}

namespace {

bool ends_with_separator(const std::string& dir) {
    if (dir.empty()) return false;
    char c = dir.back();
    return c == '/' || c == '\\' || c == ':';
}

std::map<std::string, std::string> newest_made;

}  // namespace

std::string newest_directory(const std::string& name) {
    std::size_t star = name.find("/*");
    if (star == std::string::npos || (star + 2 < name.size() && name[star + 2] != '/')) return name;
    auto found = newest_made.find(name);
    if (found != newest_made.end()) return found->second;
    std::string parent = name.substr(0, star + 1), rest = name.substr(star + 2);  // rest "" or "/..."
    // Only the fixed directories after the "*" are checked, up to a pattern
    // or subtree mark.
    std::size_t special = rest.find_first_of("%!*"), subtree = rest.find("//");
    std::string fixed = rest;
    if (subtree != std::string::npos && subtree < special) {
        fixed.resize(subtree);
    } else if (special != std::string::npos) {
        fixed.resize(special);
        std::size_t slash = fixed.rfind('/');
        fixed.resize(slash == std::string::npos ? 0 : slash + 1);
    }
    std::string result;
    std::vector<platform::DirectoryEntry> entries = platform::list_directory(parent.c_str());
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        if (!e->is_directory) continue;
        if (!platform::is_directory((parent + e->name + fixed).c_str())) continue;
        result = newest_directory(parent + e->name + rest);
        if (!result.empty()) break;
    }
    return newest_made[name] = result;
}

bool vd_path_setup(SearchPath& path, const char* path_string, int flags) {
    path.dirs.clear();
    if (path_string == nullptr) return true;
    const char* p = path_string;
    while (true) {
        const char* end = std::strchr(p, ';');
        if (end == nullptr) end = p + std::strlen(p);
        const char* b = p;
        const char* e = end;
        while (b < e && (*b == ' ' || *b == '\t')) ++b;
        while (e > b && (e[-1] == ' ' || e[-1] == '\t')) --e;
        if (b < e) {
            std::string dir(b, e);
            int depth = 0;
            if (flags & subdirectory_markers) {
                if (dir.size() >= 2 && dir.compare(dir.size() - 2, 2, "!!") == 0) {
                    dir.resize(dir.size() - 2);
                    depth = whole_subtree;
                } else if (!dir.empty() && dir.back() == '!') {
                    dir.pop_back();
                    depth = one_level;
                }
            }
            std::string resolved = newest_directory(dir);
            // A "*" that matches no directory leaves nothing to search.
            if (!resolved.empty() || dir.empty()) {
                dir = resolved;
                if (!ends_with_separator(dir)) dir += '/';
                path.dirs.emplace_back(pool_string(dir.c_str()), depth);
                if (depth == whole_subtree) declare_subtree(dir);
            }
        }
        if (*end == 0) break;
        p = end + 1;
    }
    return true;
}

std::vector<std::string> listed_directories(const SearchPath& path) {
    std::vector<std::string> listed;
    for (const PathElement& e : path.dirs) {
        if (e.depth == 0) {
            listed.emplace_back(e.dir);
            continue;
        }
        for (std::string& dir : subtree_directories(e.dir, e.depth)) listed.push_back(std::move(dir));
    }
    return listed;
}

void reset_search_paths() { newest_made.clear(); }

namespace {

bool is_set(const char* variable) { return platform::environment(variable) != nullptr; }

// One path of the second phase: take the environment's value, then list the
// directories; a path that cannot be listed ends the run.
void setup_one(const char*& setting, SearchPath& path, const char* variable, const char* debug_variable,
               const char* debug_message, const char* failure_message) {
    setting = env_path(variable, setting);
    if (debugging(D_PATHS) && is_set(debug_variable)) debug_print("%s", debug_message);
    if (!vd_path_setup(path, setting, subdirectory_markers)) {
        report_error(failure_message);
        end_run(1);
    }
}

}  // namespace

void setup_paths(int phase) {
    if (phase == 0) {
        if (debugging(D_PATHS) && is_set("TEXCONFIG")) debug_print("\n!! configpath replaced by TEXCONFIG.\n");
        if (is_set("TEXCONFIG"))
            paths.configpath = env_path("TEXCONFIG", paths.configpath);
        else if (!is_set("VRENKDIR"))
            paths.configpath = expand_path(rooted_path("@V/data/quorv"), paths.configpath);
        else
            paths.configpath = expand_path("$(VRENKDIR)/data/quorv", paths.configpath);
        if (!vd_path_setup(paths.config, paths.configpath, subdirectory_markers)) {
            report_error("** vd_path_setup for configpath failed. Abort.");
            end_run(1);
        }
        return;
    }
    // The command line is known now: under -R nothing is written, not even
    // the cache of a file-name database.
    allow_index_cache(!settings.secure);
    // The TFM message names FONTPATH, as it always has.
    setup_one(paths.tfmpath, paths.tfm, "TEXFONTS", "FONTPATH", "\n!! tfmpath replaced by FONTPATH.\n",
              "** vd_path_setup for tfmpath failed. Abort.");
    setup_one(paths.vfpath, paths.vf, "VFFONTS", "VFFONTS", "\n!! vfpath replaced by VFFONTS.\n",
              "** vd_path_setup for vfpath failed. Abort.");
    setup_one(paths.pictpath, paths.pict, "TEXPICTS", "TEXPICTS", "\n!! pictpath replaced by TEXPICTS.\n",
              "** vd_path_setup for pictpath failed. Abort.");
    setup_one(paths.figpath, paths.fig, "TEXINPUTS", "TEXINPUTS", "\n!! figpath replaced by TEXINPUTS.\n",
              "** vd_path_setup for figpath failed. Abort.");
    setup_one(paths.headerpath, paths.header, "QUORVHEADERS", "QUORVHEADERS",
              "\n!! headerpath replaced by QUORVHEADERS.\n", "** vd_path_setup for headerpath failed. Abort.");
    static const struct {
        const char* variable;
        const char* message;
    } pk_sources[] = {
        {"TEXPKS", "\n!! pkpath replaced by TEXPKS.\n"},
        {"TEXPACKED", "\n!! pkpath replaced by TEXPACKED.\n"},
        {"PKFONTS", "\n!pkpath replaced by PKFONTS.\n"},
    };
    for (const auto& source : pk_sources) {
        if (!is_set(source.variable)) continue;
        paths.pkpath = env_path(source.variable, paths.pkpath);
        if (debugging(D_PATHS)) debug_print("%s", source.message);
        break;
    }
}

}  // namespace quorv
