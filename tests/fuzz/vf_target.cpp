// Fuzzing the VF reader over arbitrary bytes served as the VF file of a
// 10pt font: every input either loads or ends the run with its message,
// never reading or writing outside its data. Each packet that loaded is then
// decoded through the one DVI decoder, as the page passes read it, so that
// commands cut by a packet's end are met too. What an input allocates
// (fonts, references, packet blocks) is given back afterwards, so that a
// long session does not grow. The chunks and blocks of raster memory are
// tested by the unit tests; here packets come from one large arena.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_decoder.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_state.hpp"
#include "fonts/font_records.hpp"
#include "fonts/pk_font.hpp"
#include "fonts/virtual_font.hpp"

using namespace quorv;

namespace {

// Reads every command of a packet and does nothing with it.
struct PacketReader : DviPassDefaults {
    long commands = 0;
    void on_char(int, bool) { ++commands; }
    void on_font(int32_t) { ++commands; }
};

std::FILE* null_sink() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;  // fmemopen refuses empty buffers
    // The first byte chooses the font's checksum and size, the rest is the file.
    const uint8_t options = data[0];
    static bool ready = [] {
        reset_messages();
        return true;
    }();
    (void)ready;
    diag = null_sink();
    settings = Settings{};
    debug_flags = (options & 1) ? D_FONTS | D_MEM : 0;
    dvi_state = DviState{};
    dvi_state.fix_factor = 1.0 / 16;
    dvi_state.size_tolerance = 66;
    dvi_state.pixel_factor = 300.0 / 72.27 / 65536;
    fonts = FontState{};
    reset_pk_state();
    // Raster memory is never given back by design: every input starts on
    // the same arena, larger than any input's packets can fill (a packet
    // takes at most 6 bytes more than it has in the file), so that no input
    // allocates chunks that would outlive it.
    constexpr long arena_size = 4L << 20;
    if (size > arena_size / 2) return 0;
    static uint8_t* arena = static_cast<uint8_t*>(std::malloc(arena_size));
    raster_pool.free_part = arena;
    raster_pool.free_count = arena_size;
    char* const pool_at = pool_cursor;
    char* const pool_block = pool_start;

    static FontDescriptor font;
    font = FontDescriptor{};
    font.name = "fuzz";
    font.checksum = (options & 2) ? 0x12345678u : 0;
    font.scaled_size = (options & 4) ? 12 << 16 : 10 << 16;
    font.design_size = 10 << 16;
    fonts.font_list = &font;
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
    if (file == nullptr) return 0;
    try {
        read_virtual_font(&font, file, "fuzz.vf");
        volatile long total = 0;
        for (const CharDescriptor& ch : font.chars) {
            if (ch.packed == nullptr) continue;
            PacketReader pass;
            try {
                decode_packet(pass, ch.packed);
            } catch (const RunEnded&) {
            }
            total = total + pass.commands;
        }
    } catch (const RunEnded&) {
    }
    std::fclose(file);

    for (CharDescriptor& ch : font.chars) {
        if (ch.packed != nullptr && raster_block_is_own(ch.packed)) free_raster_block(ch.packed);
    }
    for (FontReference* r = font.local_fonts; r != nullptr;) {
        FontReference* next = r->next;
        std::free(r);
        r = next;
    }
    for (FontDescriptor* f = fonts.font_list; f != nullptr && f != &font;) {
        FontDescriptor* next = f->next;
        std::free(f);
        f = next;
    }
    fonts = FontState{};
    // The names went into the string pool: take back what this input used.
    if (pool_start == pool_block) pool_cursor = pool_at;
    return 0;
}
