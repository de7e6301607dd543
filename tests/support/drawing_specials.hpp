// The drawing specials as the dispatcher hands them over: a tpic command
// gets the text after its two letters (after the blank for "sp " and "sh "
// and "tx "), a zq: special its whole text. Header-only, so that the fuzz
// harnesses can use it without the test support library.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "specials/line_specials.hpp"
#include "specials/tpic.hpp"

namespace quorv::test {

// Passes one special text (already trimmed) to its handler; false when it
// is no drawing special.
inline bool dispatch_drawing_special(const std::string& special) {
    std::vector<char> buffer(special.begin(), special.end());
    buffer.push_back(0);
    char* t = buffer.data();
    auto begins = [t](const char* w) { return std::strncmp(t, w, std::strlen(w)) == 0; };
    auto is = [t](const char* w) { return std::strcmp(t, w) == 0; };
    if (begins("zq:")) zq_special(t);
    else if (begins("pn ")) tpic_pen_size(t + 2);
    else if (begins("pa ")) tpic_add_point(t + 2);
    else if (is("fp")) flushpath(false);
    else if (is("ip")) flushpath(true);
    else if (begins("ia ")) tpic_arc(t + 2, true);
    else if (begins("ar ")) tpic_arc(t + 2, false);
    else if (begins("da ")) tpic_dashed(t + 2, false);
    else if (begins("dt ")) tpic_dashed(t + 2, true);
    else if (is("sp")) tpic_spline(t + 2);
    else if (begins("sp ")) tpic_spline(t + 3);
    else if (is("sh")) tpic_shade(t + 2);
    else if (begins("sh ")) tpic_shade(t + 3);
    else if (is("wh")) tpic_whiten();
    else if (is("bk")) tpic_blacken();
    else if (begins("tx ")) tpic_texture(t + 3);
    else return false;
    return true;
}

// The text with every run of white space made one blank, none at the ends.
inline std::string squeezed(const std::string& text) {
    std::string s;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (space) {
            if (!s.empty() && s.back() != ' ') s += ' ';
        } else {
            s += c;
        }
    }
    if (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace quorv::test
