#include "output/paper.hpp"

#include <cstdlib>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "output/headers.hpp"

namespace quorv {

// The configuration reader fills paper_sizes and the run driver orders it.
PaperSize* paper_sizes = nullptr;
// paper_sizes itself is made by the configuration reader.
PaperSize* chosen_paper = nullptr;

namespace {

struct Unit {
    char name[3];
    int32_t factor;
};
// Tried in this order.
constexpr Unit units[] = {
    {"cm", 1864680}, {"pt", 65536}, {"pc", 786432}, {"mm", 186468}, {"sp", 1},
    {"bp", 65782},   {"dd", 70124}, {"cc", 841489}, {"in", sp_per_inch},
};

// Two sizes are the same paper when they differ by less than a quarter inch.
constexpr int32_t tolerance = 1184073;

// Filled in like any other record when it is chosen.
PaperSize letter_record{"letter", letter_width, letter_height, "", nullptr};

// Subtracts in 64 bits, since two int32_t values can be further apart than int32_t holds.
bool near(int32_t a, int32_t b) { return std::llabs(static_cast<int64_t>(a) - b) < tolerance; }

bool same_name(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
        if (x == 0) return true;
    }
}

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

[[noreturn]] void overflow() {
    report_error("! arithmetic overflow in parameter");
    end_run(1);  // not reached: the message is fatal
}

}  // namespace

int32_t parse_dimension(const char** text) {
    const char* p = *text;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    int32_t n = 0;
    bool digits = false;
    while (*p >= '0' && *p <= '9') {
        // Tested before the multiplication: 100000000 still passes and grows to at most
        // 1000000009, which fits in int32_t; one more digit ends here.
        if (n > 100000000) overflow();
        n = n * 10 + (*p++ - '0');
        digits = true;
    }
    if (!digits) {
        report_error("expected number!  returning 10");
        n = 10;
    }
    // Four fraction digits are kept; a fifth only rounds.
    int32_t f = 0, d = 1;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') {
            int digit = *p++ - '0';
            if (d <= 1000) {
                d *= 10;
                f = f * 10 + digit;
            } else if (d == 10000) {
                // With d at 20000 neither branch runs again, so later digits are read but ignored.
                // For .12345, f goes from 1234 to 2469, and 2469/20000 is 0.12345.
                d = 20000;
                f = 2 * f + digit / 5;
            }
        }
    }
    while (is_blank(*p)) ++p;
    int32_t s = 0;
    for (const Unit& u : units) {
        if (p[0] == u.name[0] && p[0] != 0 && p[1] == u.name[1]) {
            s = u.factor;
            p += 2;
            break;
        }
    }
    if (s == 0) {
        report_error("expected units!  assuming inches.");
        s = sp_per_inch;
    }
    // The factor is split into s / d and s % d, and the remainder's share is rounded to nearest.
    // For 1.5pt, s is 65536, f 5 and d 10: r is 65536 + 6553 * 5 = 98301, the rest adds 70 / 20 =
    // 3, and the result is 98304.
    int64_t r = static_cast<int64_t>(n) * s + static_cast<int64_t>(s / d) * f;
    if (r > 1073741824) overflow();
    int64_t result = r + (d + 2 * static_cast<int64_t>(s % d) * f) / (2 * static_cast<int64_t>(d));
    *text = p;
    return static_cast<int32_t>(negative ? -result : result);
}

// Blanks are skipped here because parse_dimension accepts none before the number. In "8.5in, 11in"
// the first call stops at the comma, which the second loop steps over.
void parse_dimension_pair(const char* text, int32_t* first, int32_t* second) {
    while (is_blank(*text)) ++text;
    *first = parse_dimension(&text);
    while (is_blank(*text) || *text == ',') ++text;
    *second = parse_dimension(&text);
}

void choose_paper() {
    if (chosen_paper != nullptr) return;
    Settings& s = settings;
    // An EPSF file takes its box from the page; the paper is only a default.
    if (s.try_epsf && !s.landscape) {
        chosen_paper = &letter_record;
        s.paper_width = letter_record.width;
        s.paper_height = letter_record.height;
        return;
    }
    if (s.crop_marks) {
        if (s.paper_width == 0 || s.paper_height == 0) {
            report_error("warning: -k crop marks wanted, but no paper size specified; using default");
            s.paper_width = s.landscape ? letter_height : letter_width;
            s.paper_height = s.landscape ? letter_width : letter_height;
        }
        // Enlarged before the search, so the definitions are matched against the sheet including
        // its marks.
        s.paper_width += crop_enlargement;
        s.paper_height += crop_enlargement;
        add_header("crop.pro");
    }
    PaperSize* chosen = nullptr;
    if (s.paper_format != nullptr && s.paper_format[0] != 0) {
        // The loop does not stop at a match: of several definitions with the same name the last
        // one wins, whereas the size searches below take the first.
        for (PaperSize* p = paper_sizes; p != nullptr; p = p->next)
            if (same_name(p->name, s.paper_format)) chosen = p;
        if (chosen == nullptr) report_error("no match for papersize");
    }
    if (chosen == nullptr && s.paper_width > 0 && s.paper_height > 0) {
        // Both dimensions must be near. A4 at 210 by 297 mm is 1100157 sp narrower than letter,
        // within the tolerance, but 3281842 sp taller, so the two stay distinct. Upright matches
        // are tried before swapped ones.
        for (PaperSize* p = paper_sizes; p != nullptr && chosen == nullptr; p = p->next)
            if (near(p->width, s.paper_width) && near(p->height, s.paper_height)) {
                chosen = p;
                s.landscape = false;
            }
        for (PaperSize* p = paper_sizes; p != nullptr && chosen == nullptr; p = p->next)
            if (near(p->height, s.paper_width) && near(p->width, s.paper_height)) {
                chosen = p;
                s.landscape = true;
            }
        for (PaperSize* p = paper_sizes; p != nullptr && chosen == nullptr; p = p->next)
            if (p->width == 0 && p->height == 0) chosen = p;
        if (chosen == nullptr) {
            s.landscape = s.paper_height < s.paper_width;
            report_error("no match for special paper size found; using default");
        }
    }
    if (chosen == nullptr) {
        // The record itself is overwritten with the wanted size, turned upright: 20 by 10 in
        // landscape is stored as 10 by 20. This is why reset_paper rebuilds letter_record.
        chosen = paper_sizes != nullptr ? paper_sizes : &letter_record;
        if (s.paper_width != 0 && s.paper_height != 0) {
            chosen->width = s.landscape ? s.paper_height : s.paper_width;
            chosen->height = s.landscape ? s.paper_width : s.paper_height;
        }
    }
    chosen_paper = chosen;
    if (s.paper_width == 0 || s.paper_height == 0) {
        if (chosen->width == 0 || chosen->height == 0) {
            chosen->width = letter_width;
            chosen->height = letter_height;
        }
        s.paper_width = s.landscape ? chosen->height : chosen->width;
        s.paper_height = s.landscape ? chosen->width : chosen->height;
    } else if (chosen->width == 0 || chosen->height == 0) {
        // A record holds the sheet upright, as every other rule here reads it.
        chosen->width = s.landscape ? s.paper_height : s.paper_width;
        chosen->height = s.landscape ? s.paper_width : s.paper_height;
    } else if (s.paper_format != nullptr && s.paper_format[0] != 0) {
        // With both sizes known and a paper name given, they are only compared, the record turned
        // to the page's orientation; the wanted size stays in force.
        int32_t w = s.landscape ? chosen->height : chosen->width;
        int32_t h = s.landscape ? chosen->width : chosen->height;
        if (!(near(w, s.paper_width) && near(h, s.paper_height))) {
            if (s.paper_width > w || s.paper_height > h)
                report_error("warning: -t selected paper may be too small");
            else
                report_error("note: -t selected paper may be too large");
        }
    }
}

int32_t paper_width_sp() { return settings.paper_width; }
int32_t paper_height_sp() { return settings.paper_height; }

// The addend is just under one point (65781.76 sp), so letter width is not pushed up to 613:
// 40258437 becomes 40324217, the quotient 6 gives 600, the remainder 855161 gives 12, together
// 612.
int32_t sp_to_ps_points(int32_t x) {
    // 6578176 sp are 100 PostScript points; the split keeps 32-bit products.
    int64_t p = static_cast<int64_t>(x) + 65780;
    return static_cast<int32_t>((p / 6578176) * 100 + ((p % 6578176) * 100) / 6578176);
}

void reset_paper() {
    paper_sizes = nullptr;
    chosen_paper = nullptr;
    letter_record = PaperSize{"letter", letter_width, letter_height, "", nullptr};
}

}  // namespace quorv
