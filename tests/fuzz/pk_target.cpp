// Fuzzing the PK loader, the unpacker and the compressor over arbitrary
// bytes served as the PK file of a font. A damaged file must end the run
// through its fatal message, never read or write outside its data.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_state.hpp"
#include "fonts/bitmap_download.hpp"
#include "fonts/pk_font.hpp"

namespace {

const uint8_t* input_data = nullptr;
size_t input_size = 0;

std::FILE* serve(const char*, const char*, const char*, const char*, int) {
    return fmemopen(const_cast<uint8_t*>(input_data), input_size, "rb");
}
std::FILE* no_library(const char*, int) { return nullptr; }
void no_generation(const char*, int, int) {}
int close_stream(std::FILE* f) { return std::fclose(f); }

std::FILE* null_sink() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorv;
    // The first byte chooses the options, the rest is the PK file.
    if (size < 2) return 0;  // fmemopen refuses empty buffers
    const uint8_t options = data[0];
    input_data = data + 1;
    input_size = size - 1;
    diag = null_sink();
    pk_sources = {no_library, serve, no_generation, close_stream};
    settings = Settings{};
    settings.last_resort_sizes.clear();
    settings.compress = options & 1;
    settings.no_string_trick = options & 2;
    settings.conserve_memory = options & 4;
    dvi_state = DviState{};
    dvi_state.fix_factor = 1.0 / 16;
    dvi_state.pixel_factor = 300.0 / 72.27 / 65536;
    reset_pk_state();
    reset_download_state();
    // Raster memory is never given back by design; reusing the last chunk
    // keeps a long fuzzing run from growing without bound.
    static uint8_t* chunk = nullptr;
    if (chunk != nullptr) {
        raster_pool.free_part = chunk;
        raster_pool.free_count = raster_chunk_size;
    }

    static FontDescriptor font;
    font = FontDescriptor{};
    font.name = "fuzz";
    font.dpi = font.loaded_dpi = 300;
    font.scaled_size = font.design_size = 10 << 16;
    if (options & 4) {
        font.kind = FK_DEFERRED;
        for (int c = 0; c < 256; c += 3) font.chars[c].flags = CF_AVAILABLE;
    }
    try {
        load_pk(&font);
        static std::vector<uint8_t> bitmap;
        for (CharDescriptor& ch : font.chars) {
            if (ch.packed == nullptr) continue;
            RasterHeader h = read_raster_header(ch.packed);
            // Keep each input cheap: bitmaps are bounded only by 16-bit sizes.
            long bytes = 2 * ((static_cast<long>(h.width) + 15) / 16) * h.height;
            if (bytes > (1 << 22)) continue;
            bitmap.assign(static_cast<size_t>(bytes) + 8, 0);
            try {
                unpack_pk(ch.packed + h.header_length, raster_block_length(ch.packed) - h.header_length,
                          bitmap.data(), h.width, h.height, h.flag);
                if (settings.compress) repack_char(ch);
            } catch (const RunEnded&) {
            }
        }
    } catch (const RunEnded&) {
    }
    for (CharDescriptor& ch : font.chars) {
        if (ch.packed != nullptr && raster_block_is_own(ch.packed)) free_raster_block(ch.packed);
    }
    if (raster_pool.free_part != nullptr) chunk = raster_pool.free_part + raster_pool.free_count - raster_chunk_size;
    return 0;
}
