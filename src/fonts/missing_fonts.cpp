// The fonts the run could not print as asked, kept for the summary at the
// end: a user who reads only the last line still learns what is missing.
#include "fonts/missing_fonts.hpp"

#include <bitset>
#include <cstddef>
#include <vector>

#include "base/messages.hpp"

namespace quorv {

namespace {

struct NotedFont {
    const FontDescriptor* font;
    std::bitset<256> blank;  // codes printed blank (missing fonts)
};

std::vector<NotedFont> missing, scaled, standin;

// A long list names the first few fonts only.
constexpr size_t names_shown = 8;

bool noted(const std::vector<NotedFont>& list, const FontDescriptor* font) {
    for (const NotedFont& n : list)
        if (n.font == font) return true;
    return false;
}

std::string font_at(const FontDescriptor* font, int dpi) {
    return printable(font->name) + " at " + std::to_string(dpi) + " dpi";
}

std::string count_of(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

template <class Describe>
std::string listed(const std::vector<NotedFont>& list, Describe describe) {
    std::string text;
    for (size_t i = 0; i < list.size() && i < names_shown; ++i) {
        if (i > 0) text += ", ";
        text += describe(list[i].font);
    }
    if (list.size() > names_shown) text += " and " + std::to_string(list.size() - names_shown) + " more";
    return text;
}

}  // namespace

void note_missing_font(const FontDescriptor* font) {
    if (!noted(missing, font)) missing.push_back({font, {}});
}

void note_scaled_font(const FontDescriptor* font) {
    if (!noted(scaled, font)) scaled.push_back({font, {}});
}

void note_standin_metrics(const FontDescriptor* font) {
    if (!noted(standin, font) && !noted(missing, font)) standin.push_back({font, {}});
}

void note_blank_character(const FontDescriptor* font, int code) {
    for (NotedFont& n : missing) {
        if (n.font == font) {
            n.blank.set(static_cast<size_t>(code & 255));
            return;
        }
    }
}

std::string missing_fonts_summary() {
    std::string text;
    auto part = [&text](const std::string& p) { text += (text.empty() ? "" : "; ") + p; };
    if (!missing.empty()) {
        size_t blank = 0;
        for (const NotedFont& n : missing) blank += n.blank.count();
        part(count_of(missing.size(), "font was", "fonts were") + " missing, " +
             count_of(blank, "character", "characters") + " left blank: " +
             listed(missing, [](const FontDescriptor* f) { return font_at(f, f->dpi); }));
    }
    if (!scaled.empty()) {
        part(count_of(scaled.size(), "font was", "fonts were") + " scaled from another size: " +
             listed(scaled, [](const FontDescriptor* f) {
                 return font_at(f, f->dpi) + " from " + std::to_string(f->loaded_dpi);
             }));
    }
    if (!standin.empty()) {
        part(count_of(standin.size(), "font was", "fonts were") + " set with the widths of cmr10: " +
             listed(standin, [](const FontDescriptor* f) { return printable(f->name); }));
    }
    return text;
}

void report_missing_fonts() {
    std::string summary = missing_fonts_summary();
    if (!summary.empty()) report_error(summary.c_str());
}

void reset_missing_fonts() {
    missing.clear();
    scaled.clear();
    standin.clear();
}

}  // namespace quorv
