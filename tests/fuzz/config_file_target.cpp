// Configuration lines from arbitrary bytes. Secure mode keeps "E" lines from
// running anything, and path and font map lines are turned into comments so
// that no input makes the harness list or read the machine's directories.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/config_file.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "dvi/sections.hpp"

using namespace quorv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        reset_messages();
        diag = std::fopen("/dev/null", "w");
        started = true;
    }
    std::vector<char> text(data, data + size);
    bool line_start = true;
    for (char& c : text) {
        if (line_start && std::strchr("HLPSTvVp", c) && c != 0) c = '#';
        line_start = c == '\n';
    }
    settings = Settings{};
    settings.secure = true;
    section_state = SectionState{};
    reset_config_state();
    std::FILE* file = fmemopen(text.data(), text.size() ? text.size() : 1, "r");
    if (text.empty()) {
        std::fclose(file);
        return 0;
    }
    try {
        read_config_lines(file);
        finish_paper_size_order();
    } catch (const RunEnded&) {
    }
    std::fclose(file);
    return 0;
}
