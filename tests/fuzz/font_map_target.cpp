// Arbitrary bytes as a font map: every entry must be found again by its TeX
// and PostScript names, hold only what a map line can give it, and write a
// resident font definition. The harness gives back the entries and the
// pool space of each input, so that a long run stays within memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/messages.hpp"
#include "dvi/sections.hpp"
#include "fonts/bitmap_download.hpp"
#include "fonts/font_map.hpp"
#include "output/output_stream.hpp"

using namespace quorv;

namespace {

bool has_separator(const char* s) {
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) <= ' ' || *s == 127) return true;
    return false;
}

void check(bool ok) {
    if (!ok) std::abort();
}

void forget_entries() {
    std::vector<ResidentFont*> all;
    for (int b = 0; b < font_map_buckets; ++b)
        for (ResidentFont* e = font_map_chain(b); e != nullptr; e = e->next) all.push_back(e);
    for (ResidentFont* e : all) std::free(e);
    reset_font_map();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    static char* pool_block = nullptr;
    static char* pool_mark = nullptr;
    static std::FILE* sink = nullptr;
    if (!started) {
        reset_messages();
        diag = std::fopen("/dev/null", "w");
        sink = std::fopen("/dev/null", "w");
        pool_block = pool_start;
        pool_mark = pool_cursor;
        started = true;
    }
    forget_entries();
    if (pool_start == pool_block) pool_cursor = pool_mark;
    pool_block = pool_start;
    pool_mark = pool_cursor;
    if (size == 0) return 0;

    std::vector<char> text(data, data + size);
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    if (file == nullptr) return 0;
    try {
        read_font_map_file(file);
    } catch (const RunEnded&) {
        return 0;
    }

    attach_output(sink);
    for (int b = 0; b < font_map_buckets; ++b) {
        for (ResidentFont* e = font_map_chain(b); e != nullptr; e = e->next) {
            check(font_map_bucket(e->tex_name) == b);
            check(e->tex_name[0] != 0 && !has_separator(e->tex_name));
            check(e->tex_name[0] != '"' && e->tex_name[0] != '<');
            check(e->ps_name[0] != 0 && !has_separator(e->ps_name) && e->ps_name[0] != '"' && e->ps_name[0] != '<');
            check(std::strcmp(e->used_name, e->tex_name) == 0);
            check(find_resident(e->tex_name) != nullptr);
            check(find_resident_by_ps_name(e->ps_name) != nullptr);
            if (e->font_file != nullptr) check(e->font_file[0] != 0 && !has_separator(e->font_file));
            if (e->encoding_file != nullptr) check(std::strstr(e->encoding_file, ".enc") != nullptr);
            if (e->instructions != nullptr) check(std::strchr(e->instructions, '"') == nullptr);
            if (e->headers != nullptr) {
                size_t n = std::strlen(e->headers);
                check(n > 0 && e->headers[0] != ' ' && e->headers[n - 1] != ' ');
                check(std::strstr(e->headers, "  ") == nullptr);
            }
            // The definition that a section writes for a font set in it.
            static FontDescriptor font;
            font = FontDescriptor{};
            font.scaled_size = 655360;
            font.resident = e;
            SectionFont entry;
            entry.font = &font;
            for (uint16_t& word : entry.chars_used) word = 0xa5a5;
            download_font(entry, 1);
            check(e->sent == 1);
        }
    }
    clear_resident_sent();
    order_font_map();
    order_font_map();
    return 0;
}
