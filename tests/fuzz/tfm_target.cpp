// Feeds bytes to the TFM reader as the metrics of a 10pt font: every input
// either loads or ends the run with a message, never reads outside the data.
#include <cstdint>
#include <cstdio>

#include "base/messages.hpp"
#include "dvi/dvi_state.hpp"
#include "fonts/tfm.hpp"

using namespace quorv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        reset_messages();
        diag = std::fopen("/dev/null", "w");
        dvi_state.fix_factor = 1.0 / 16;
        dvi_state.size_tolerance = 66;
        dvi_state.pixel_factor = 300 / 72.27 / 65536;
        return true;
    }();
    (void)ready;
    static FontDescriptor font;
    font = FontDescriptor{};
    font.checksum = 0x12345678;
    font.scaled_size = font.design_size = 10 << 16;
    try {
        load_tfm_from_memory(&font, data, size, "fuzz.tfm");
        // What the bounding-box pass reads from the same checked metrics.
        TfmMetrics m = parse_tfm(data, size, "fuzz.tfm");
        volatile uint32_t sum = 0;
        for (int code = m.bc; code <= m.ec; code++)
            sum = sum + static_cast<uint32_t>(m.height(m.height_index(code))) +
                  static_cast<uint32_t>(m.depth(m.depth_index(code))) +
                  static_cast<uint32_t>(m.width(m.width_index(code)));
        sum = sum + static_cast<uint32_t>(m.param(1)) + static_cast<uint32_t>(m.param(m.np));
    } catch (const RunEnded&) {
    }
    return 0;
}
