#include "support/tds_tree.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <cstdlib>

#include "support/capture.hpp"

namespace quorv::test {

namespace fs = std::filesystem;

TdsTree::TdsTree(std::string root) : root_(std::move(root)) { fs::create_directories(root_); }

void TdsTree::put(const std::string& rel, const std::string& bytes) const {
    fs::create_directories(fs::path(file(rel)).parent_path());
    write_file(file(rel), bytes);
}

bool TdsTree::copy(const std::string& from, const std::string& rel) const {
    if (!fs::is_regular_file(from)) return false;
    fs::create_directories(fs::path(file(rel)).parent_path());
    fs::copy_file(from, file(rel), fs::copy_options::overwrite_existing);
    return true;
}

namespace {

// Where filler directories go, and the suffix of their files.
struct FillerPart {
    const char* pattern;  // %d: the directory's number
    const char* suffix;
};
const FillerPart filler_parts[] = {
    {"fonts/tfm/supplier%d/face%d", ".tfm"},
    {"fonts/type1/supplier%d/face%d", ".pfb"},
    {"fonts/pk/ljfour/supplier%d/face%d/dpi600", ".pk"},
    {"fonts/enc/tool%d/face%d", ".enc"},
    {"fonts/vf/supplier%d/face%d", ".vf"},
    {"tex/latex/package%d/part%d", ".sty"},
    {"doc/latex/package%d/part%d", ".pdf"},
};

std::string filler_dir(const FillerPart& part, int n) {
    char text[200];
    std::snprintf(text, sizeof text, part.pattern, n / 10, n % 10);
    return text;
}

}  // namespace

void TdsTree::add_filler(int directories, int files) const {
    const int parts = static_cast<int>(std::size(filler_parts));
    for (int d = 0; d < directories; ++d) {
        const FillerPart& part = filler_parts[d % parts];
        std::string dir = file(filler_dir(part, d / parts));
        fs::create_directories(dir);
        for (int f = 0; f < files; ++f) write_file(dir + "/filler" + std::to_string(d) + "x" + std::to_string(f) + part.suffix, "");
    }
}

bool TdsTree::write_database() const {
    std::string command = "cd " + shell_quoted(root_) +
                          " && { echo '% ls-R -- file-name database of this tree; do not change this line.';"
                          " LC_ALL=C ls -LAR ./; } > ls-R.new && mv ls-R.new ls-R";
    return std::system(command.c_str()) == 0;
}

namespace {

// The first file called `name` below `dir`, in sorted order; empty when none.
std::string first_below(const std::string& dir, const std::string& name) {
    std::error_code ec;
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename() == name) found.push_back(it->path().string());
    std::sort(found.begin(), found.end());
    return found.empty() ? "" : found.front();
}

}  // namespace

bool lay_out_example_fonts(const TdsTree& tree) {
    const std::string examples = QUORV_SOURCE_DIR "/examples/fonts";
    for (const char* font : {"cmr10", "cmbx12"}) {
        tree.copy(examples + "/tfm/" + font + ".tfm", std::string("fonts/tfm/public/cm/") + font + ".tfm");
        for (const char* dpi : {"600", "720"})
            tree.copy(examples + "/pk/dpi" + dpi + "/" + font + ".pk",
                      std::string("fonts/pk/ljfour/public/cm/dpi") + dpi + "/" + font + ".pk");
    }
    const std::string lm = "/usr/share/texmf/fonts";
    std::string map = "cmr10 LMRoman10-Regular <lmr10.pfb\n";
    std::string lm_map = read_file(first_below(lm + "/map", "lm.map"));
    bool complete = !lm_map.empty();
    for (const char* font : {"ec-lmr10", "ec-lmbx10", "ec-lmtt10"}) {
        complete = tree.copy(lm + "/tfm/public/lm/" + std::string(font) + ".tfm",
                             std::string("fonts/tfm/public/lm/") + font + ".tfm") && complete;
        size_t at = lm_map.find("\n" + std::string(font) + " ");
        if (at != std::string::npos) map += lm_map.substr(at + 1, lm_map.find('\n', at + 1) - at);
    }
    for (const char* program : {"lmr10.pfb", "lmbx10.pfb", "lmtt10.pfb"})
        complete = tree.copy(lm + "/type1/public/lm/" + program, std::string("fonts/type1/public/lm/") + program) &&
                   complete;
    complete = tree.copy(first_below(lm + "/enc", "lm-ec.enc"), "fonts/enc/public/lm/lm-ec.enc") && complete;
    tree.put("fonts/map/printer/generated/psfonts.map", map);
    return complete;
}

std::string synthetic_database(long lines, const std::string& real) {
    // Blocks of the real tree, by directory line.
    std::map<std::string, std::string> blocks;
    std::string current;
    size_t at = real.find('\n') + 1;  // past the comment line
    while (at < real.size()) {
        size_t end = real.find('\n', at);
        if (end == std::string::npos) end = real.size();
        std::string line = real.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        if (line.back() == ':' && line.find('/') != std::string::npos) current = line;
        else blocks[current] += line + "\n";
    }
    // Made-up blocks: a fifth of the lines below fonts/, the rest below
    // tex/, doc/ and source/; twenty names to a directory.
    const char* tops[] = {"fonts/tfm", "fonts/type1", "fonts/pk/ljfour", "fonts/afm", "fonts/enc",
                          "tex/latex", "tex/generic", "doc/latex", "doc/fonts", "source/latex"};
    long made = 0;
    for (int n = 0; made < lines; ++n) {
        int top = n % 5 == 0 ? n / 5 % 5 : 5 + n % 5;
        std::string dir = std::string("./") + tops[top] + "/pkg" + std::to_string(n / 20) + "/d" + std::to_string(n);
        std::string names;
        for (int f = 0; f < 20; ++f) names += "name" + std::to_string(n) + "_" + std::to_string(f) + ".ext\n";
        blocks[dir + ":"] += names;
        made += 22;
    }
    std::string out = "% ls-R -- file-name database of this tree; do not change this line.\n";
    out += blocks[""];
    blocks.erase("");
    for (const auto& [dir, names] : blocks) out += "\n" + dir + "\n" + names;
    return out;
}

}  // namespace quorv::test
