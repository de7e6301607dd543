// Arbitrary special texts through the three passes: the prescan, rendering
// with the figure keyword parser, and the bounding-box pass. Every text is
// consumed, written out or refused with its message; nothing reads or writes
// out of bounds. Secure mode is on and the process works in an empty
// directory, so that no text makes it run a command or copy a file.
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
#include "resources/headers.hpp"
#include "specials/figures.hpp"
#include "specials/specials.hpp"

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

template <typename Pass>
void run_pass(std::FILE* input, Pass pass) {
    std::fseek(input, 0, SEEK_SET);
    dvi_input.stream = input;
    try {
        pass();
    } catch (const RunEnded&) {
    }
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
    // The first byte chooses the settings, the rest is the special text.
    const uint8_t options = data[0];
    std::vector<uint8_t> text(data + 1, data + size);
    const int32_t length = static_cast<int32_t>(text.size());

    settings = Settings{};
    settings.quiet = true;
    settings.secure = true;
    settings.hyperlink = options & 0x01;
    settings.landscape = options & 0x02;
    if (options & 0x04) settings.paper_width = settings.paper_height = 1000;
    reset_specials();
    reset_headers();
    prologue_needs = PrologueNeeds{};
    dvi_state.in_page_list_prescan = false;
    diag = std::fopen("/dev/null", "w");
    attach_output(out_sink);
    hh = (options >> 3) * 37;
    vv = (options >> 5) * 101;

    std::FILE* input = text.empty() ? std::fopen("/dev/null", "rb") : fmemopen(text.data(), text.size(), "rb");
    if (input == nullptr) std::abort();
    const bool scanning = options & 0x80;
    run_pass(input, [&] { prescan_special(length, scanning); });
    run_pass(input, [&] { dospecial(length); });
    run_pass(input, [&] {
        double box[4];
        bbdospecial(length, box);
    });
    run_pass(input, [] { write_header_literals(); });
    dvi_input.stream = nullptr;
    std::fclose(input);
    std::fclose(diag);
    diag = stderr;
    return 0;
}
