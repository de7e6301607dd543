// Fuzzing the PCX, MSP and BMP readers over arbitrary bytes served as a
// picture. A damaged picture is refused with its message or printed, never
// read past its end; the output goes nowhere.
#include <cstdint>
#include <cstdio>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "output/output_stream.hpp"
#include "specials/pictures.hpp"

namespace {

unsigned u16(const uint8_t* p) { return p[0] | (p[1] << 8); }
long s32(const uint8_t* p) { return static_cast<int32_t>(u16(p) | (static_cast<uint32_t>(u16(p + 2)) << 16)); }

// The pixel count a header declares, looked at roughly: pictures of many
// millions of pixels are refused or printed by the same code as small ones
// but take seconds each, so the fuzzer leaves them to the unit tests.
bool declares_huge_picture(const uint8_t* p, size_t n) {
    long w = 0, h = 0;
    if (n >= 12 && p[0] == 10) {
        w = static_cast<long>(u16(p + 8)) - static_cast<long>(u16(p + 4)) + 1;
        h = static_cast<long>(u16(p + 10)) - static_cast<long>(u16(p + 6)) + 1;
    } else if (n >= 8 && (p[0] == 'D' || p[0] == 'L')) {
        w = u16(p + 4);
        h = u16(p + 6);
    } else if (n >= 26 && p[0] == 'B') {
        if (u16(p + 14) == 12) {
            w = u16(p + 18);
            h = u16(p + 20);
        } else {
            w = s32(p + 18);
            h = s32(p + 22);
        }
    }
    if (w < 0) w = -w;
    if (h < 0) h = -h;
    return w > 4096 || h > 4096 || w * h > (1L << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorv;
    static std::FILE* sink = std::fopen("/dev/null", "w");
    if (size < 1) return 0;
    // The first byte chooses the options and the requested size, the rest is
    // the picture.
    const uint8_t options = data[0];
    if (declares_huge_picture(data + 1, size - 1)) return 0;
    diag = sink;
    attach_output(sink);
    settings = Settings{};
    settings.quiet = options & 1;
    settings.no_comments = options & 2;
    settings.vres = options & 4 ? 600 : 300;
    debug_flags = options & 8 ? D_SPECIAL : 0;
    const float width = options & 16 ? 123.5f : 0;
    const float height = options & 32 ? -1 : 77;
    try {
        decode_picture(data + 1, size - 1, "fuzz.pic", width, height);
    } catch (const RunEnded&) {
    }
    return 0;
}
