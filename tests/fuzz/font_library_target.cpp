// Reads arbitrary bytes as a font library: its directory, then every font it
// lists at its resolution, through the same lookup the PK loader uses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/search_paths.hpp"
#include "base/messages.hpp"
#include "fonts/font_library.hpp"

namespace {

// Each input overwrites one library file in a scratch directory, then the library list is rebuilt
// and its entries are looked up by name and resolution. RunEnded is an accepted end for malformed
// bytes; a stream handed back at a wrong place aborts, so the fuzzer records a crash.
std::string dir;

void remove_directory() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::string library_directory() {
    // An empty dir marks the first call; later inputs reuse the directory, sink and search path
    // set here.
    if (dir.empty()) {
        char pattern[] = "/tmp/quorv-fuzz-fli-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) std::abort();
        dir = std::string(made) + "/";
        std::atexit(remove_directory);
        quorv::diag = std::fopen("/dev/null", "w");
        quorv::paths.fli.dirs = {quorv::pool_string(dir.c_str())};
        quorv::paths.fli_names = "fuzzlib";
    }
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorv;
    std::string dir = library_directory();
    // Drops the state of the previous input, so that the rewritten file is opened afresh.
    reset_font_libraries();
    std::string path = dir + "fuzzlib.fli";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    debug_flags = D_FONTS;
    try {
        open_font_libraries();
        for (FontLibrary* library = font_libraries; library; library = library->next) {
            for (int s = 0; s < library->size_count; ++s) {
                const LibrarySize& font_size = library->sizes[s];
                for (int i = 0; i < font_size.font_count; ++i) {
                    std::FILE* font = open_library_font(font_size.fonts[i].name, library_dpi(font_size.resolution));
                    if (font == nullptr) continue;
                    // What the PK loader would start with: the preamble bytes.
                    long at = std::ftell(font);
                    // Two bytes must fit before data_end: with data_end 100, position 98 passes
                    // and 99 aborts.
                    if (at < 0 || at + 2 > library_member.data_end) std::abort();
                    if (std::getc(font) != 247 || std::getc(font) != 89) std::abort();
                    // Clears the active mark before the next lookup; the stream is not closed
                    // here.
                    library_member.active = false;
                }
            }
        }
    } catch (const RunEnded&) {
    }
    return 0;
}
