// Long synthetic documents for the benchmarks, written by the test builders
// into a directory of their own with every file they need: A4-like pages of
// 48 lines of words in four fonts (with kerns, word spaces by w and x, line
// moves by y and z, font changes, rules), set in bitmap fonts (PK at
// 600 dpi) or in Type 1 fonts, and optionally dense with specials (color
// pushes and pops on every few lines and an included figure on every page).
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace quorv::bench {

enum class DocumentFonts { bitmap, type1 };

struct DocumentPlan {
    DocumentFonts fonts = DocumentFonts::bitmap;
    int pages = 300;
    bool specials = false;   // color and a figure on every page
};

struct BenchDocument {
    std::string dir;         // holds the fonts, the configuration and the DVI file
    std::string dvi;         // the DVI file
    long pages = 0;
    long characters = 0;     // set_char commands in the pages
    long specials = 0;
    // What the binary needs to find the fonts, headers and figures (and
    // nothing of the user's or the system's).
    std::vector<std::pair<std::string, std::string>> environment;
};

// Writes the document of `plan` (and its fonts) into `dir`, which exists.
BenchDocument write_bench_document(const DocumentPlan& plan, const std::string& dir);

// The resolution the documents are made for.
constexpr int bench_dpi = 600;

}  // namespace quorv::bench
