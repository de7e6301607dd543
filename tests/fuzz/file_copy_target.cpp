// Copying arbitrary bytes as a header, a figure or a command's output: PFB
// fonts, DOS binary EPS files, binary sections and comment removal. A broken
// file ends the run with its message, never reads or writes out of bounds.
// Secure mode is on, so that no input ever makes the copy run a command.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <unistd.h>

#include "config/search_paths.hpp"
#include "base/messages.hpp"
#include "driver/run.hpp"
#include "base/settings.hpp"
#include "output/output_stream.hpp"
#include "output/file_copy.hpp"
#include "output/headers.hpp"

using namespace quorv;

namespace {

struct Scratch {
    std::string dir;
    std::string file;
    std::FILE* sink = nullptr;
};

// One directory and one sink per process; the input file is rewritten for
// each input.
const Scratch& scratch() {
    static Scratch s = [] {
        Scratch made;
        char pattern[] = "/tmp/quorv-fuzz-copy-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        made.dir = std::string(pattern) + "/";
        made.file = made.dir + "fuzz-input.eps";
        made.sink = std::fopen("/dev/null", "w");
        if (made.sink == nullptr) std::abort();
        return made;
    }();
    static bool cleanup = [] {
        std::atexit([] {
            std::remove(s.file.c_str());
            rmdir(s.dir.c_str());
        });
        return true;
    }();
    (void)cleanup;
    return s;
}

// Whether a descriptor of the process still refers to `path`.
bool still_open(const std::string& path) {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return false;
    bool found = false;
    char target[4096];
    while (dirent* e = readdir(fds)) {
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        if (path == target) found = true;
    }
    closedir(fds);
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Scratch& s = scratch();
    static bool started = [] {
        reset_run_state();
        return true;
    }();
    (void)started;

    // The first byte chooses the mode and the options; the rest is the file.
    const uint8_t options = data[0];
    std::FILE* f = std::fopen(s.file.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    // Only what a copy reads and changes is put back: a full reset would take
    // a new string pool block per input.
    settings = Settings{};
    settings.secure = true;
    settings.quiet = (options & 0x80) == 0;
    settings.remove_comments = options & 0x04;
    settings.no_comments = options & 0x08;
    settings.hyperlink = options & 0x40;
    header_font_name = (options & 0x10) ? "Fuzz-Font" : nullptr;
    suppress_procset_comments = options & 0x20;
    copy_mode = CopyMode::header;
    progress_column = 0;
    diag = s.sink;
    paths.header.dirs = {s.dir.c_str()};
    paths.fig.dirs = {s.dir.c_str()};
    attach_output(s.sink);
    if (options & 0x80) emit_token("x");  // the copy starts on a fresh line

    try {
        switch (options & 3) {
        case 0:
        case 3:
            copy_file("fuzz-input.eps");
            break;
        case 1:
            copy_figure("fuzz-input.eps", false);
            break;
        case 2:
            // Secure mode: only the warning, nothing is run.
            copy_figure("fuzz-input.eps", true);
            break;
        }
    } catch (const RunEnded&) {
    }
    std::fflush(s.sink);
    copy_mode = CopyMode::header;
    // A copy ended by its fatal message still closes its input.
    if (still_open(s.file)) std::abort();
    return 0;
}
