// PK fonts: finding, loading and unpacking, and the raster memory that holds
// the packed characters.
#pragma once
#include <cstdint>
#include <cstdio>

#include "fonts/font_records.hpp"

namespace quorv {

// Opens the PK data of a font (library, neighbouring resolutions, generation,
// last-resort sizes); true when something was opened, with loaded_dpi set.
bool find_pk(FontDescriptor* font);
// Loads a font as a bitmap font, or its TFM widths alone when no PK data
// exist (with one warning that says so).
void load_pk(FontDescriptor* font);
// Why the last find_pk that failed found nothing: "no PK file", and what
// became of the attempt to make one ("no PK file, generator mktexpk not
// found").
const char* pk_missing_reason();

// Unpacks the raster part of a raster block into `out` (zeroed, height rows
// of ceil(width/16) 16-bit words, bytes left to right); returns the raster
// bytes consumed. Never reads more than `raster_bytes`: a raster that ends
// early leaves rows unfilled, which is the unpacking error.
long unpack_pk(const uint8_t* raster, long raster_bytes, uint8_t* out, int32_t width, int32_t height, int flag);

// The PK file-name buffer: the last name formatted with "%s.%dpk", or the
// library member named by the font-library code; every PK message prints it.
constexpr int pk_file_name_size = 512;
extern char pk_file_name[pk_file_name_size];
// Set when the open PK data belong to a font library, whose file stays open.
extern bool pk_in_library;

// Where find_pk looks. The defaults are the real library, search and
// generation routines; tests put fakes here to watch the search order.
struct PkSources {
    std::FILE* (*library)(const char* name, int dpi);
    std::FILE* (*search)(const char* path, const char* file_name, const char* mode, const char* font_name,
                         int dpi);
    void (*generate)(const char* name, int dpi, int base_dpi);
    int (*close)(std::FILE* stream);
};
extern PkSources pk_sources;

// Raster memory: blocks carved from 8192-byte chunks, never freed one by one.
// Every PK raster block (and compressed block) carries a hidden header just
// before the byte `packed` points to: its allocated length, and whether it
// is a block of its own (which alone may be given back).
constexpr long raster_chunk_size = 8192;
constexpr long raster_own_block_limit = 240;  // larger blocks never come from a chunk when compressing
struct RasterPool {
    uint8_t* free_part = nullptr;
    long free_count = 0;
};
extern RasterPool raster_pool;

// A block of n bytes for a PK character or a compressed one: a block of its
// own above 240 bytes when compression is on, so that it can be replaced.
uint8_t* raster_block(long n);
// A block for a virtual-font packet: from the pool when it fits, else a new
// chunk, or a block of its own above 240 bytes (the pool then counts as full).
uint8_t* packet_block(long n);
// The allocated length of a raster block and whether it stands alone.
long raster_block_length(const uint8_t* block);
bool raster_block_is_own(const uint8_t* block);
// Gives back a block of its own (used when a compressed form replaces it).
void free_raster_block(uint8_t* block);
// Section output calls this at the start of a section: the free part of the
// current chunk moves to an even address.
void align_raster_pool();

// Dimensions of a raster block: the flag byte and the width, height and
// offsets (1, 2 or 4 bytes by form); header_length is 5, 9 or 17.
struct RasterHeader {
    int flag;
    int32_t width, height, x_offset, y_offset;
    int header_length;
};
RasterHeader read_raster_header(const uint8_t* block);

// Resets the once-per-run flags and the pool (tests).
void reset_pk_state();

}  // namespace quorv
