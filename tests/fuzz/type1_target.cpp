// Reads arbitrary bytes as a Type 1 font for partial download, in whatever
// form the bytes say (PFB, PFA, binary private part), with the glyph
// selection and its charstring walk, optionally through a reencoding
// vector, and as the whole font made text. Input: one flag byte (bit 0: the
// file is named .pfb rather than .pfa, bit 1: use a vector, bit 2: traces),
// 32 bytes of used codes (a bit per code), then the font file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/messages.hpp"
#include "config/search_paths.hpp"
#include "type1/t1part.hpp"

namespace {

std::string dir;
std::FILE* sink = nullptr;

void remove_directory() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// A vector of 256 names: letters where the standard encoding has them.
void write_vector(const std::string& path, const char* own_name) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) std::abort();
    std::fprintf(f, "/%s [\n", own_name);
    for (int c = 0; c < 256; ++c) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) std::fprintf(f, "/%c\n", c);
        else if (c == 32) std::fputs("/space\n", f);
        else if (c == 194) std::fputs("/acute\n", f);
        else std::fputs("/.notdef\n", f);
    }
    std::fputs("] def\n", f);
    std::fclose(f);
}

const std::string& work_directory() {
    if (dir.empty()) {
        char pattern[] = "/tmp/quorv-fuzz-type1-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) std::abort();
        dir = std::string(made) + "/";
        std::atexit(remove_directory);
        quorv::diag = std::fopen("/dev/null", "w");
        sink = std::fopen("/dev/null", "w");
        write_vector(dir + "ad.enc", "StandardEncoding");
        write_vector(dir + "v.enc", "TestVector");
    }
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorv;
    const std::string& d = work_directory();
    if (size < 33) return 0;
    bool pfb = (data[0] & 1) != 0;
    bool vector = (data[0] & 2) != 0;
    for (int c = 0; c < 256; ++c) used_codes[c] = (data[1 + c / 8] >> (c % 8)) & 1;
    std::string name = pfb ? "fuzz.pfb" : "fuzz.pfa";
    std::FILE* f = std::fopen((d + name).c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data + 33, 1, size - 33, f);
    std::fclose(f);
    paths.header.dirs = {d.c_str()};
    debug_flags = (data[0] & 4) != 0 ? D_T1_ENCODING | D_T1_CHARSTRINGS : 0;
    try {
        t1part_begin_section();
        download_font_subset(sink, name.c_str(), vector ? "v.enc" : nullptr);
        std::string whole;
        whole_font_as_text(whole, name.c_str());
    } catch (const RunEnded&) {
    }
    t1part_end_section();
    return 0;
}
