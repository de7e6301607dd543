// Lengths with units from arbitrary text, as -O and -T read them, and the
// paper choice made from them. Every input gives a length or ends the run
// with the overflow message; none overflows silently or reads past the text.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "output/paper.hpp"
#include "output/headers.hpp"

using namespace quorv;

namespace {

// A small definition list like the configuration gives: two fixed sizes and
// one that fits any size. choose_paper fills in records, so each input
// starts from fresh copies.
const PaperSize paper_templates[] = {
    {"letter", letter_width, letter_height, "\n/letter", nullptr},
    {"A4", 39158280, 55380996, "\n/a4", nullptr},
    {"unknown", 0, 0, "\n!%%unknown", nullptr},
};
PaperSize papers[3];

const char* const formats[] = {nullptr, "", "a4", "LETTER", "unknown", "nosuch", "A4", "letter"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        reset_messages();
        diag = std::fopen("/dev/null", "w");
        return true;
    }();
    (void)started;
    if (size < 1) return 0;
    // The first byte chooses the settings, the rest is the text.
    const uint8_t options = data[0];
    std::vector<char> text(data + 1, data + size);
    text.push_back(0);

    settings = Settings{};
    reset_paper();
    reset_headers();
    settings.landscape = options & 0x01;
    settings.crop_marks = options & 0x02;
    settings.try_epsf = options & 0x04;
    settings.paper_format = formats[(options >> 3) & 7];
    const bool use_pair = options & 0x40;
    if (options & 0x80) {
        // Without definitions, letter is used.
        for (int i = 0; i < 3; ++i) papers[i] = paper_templates[i];
        papers[0].next = &papers[1];
        papers[1].next = &papers[2];
        paper_sizes = &papers[0];
    }

    try {
        int32_t first = 0, second = 0;
        parse_dimension_pair(text.data(), &first, &second);
        if (use_pair) {
            settings.paper_width = first;
            settings.paper_height = second;
        }
        choose_paper();
        volatile int32_t sum = paper_width_sp() + sp_to_ps_points(paper_height_sp());
        (void)sum;
    } catch (const RunEnded&) {
    }
    // Every length of the text in turn, as a list of offsets is read.
    try {
        const char* p = text.data();
        while (*p != 0) {
            const char* before = p;
            volatile int32_t v = parse_dimension(&p);
            (void)v;
            while (*p == ' ' || *p == ',') ++p;
            if (p == before) ++p;
        }
    } catch (const RunEnded&) {
    }
    return 0;
}
