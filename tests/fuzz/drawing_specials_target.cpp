// Fuzzing the tpic and zq: texts: each line of the input is one special,
// handed over as the dispatcher does. Malformed texts end with their warning
// or their fatal message; none reads past its text or overflows, and every
// number written is one PostScript reads (fuzz/postscript_check.hpp). The run
// works in an empty directory with no figure path, so a zq:graph finds no
// file of the machine.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/search_paths.hpp"
#include "dvi/dvi_state.hpp"
#include "output/output_stream.hpp"
#include "specials/line_specials.hpp"
#include "specials/tpic.hpp"
#include "fuzz/postscript_check.hpp"
#include "support/drawing_specials.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorv;
    static std::FILE* sink = std::fopen("/dev/null", "w");
    static char dir[] = "/tmp/quorv-fuzz-drawing-XXXXXX";
    static bool started = [] {
        if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
        // The directory stays empty; it goes when the run ends.
        std::atexit([] {
            if (chdir("/") == 0) rmdir(dir);
        });
        return true;
    }();
    (void)started;
    if (size < 1) return 0;
    const uint8_t options = data[0];
    diag = sink;
    char* written = nullptr;
    size_t written_size = 0;
    std::FILE* page = open_memstream(&written, &written_size);
    attach_output(page);
    settings = Settings{};
    settings.quiet = true;
    settings.vres = options & 1 ? 600 : 300;
    dvi_state = DviState{};
    dvi_state.magnification = options & 2 ? 2000 : 1000;
    debug_flags = options & 4 ? D_SPECIAL : 0;
    paths = PathSettings{};
    reset_tpic_state();
    reset_line_specials();
    hh = options & 8 ? 2147483000 : 100;
    vv = options & 16 ? -2147483000 : 200;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // No name reaches beyond the empty directory.
    for (char& c : text)
        if (c == '/' || c == '\\' || c == '~' || c == 0) c = '_';
    size_t start = 0;
    try {
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            test::dispatch_drawing_special(text.substr(start, end - start));
            start = end + 1;
        }
    } catch (const RunEnded&) {
    }
    std::fclose(page);
    attach_output(sink);
    const std::string drawn(written, written_size);
    std::free(written);
    fuzz::check_postscript_numbers(drawn);
    fuzz::keep_postscript_sample(drawn, "drawing");
    return 0;
}
