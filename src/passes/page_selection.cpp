#include "passes/page_selection.hpp"

#include "base/settings.hpp"
#include "dvi/dvi_state.hpp"

namespace quorv {

namespace {
constexpr int32_t unbounded_low = -1000000000;
constexpr int32_t unbounded_high = 1000000000;

// One range in the making.
struct RangeParse {
    bool in_number = false;     // digits (or a sign) are being read
    bool negative = false;
    bool has_digits = false;
    int64_t value = 0;
    bool have_low = false, have_separator = false, have_high = false;
    int32_t low = 0, high = 0;

    bool empty() const { return !in_number && !have_low && !have_separator && !have_high; }

    // Ends the number in progress; false for a sign without digits.
    bool end_number() {
        if (!in_number) return true;
        if (!has_digits) return false;
        int64_t v = negative ? -value : value;
        int32_t n = static_cast<int32_t>(v);
        if (have_separator) {
            high = n;
            have_high = true;
        } else {
            low = n;
            have_low = true;
        }
        in_number = negative = has_digits = false;
        value = 0;
        return true;
    }
};
}  // namespace

int parse_page_ranges(const char* text) {
    RangeParse r;
    for (const char* p = text;; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            if (!r.in_number) {
                if (r.have_separator ? r.have_high : r.have_low) return -1;  // "5 6" is two ranges
                r.in_number = true;
            }
            r.has_digits = true;
            // Saturate so that a long run of digits cannot overflow.
            if (r.value < 2147483647) r.value = r.value * 10 + (c - '0');
            if (r.value > 2147483647) r.value = 2147483647;
        } else if (c == '-' && !r.in_number && !(r.have_separator ? r.have_high : r.have_low)) {
            // At the start of a range, or right after the separator, '-' is a sign.
            r.in_number = true;
            r.negative = true;
        } else if (c == '-' || c == ':') {
            if (!r.end_number() || r.have_separator) return -1;
            r.have_separator = true;
        } else if (c == ' ' || c == '\t' || c == ',' || c == '\0') {
            if (!r.end_number()) return -1;
            if (!r.empty()) {
                PageRange range;
                if (r.have_separator) {
                    range.low = r.have_low ? r.low : unbounded_low;
                    range.high = r.have_high ? r.high : unbounded_high;
                } else {
                    range.low = range.high = r.low;
                }
                settings.page_list.insert(settings.page_list.begin(), range);
            }
            if (c == '\0') return 0;
            r = RangeParse{};
        } else {
            return -1;
        }
    }
}

int page_in_ranges(int32_t n) {
    for (const PageRange& r : settings.page_list)
        if (r.low <= n && n <= r.high) return 1;
    return 0;
}

bool page_selected() {
    int32_t c = dvi_state.count0;
    if (settings.even_only && (c & 1) != 0) return false;
    if (settings.odd_only && (c & 1) == 0) return false;
    if (settings.page_list_given && !page_in_ranges(c)) return false;
    return true;
}

int32_t page_number() { return settings.absolute_numbers ? dvi_state.physical_page : dvi_state.count0; }

bool last_page_reached(int& last_matches) {
    if (!settings.last_page_given || page_number() != settings.last_page) return false;
    ++last_matches;
    return last_matches == settings.last_seq;
}

}  // namespace quorv
