#include "dvi/dvi_input.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/limits.hpp"

#include "base/messages.hpp"
#include "platform/platform.hpp"

namespace quorv {

DviInput dvi_input;

namespace {
// " NAME", or nothing when the file has no name.
std::string named() {
    std::string text;
    if (dvi_input.name != nullptr && dvi_input.name[0] != 0) text.append(1, ' ').append(printable(dvi_input.name));
    return text;
}
}  // namespace

void dvi_eof() {
    report_error(format_error("! unexpected eof on DVI file%s", named().c_str()));
    end_run(1);
}

void bad_dvi(const char* what) {
    report_error(format_error("! Bad DVI file%s: %s", named().c_str(), what));
    end_run(1);
}

void packet_overrun() {
    report_error("! unexpected end of virtual packet");
    end_run(1);
}

namespace {

// The memory of the loaded file, kept from run to run.
uint8_t* file_memory = nullptr;
size_t file_capacity = 0;

}  // namespace

int read_file_byte() {
    // With a copy in memory, read_u8() gets here only when file_cursor has reached file_end.
    if (dvi_input.file_start != nullptr) dvi_eof();
    int c = getc_unlocked(dvi_input.stream);
    if (c == EOF) dvi_eof();
    return c;
}

void load_dvi_file() {
    std::FILE* f = dvi_input.stream;
    if (f == nullptr || dvi_input.file_start != nullptr) return;
    long start = std::ftell(f);
    // Memory offsets must equal file offsets, so only a seekable stream at position 0 is loaded.
    if (start != 0 || std::fseek(f, 0, SEEK_END) != 0) return;
    long size = std::ftell(f);
    if (std::fseek(f, 0, SEEK_SET) != 0 || size < 0) return;
    size_t wanted = static_cast<size_t>(size) + 1;   // one more to see the end
    if (wanted > file_capacity) {
        platform::release_block(file_memory, file_capacity);
        file_memory = static_cast<uint8_t*>(platform::allocate_block(wanted));
        // Capacity 0 after a failure makes a later call allocate again instead of reading into
        // null.
        file_capacity = file_memory != nullptr ? wanted : 0;
        if (file_memory == nullptr) return;
    }
    size_t got = std::fread(file_memory, 1, wanted, f);
    if (got == wanted) {
        // The file grew since it was measured: read the rest as it comes.
        std::fseek(f, 0, SEEK_SET);
        return;
    }
    dvi_input.file_start = file_memory;
    dvi_input.file_cursor = file_memory;
    dvi_input.file_end = file_memory + got;
}

void load_dvi_stream() {
    std::FILE* f = dvi_input.stream;
    if (f == nullptr || dvi_input.file_start != nullptr) return;
    // Read in growing steps; the memory of an earlier run is used again.
    size_t size = 0;
    for (;;) {
        if (size == file_capacity) {
            size_t wanted = file_capacity < (size_t{1} << 20) ? size_t{1} << 20 : file_capacity * 2;
            if (wanted > static_cast<size_t>(limits::max_dvi_stream_bytes) + 1)
                wanted = static_cast<size_t>(limits::max_dvi_stream_bytes) + 1;
            if (wanted <= size)
                report_error(format_error("! DVI file%s is larger than %lld bytes, the most read from a pipe",
                                          named().c_str(), static_cast<long long>(limits::max_dvi_stream_bytes)));
            uint8_t* grown = static_cast<uint8_t*>(platform::allocate_block(wanted));
            if (grown == nullptr) report_error("! no memory");
            if (size > 0) std::memcpy(grown, file_memory, size);
            platform::release_block(file_memory, file_capacity);
            file_memory = grown;
            file_capacity = wanted;
        }
        size_t got = std::fread(file_memory + size, 1, file_capacity - size, f);
        size += got;
        if (got == 0) break;
    }
    if (std::ferror(f)) report_error(format_error("! DVI file%s can't be read", named().c_str()));
    dvi_input.file_start = file_memory;
    dvi_input.file_cursor = file_memory;
    dvi_input.file_end = file_memory + size;
}

long dvi_tell() {
    if (dvi_input.file_start != nullptr) return dvi_input.file_cursor - dvi_input.file_start;
    return std::ftell(dvi_input.stream);
}

void dvi_seek(long position) {
    if (dvi_input.file_start != nullptr) {
        // Positions come from reading the file, never from outside it.
        long size = dvi_input.file_end - dvi_input.file_start;
        // A position past the end lands on file_end, where the next file read reports eof; a
        // negative one leaves the cursor alone.
        if (position >= 0) dvi_input.file_cursor = dvi_input.file_start + (position < size ? position : size);
        return;
    }
    std::fseek(dvi_input.stream, position, SEEK_SET);
}

long long dvi_bytes_left() {
    if (dvi_input.file_start != nullptr) return dvi_input.file_end - dvi_input.file_cursor;
    return platform::bytes_left(dvi_input.stream);
}

void skip_font_def(int count) {
    // The 12 covers three 4-byte fields, so fnt_def1 skips 13 bytes before the two lengths.
    skip_bytes(count + 12);
    int area_length = read_u8();
    int name_length = read_u8();
    skip_bytes(area_length + name_length);
}

}  // namespace quorv
