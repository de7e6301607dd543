#include "config/file_search.hpp"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/file_database.hpp"
#include "platform/platform.hpp"

namespace quorv {

namespace {

constexpr std::size_t result_size = 2000;
char found_name[result_size];
int open_kind = 0;
const char* home_directory = nullptr;
// Fonts the generator made this run, with the names it printed for them.
std::map<std::string, std::string> generated_fonts;  // "name dpi" -> file

enum class Compression { none, compress, gzip };

Compression compression_of(const char* name) {
    std::size_t n = std::strlen(name);
    // Leaves at least three characters, so that the index n - 3 below is valid.
    if (n <= 2) return Compression::none;
    if (name[n - 2] == '.' && (name[n - 1] == 'Z' || name[n - 1] == 'z')) return Compression::compress;
    if (name[n - 3] == '.' && (name[n - 2] == 'g' || name[n - 2] == 'G') &&
        (name[n - 1] == 'z' || name[n - 1] == 'Z'))
        return Compression::gzip;
    return Compression::none;
}

bool climbs_or_is_absolute(const char* name) {
    if (platform::is_absolute(name)) return true;
    for (const char* p = name; *p;) {
        const char* end = p;
        while (*end && *end != '/') ++end;
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
        p = *end ? end + 1 : end;
    }
    return false;
}

bool has_directory_part(const char* name) { return std::strchr(name, '/') != nullptr; }

// A font, header or figure that is a named pipe or a device is refused with
// a message: reading it would wait for ever or never end.
void refuse_pipe_or_device(const char* name) {
    report_error(format_error("%s is a named pipe or a device, not a file; it is not read", name));
}

bool store_if_readable(char* result, std::size_t size, const std::string& candidate) {
    if (candidate.size() >= size) return false;
    bool pipe_or_device = false;
    if (!platform::readable_file(candidate.c_str(), &pipe_or_device)) {
        if (pipe_or_device) refuse_pipe_or_device(candidate.c_str());
        return false;
    }
    std::memcpy(result, candidate.c_str(), candidate.size() + 1);
    return true;
}

// The short forms of a long name for file systems limited to 8.3 names:
// (a) long stems keep their first 5 and last 3 characters, (b) their first 8.
// Empty when the name has a component with two dots or a stray ':'.
std::vector<std::string> short_variants(const std::string& name) {
    if (name.find(':') != std::string::npos) return {};
    std::string a, b;
    std::size_t i = 0;
    while (i <= name.size()) {
        std::size_t end = i;
        while (end < name.size() && !platform::is_separator(name[end])) ++end;
        std::string component = name.substr(i, end - i);
        std::size_t dot = component.find('.');
        if (dot != std::string::npos && component.find('.', dot + 1) != std::string::npos) return {};
        std::string stem = component.substr(0, dot);
        std::string ext = dot == std::string::npos ? "" : component.substr(dot);  // with its '.'
        if (ext.size() > 4) ext.resize(4);
        if (stem.size() > 8) {
            a += stem.substr(0, 5) + stem.substr(stem.size() - 3) + ext;
            b += stem.substr(0, 8) + ext;
        } else {
            a += stem + ext;
            b += stem + ext;
        }
        if (end < name.size()) {
            a += name[end];
            b += name[end];
        }
        i = end + 1;
    }
    std::vector<std::string> variants;
    if (a != name) variants.push_back(a);
    if (b != name && b != a) variants.push_back(b);
    return variants;
}

bool try_candidate(char* result, std::size_t size, const std::string& candidate) {
    // A longer name counts as not found, without a message.
    if (candidate.size() > 259) return false;
    if (store_if_readable(result, size, candidate)) return true;
    for (const std::string& variant : short_variants(candidate))
        if (store_if_readable(result, size, variant)) return true;
    return false;
}

// Looked up at the first '~' and kept for the run: HOME, then TEXCONFIG, then the current
// directory.
const char* home() {
    if (home_directory == nullptr) {
        home_directory = platform::environment("HOME");
        if (home_directory == nullptr) home_directory = platform::environment("TEXCONFIG");
        if (home_directory == nullptr) home_directory = ".";
        home_directory = pool_string(home_directory);
    }
    return home_directory;
}

// Null for other resolutions, which pksearch() turns into a fatal error when a pattern needs the
// mode.
const char* mode_for_resolution(int dpi) {
    switch (dpi) {
        case 300: return "imagen";
        case 400: return "nexthi";
        case 635: return "linolo";
        case 1270: return "linohi";
        case 2540: return "linosuper";
        default: return nullptr;
    }
}

// A PK path element that makes a name longer than any file name is
// skipped, as the other paths skip theirs; it is reported once per run.
bool long_element_reported = false;
void skip_long_element(const std::string& name) {
    if (long_element_reported) return;
    long_element_reported = true;
    report_error(format_error("PK path element longer than %d characters skipped: %.40s...",
                              static_cast<int>(result_size) - 1, name.c_str()));
}

void remember(const char* name) {
    std::size_t n = std::strlen(name);
    // Cuts a name that does not fit. This concerns names given with a full path; the candidates
    // pksearch() builds are checked for length before they get here.
    if (n >= result_size) n = result_size - 1;
    std::memcpy(found_name, name, n);
    found_name[n] = 0;
}

std::FILE* open_one_traced(const char* name, const char* mode) {
    if (debugging(D_FILES)) debug_print("<%s(%s)> ", name, mode);
    std::FILE* f = platform::open_file(name, mode);
    if (debugging(D_FILES)) debug_print("%s", f ? "succeeded\n" : "failed\n");
    if (f == nullptr && mode[0] == 'r' && platform::open_refused_pipe_or_device()) refuse_pipe_or_device(name);
    return f;
}

}  // namespace

bool find_in_path(char* result, std::size_t size, const SearchPath& path, const char* name, int flags) {
    if (has_directory_part(name)) return try_candidate(result, size, name);
    if ((flags & 1) && try_candidate(result, size, name)) return true;
    for (const PathElement& element : path.dirs) {
        if (element.depth == 0) {
            if (try_candidate(result, size, std::string(element.dir) + name)) return true;
            continue;
        }
        // A subtree is looked up in memory; only the directories that list
        // the name are tried on disk.
        for (const std::string& dir : subtree_lookup(element.dir, element.depth, name))
            if (try_candidate(result, size, dir + name)) return true;
    }
    return false;
}

std::FILE* search(const SearchPath& path, const char* name, const char* mode) {
    Compression compression = Compression::none;
    if (platform::runs_under_os2() && (&path == &paths.fig || &path == &paths.pict || &path == &paths.header))
        compression = compression_of(name);
    open_kind = opened_file;
    // No decompressor runs in secure mode, whoever named the file.
    if (compression != Compression::none && settings.secure) {
        report_error(format_error("%.150s: compressed file not read in secure mode", name));
        return nullptr;
    }
    if (debugging(D_PATHS)) debug_print("\nvrenk_dir_search: Trying to locate %s\n", name);
    if (!find_in_path(found_name, result_size, path, name, 1)) return nullptr;
    if (debugging(D_PATHS)) debug_print("        -> found: %s\n", found_name);
    std::FILE* f = open_traced(found_name, mode);
    if (f == nullptr || compression == Compression::none) return f;
    std::fclose(f);
    // The decompressor gets the name as one argument, with no shell between,
    // so no character of it can change what runs; "--" keeps a name that
    // begins with '-' from being read as an option. gzip reads the compress
    // format as well.
    std::FILE* pipe = platform::open_input_pipe({"gzip", "-dc", "--", found_name});
    if (pipe != nullptr) open_kind = opened_pipe;
    return pipe;
}

namespace {

std::FILE* open_pk_candidate(const std::string& candidate, const char* mode) {
    if (candidate.size() >= result_size) {
        skip_long_element(candidate);
        return nullptr;
    }
    if (debugging(D_PATHS)) debug_print("pksearch: Trying to open %s\n", candidate.c_str());
    std::FILE* f = open_traced(candidate.c_str(), mode);
    if (f) remember(candidate.c_str());
    return f;
}

// A candidate with a subtree in it: "ROOT//rest/name" (the rest a pattern
// filled in, or a file name after "ROOT!!"), looked up in the subtree's
// names and tried in the directories that list it.
std::FILE* open_in_subtree(const std::string& root, int depth, const std::string& rest, const char* mode) {
    std::size_t slash = rest.rfind('/');
    std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
    std::string tail = slash == std::string::npos ? "" : rest.substr(0, slash + 1);
    if (name.empty()) return nullptr;
    for (const std::string& dir : subtree_lookup(root, depth, name.c_str(), tail))
        if (std::FILE* f = open_pk_candidate(dir + name, mode)) return f;
    return nullptr;
}

std::string generated_key(const char* font_name, int dpi) { return std::string(font_name) + " " + std::to_string(dpi); }

}  // namespace

std::FILE* pksearch(const char* patterns, const char* file_name, const char* mode, const char* font_name,
                    int dpi) {
    if (platform::is_absolute(file_name)) {
        std::FILE* f = open_traced(file_name, mode);
        if (f) remember(file_name);
        return f;
    }
    // A font made this run is where the generator said it put it, whether or
    // not the path or a database leads there yet.
    auto made = generated_fonts.find(generated_key(font_name, dpi));
    if (made != generated_fonts.end())
        if (std::FILE* f = open_pk_candidate(made->second, mode)) return f;
    if (patterns == nullptr) return nullptr;
    const char* p = patterns;
    while (true) {
        const char* element_end = std::strchr(p, ';');
        if (element_end == nullptr) element_end = p + std::strlen(p);
        std::string element(p, element_end);
        p = element_end;
        std::string candidate;
        bool pattern = false;
        std::size_t at = 0;
        if (!element.empty() && element[0] == '~') {
            std::size_t user = 1;
            at = user;
            while (at < element.size() && !platform::is_separator(element[at])) ++at;
            if (at != user) report_error("! ~username in path???");
            candidate = home();
        }
        std::string rest = newest_directory(element.substr(at));
        // A home ending in '/' must not make "//", which marks a subtree.
        if (!candidate.empty() && candidate.back() == '/' && !rest.empty() && rest[0] == '/') candidate.pop_back();
        bool usable = !rest.empty() || element.size() == at;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] != '%') {
                candidate += rest[i];
                continue;
            }
            pattern = true;
            char c = ++i < rest.size() ? rest[i] : 0;
            switch (c) {
                case '%': candidate += '%'; break;
                case 'b': candidate += std::to_string(settings.hres); break;
                case 'd': candidate += std::to_string(dpi); break;
                case 'f': candidate += font_name; break;
                case 'p': candidate += "pk"; break;
                case 'm':
                    if (settings.mf_mode == nullptr) {
                        settings.mf_mode = mode_for_resolution(settings.hres);
                        if (settings.mf_mode == nullptr) report_error("! MF mode not set, but used in pk path");
                    }
                    candidate += settings.mf_mode;
                    break;
                default:
                    const char shown[2] = {c, 0};
                    report_error(format_error("Format character: %s", shown));
                    report_error("! bad format character in pk path");
            }
        }
        if (candidate.empty()) candidate.push_back('.');
        std::FILE* f = nullptr;
        if (!usable) {
            // a "*" that matches no directory: nothing to look in
        } else if (!pattern && file_name[0] && candidate.back() == '!') {
            // A plain directory marked with "!" or "!!" (or "//") is searched
            // through its subdirectories as well, like the other paths.
            int depth = one_level;
            candidate.pop_back();
            if (!candidate.empty() && candidate.back() == '!') {
                candidate.pop_back();
                depth = whole_subtree;
            }
            f = open_in_subtree(candidate, depth, file_name, mode);
        } else {
            if (!pattern && file_name[0]) {
                if (!platform::is_separator(candidate.back())) candidate += '/';
                candidate += file_name;
            }
            // "ROOT//dpi%d/%f.%p": the rest of the pattern anywhere below ROOT.
            std::size_t subtree = candidate.find("//", 1);
            if (subtree != std::string::npos)
                f = open_in_subtree(candidate.substr(0, subtree + 1), whole_subtree, candidate.substr(subtree + 2),
                                    mode);
            else
                f = open_pk_candidate(candidate, mode);
        }
        if (f) return f;
        if (*p == 0) break;
        ++p;
    }
    return nullptr;
}

std::FILE* open_traced(const char* name, const char* mode) {
    if (std::FILE* f = open_one_traced(name, mode)) return f;
    // A file written is named as asked: writing to another name than the
    // one that failed would put the output where nobody looks for it.
    if (mode[0] != 'r') return nullptr;
    // An 8.3 file system keeps only the short form of a long last component.
    const char* base = platform::last_separator(name);
    base = base ? base + 1 : name;
    const char* stem = base;
    const char* dot = std::strchr(stem, '.');
    if (dot && std::strchr(dot + 1, '.')) return nullptr;
    std::size_t stem_length = dot ? static_cast<std::size_t>(dot - stem) : std::strlen(stem);
    std::size_t ext_length = dot ? std::strlen(dot + 1) : 0;
    if (stem_length <= 8 && ext_length <= 3) return nullptr;
    std::string shortened(name, stem);
    shortened.append(stem, stem_length < 8 ? stem_length : 8);
    if (dot) {
        shortened += '.';
        shortened.append(dot + 1, ext_length < 3 ? ext_length : 3);
    }
    return open_one_traced(shortened.c_str(), mode);
}

bool refused_in_secure_mode(const char* name, bool quiet) {
    if (!settings.secure) return false;
    const char* why = nullptr;
    if (compression_of(name) != Compression::none) why = "compressed file not read in secure mode";
    else if (climbs_or_is_absolute(name)) why = "absolute name or \"..\" not read in secure mode";
    if (why == nullptr) return false;
    if (!quiet) report_error(format_error("%.150s: %s", name, why));
    return true;
}

// Closes by the kind of the latest search(), so a stream from search() has to be closed before the
// next one is opened that way.
int close_file(std::FILE* stream) {
    if (stream == nullptr) return -1;
    if (open_kind == opened_pipe) return platform::close_input_pipe(stream);
    if (open_kind == opened_file) return std::fclose(stream);
    return -1;
}

// Points into the shared buffer: copy the name if it is needed beyond the next lookup. After a
// failed lookup it is still the earlier name.
const char* last_found_name() { return found_name; }
int last_open_kind() { return open_kind; }

void remember_generated_font(const char* font_name, int dpi, const char* file) {
    generated_fonts[generated_key(font_name, dpi)] = file;
}

void reset_file_search() {
    home_directory = nullptr;
    long_element_reported = false;
    generated_fonts.clear();
    reset_file_database();
    reset_search_paths();
    open_kind = 0;
    found_name[0] = 0;
}

}  // namespace quorv
