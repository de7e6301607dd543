// Arbitrary special texts through the three passes: the prescan, rendering
// with the figure keyword parser, and the bounding-box pass. Every text is
// consumed, written out or refused with its message; nothing reads or writes
// out of bounds. Secure mode is on and the process works in an empty
// directory, so that no text makes it run a command or copy a file.
//
// An input is a settings byte and then one or more special texts separated
// by the byte 255, met in that order as on one page (the state of colors,
// drawings and hyperlinks carries from one to the next); every input starts
// from a fresh state, so that a crash file replays alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "driver/run.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_state.hpp"
#include "output/output_stream.hpp"
#include "output/headers.hpp"
#include "specials/figures.hpp"
#include "resources/hyperlinks.hpp"
#include "specials/color.hpp"
#include "specials/line_specials.hpp"
#include "specials/specials.hpp"
#include "specials/tpic.hpp"

using namespace quorv;

namespace {

std::FILE* sink() {
    static std::FILE* s = [] {
        char pattern[] = "/tmp/quorv-fuzz-specials-XXXXXX";
        if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
        static std::string dir = pattern;
        std::atexit([] { rmdir(dir.c_str()); });
        std::FILE* f = std::fopen("/dev/null", "w");
        if (f == nullptr) std::abort();
        return f;
    }();
    return s;
}

// False when the pass ended the run: the texts after it are not met.
template <typename Pass>
bool run_pass(std::FILE* input, Pass pass) {
    std::fseek(input, 0, SEEK_SET);
    dvi_input.stream = input;
    try {
        pass();
    } catch (const RunEnded&) {
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::FILE* out_sink = sink();
    static bool started = [] {
        reset_run_state();
        return true;
    }();
    (void)started;
    // The first byte chooses the settings, the rest are the special texts.
    const uint8_t options = data[0];

    settings = Settings{};
    settings.quiet = true;
    settings.secure = true;
    settings.hyperlink = options & 0x01;
    settings.landscape = options & 0x02;
    if (options & 0x04) settings.paper_width = settings.paper_height = 1000;
    reset_specials();
    reset_headers();
    reset_color_state();
    reset_hyperlinks();
    reset_tpic_state();
    reset_line_specials();
    prologue_needs = PrologueNeeds{};
    dvi_state.in_page_list_prescan = false;
    diag = std::fopen("/dev/null", "w");
    attach_output(out_sink);
    hh = (options >> 3) * 37;
    vv = (options >> 5) * 101;
    const bool scanning = options & 0x80;

    const uint8_t* end = data + size;
    for (const uint8_t* start = data + 1;;) {
        const uint8_t* stop = start;
        while (stop < end && *stop != 255) ++stop;
        std::vector<uint8_t> text(start, stop);
        const int32_t length = static_cast<int32_t>(text.size());
        std::FILE* input = text.empty() ? std::fopen("/dev/null", "rb") : fmemopen(text.data(), text.size(), "rb");
        if (input == nullptr) std::abort();
        bool going = run_pass(input, [&] { prescan_special(length, scanning); }) &&
                     run_pass(input, [&] { dospecial(length); }) && run_pass(input, [&] {
                         double box[4];
                         bbdospecial(length, box);
                     });
        dvi_input.stream = nullptr;
        std::fclose(input);
        if (!going || stop == end) break;
        start = stop + 1;
        hh += 50;
    }
    try {
        write_header_literals();
    } catch (const RunEnded&) {
    }
    std::fclose(diag);
    diag = stderr;
    return 0;
}
