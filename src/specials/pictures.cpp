// Bitmap pictures: PCX, MSP and BMP files reduced to one bit per pixel (a
// pixel is white only when its color is pure white) and written as an image
// inside the figure frame. A picture is read whole and decoded completely
// before anything is written, so that a damaged file is refused with a
// message instead of leaving half an image in the document.
#include "specials/pictures.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/file_search.hpp"
#include "config/search_paths.hpp"
#include "output/output_stream.hpp"
#include "specials/specials.hpp"

namespace quorv {

namespace {

// The one bounds-checked reader of the three formats: little-endian
// numbers; a read past the end gives 0 and marks the cursor short.
struct PictureBytes {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool short_read = false;

    uint8_t u8() {
        if (pos >= size) {
            short_read = true;
            return 0;
        }
        return data[pos++];
    }
    uint16_t u16() {
        const unsigned lo = u8();
        return static_cast<uint16_t>(lo | (unsigned{u8()} << 8));
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | (uint32_t{u16()} << 16);
    }
    void seek(uint64_t to) {
        if (to > size) {
            short_read = true;
            pos = size;
        } else {
            pos = static_cast<size_t>(to);
        }
    }
    void skip(uint64_t n) { seek(pos + n); }
    // Copies n bytes (zeros past the end, marking the cursor short).
    void read(uint8_t* to, size_t n) {
        const size_t available = pos < size ? size - pos : 0;
        const size_t k = n < available ? n : available;
        if (k > 0) std::memcpy(to, data + pos, k);
        pos += k;
        if (k < n) {
            std::memset(to + k, 0, n - k);
            short_read = true;
        }
    }
};

// A decoded picture: rows of one bit per pixel, 1 white, top row first
// unless bottom_up.
struct Bitmap {
    long width = 0, height = 0;
    long row_bytes = 0;
    std::vector<uint8_t> bits;
    uint8_t* row(long y) { return bits.data() + y * row_bytes; }
};

// Refuses a size that is empty or beyond the caps.
bool picture_size_ok(long width, long height, const char* name) {
    if (width <= 0 || height <= 0) {
        special_error(format_error("zq:graph: %s: picture of %ld by %ld pixels has nothing to show", name, width,
                                   height));
        return false;
    }
    const long row_bytes = (width + 7) / 8;
    if (width > limits::max_picture_side || height > limits::max_picture_side ||
        row_bytes * height > limits::max_picture_bitmap_bytes) {
        special_error(format_error("zq:graph: %s: picture of %ld by %ld pixels is too large", name, width, height));
        return false;
    }
    return true;
}

// A file that cannot hold the `least` bytes its declared size needs is
// refused before anything is allocated for that size.
bool holds_picture(const PictureBytes& in, uint64_t least, const char* name) {
    if (least <= in.size) return true;
    special_error(format_error("zq:graph: %s: the file ends before the picture does", name));
    return false;
}

// Sizes the bitmap, or refuses a size that is empty or beyond the caps.
bool make_bitmap(Bitmap& image, long width, long height, const char* name) {
    if (!picture_size_ok(width, height, name)) return false;
    const long row_bytes = (width + 7) / 8;
    image.width = width;
    image.height = height;
    image.row_bytes = row_bytes;
    image.bits.assign(static_cast<size_t>(row_bytes * height), 0xFF);
    return true;
}

void set_black(uint8_t* row, long x) { row[x >> 3] = static_cast<uint8_t>(row[x >> 3] & ~(0x80 >> (x & 7))); }

bool refuse_short(const PictureBytes& in, const char* name) {
    if (!in.short_read) return false;
    special_error(format_error("zq:graph: %s: the file ends before the picture does", name));
    return true;
}

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool white() const { return r == 255 && g == 255 && b == 255; }
};

// --- Writing ---

enum class ImageForm { pcx, msp, bmp };

void begin_picture(long pw, long ph, float w, float h, const char* name) {
    progress_file(name, false);
    sync_position();
    emit_text("@beginspecial @setspecial");
    out.figure_open = true;
    if (!settings.no_comments) {
        emit_token("%%BeginDocument: zq:graph");
        emit_token(name);
        emit_newline();
        out.figure_document_open = true;
    }
    if (!(w > 0)) w = static_cast<float>(pw);
    if (!(h > 0)) h = static_cast<float>(ph);
    emit_fixed2(72.0 * w / settings.hres);
    emit_fixed2(72.0 * h / settings.vres);
    emit_newline();
    emit_token("scale");
    if (debugging(D_SPECIAL)) {
        debug_print("\nzq:graph: %s width  %ld pixels scaled to %.1f pixels\n", name, pw,
                     static_cast<double>(w));
        debug_print("zq:graph: %s height %ld pixels scaled to %.1f pixels\n", name, ph,
                     static_cast<double>(h));
    }
}

void end_picture() {
    if (!settings.no_comments) {
        emit_raw_text("\n%%EndDocument\n");
        out.output_column = 0;
        out.at_delimiter = true;
        out.figure_document_open = false;
    }
    emit_text("@endspecial");
    out.figure_open = false;
    progress_print(">");
}

// The image with its header: sample width, height and matrix by the form
// of the file (PCX and MSP rows run from the top, BMP rows from the bottom).
void write_picture(Bitmap& image, ImageForm form, bool bottom_up, float w, float h, const char* name) {
    begin_picture(image.width, image.height, w, h, name);
    const long S = form == ImageForm::bmp ? image.width : image.row_bytes * 8;
    const long H = image.height;
    emit_token(form == ImageForm::pcx ? "/picstr " : "/picstr");
    emit_number(static_cast<int32_t>(image.row_bytes));
    emit_token("string def");
    emit_number(static_cast<int32_t>(S));
    emit_number(static_cast<int32_t>(H));
    emit_number(1);
    if (form == ImageForm::pcx) emit_newline();
    emit_token("[");
    const long matrix[6] = {S, 0, 0, bottom_up ? H : -H, 0, bottom_up ? H : 0};
    for (long m : matrix) emit_number(static_cast<int32_t>(m));
    emit_token("]");
    emit_text("{currentfile picstr readhexstring pop} image");
    // Rows go out in the order of the file.
    for (long y = 0; y < H; ++y) {
        emit_newline();
        emit_hex(image.row(y), image.row_bytes);
    }
    end_picture();
}

// --- PCX ---

const Rgb standard_colors[16] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
    {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

void read_pcx(PictureBytes& in, const char* name, float w, float h) {
    if (in.size < 128 || in.data[0] != 10 || in.data[2] != 1) {
        special_error("zq:graph: Unable to Read Valid PCX Header");
        return;
    }
    in.seek(1);
    const int version = in.u8();
    in.u8();
    const int bits = in.u8();
    const long xmin = in.u16(), ymin = in.u16(), xmax = in.u16(), ymax = in.u16();
    in.seek(16);
    Rgb header_colors[16];
    for (Rgb& c : header_colors) {
        c.r = in.u8();
        c.g = in.u8();
        c.b = in.u8();
    }
    in.seek(65);
    const int planes = in.u8();
    const long plane_bytes = in.u16();
    if (bits != 1 && bits != 4 && bits != 8) {
        report_error("zq:graph: Unable to Decode this PCX file");
        return;
    }
    if (planes > 4) {
        special_error(format_error("zq:graph: %s: PCX pictures of %d planes are not supported", name, planes));
        return;
    }
    Rgb palette[256];
    auto take_header_colors = [&] {
        for (int i = 0; i < 16; ++i) palette[i] = header_colors[i];
    };
    auto black_and_white = [&] { palette[1] = {255, 255, 255}; };
    if (version == 0) {
        take_header_colors();
    } else if (version == 2) {
        if (planes > 1) take_header_colors();
        else black_and_white();
    } else if (version == 3) {
        if (planes > 1) {
            for (int i = 0; i < 16; ++i) palette[i] = standard_colors[i];
        } else {
            black_and_white();
        }
    } else if (in.size >= 128 + 769 && in.data[in.size - 769] == 12) {
        const uint8_t* p = in.data + in.size - 768;
        for (int i = 0; i < 256; ++i, p += 3) palette[i] = {p[0], p[1], p[2]};
    } else {
        take_header_colors();
    }

    if (!picture_size_ok(xmax - xmin + 1, ymax - ymin + 1, name)) return;
    // A run of two bytes fills at most 63 bytes of a line, and no run goes
    // on into the next line.
    const uint64_t line_bytes = static_cast<uint64_t>(plane_bytes) * static_cast<uint64_t>(planes);
    if (!holds_picture(in, 128 + static_cast<uint64_t>(ymax - ymin + 1) * ((2 * line_bytes + 62) / 63), name)) return;
    Bitmap image;
    if (!make_bitmap(image, xmax - xmin + 1, ymax - ymin + 1, name)) return;
    // Three or four planes of eight bits hold red, green and blue directly.
    const bool direct_color = bits == 8 && planes >= 3;
    std::vector<uint8_t> line(static_cast<size_t>(plane_bytes * (planes > 0 ? planes : 1)));
    auto plane_byte = [&](int k, long i) -> unsigned {
        return i < plane_bytes ? line[static_cast<size_t>(k * plane_bytes + i)] : 0u;
    };
    in.seek(128);
    for (long y = 0; y < image.height; ++y) {
        std::fill(line.begin(), line.end(), 0);
        const size_t full = static_cast<size_t>(plane_bytes) * static_cast<size_t>(planes);
        size_t filled = 0;
        while (filled < full && !in.short_read) {
            const uint8_t b = in.u8();
            if ((b & 0xC0) == 0xC0) {
                const uint8_t value = in.u8();
                for (int n = b & 0x3F; n > 0 && filled < full; --n) line[filled++] = value;
            } else {
                line[filled++] = b;
            }
        }
        if (refuse_short(in, name)) return;
        uint8_t* row = image.row(y);
        for (long x = 0; x < image.width; ++x) {
            bool white;
            if (direct_color) {
                white = plane_byte(0, x) == 255 && plane_byte(1, x) == 255 && plane_byte(2, x) == 255;
            } else {
                unsigned index = 0;
                if (bits == 1) {
                    for (int k = 0; k < planes; ++k) index |= ((plane_byte(k, x >> 3) >> (7 - (x & 7))) & 1u) << k;
                } else if (bits == 4) {
                    const unsigned b = plane_byte(0, x >> 1);
                    index = (x & 1) ? (b & 15) : (b >> 4);
                } else {
                    index = plane_byte(0, x);
                }
                white = palette[index].white();
            }
            if (!white) set_black(row, x);
        }
    }
    write_picture(image, ImageForm::pcx, false, w, h, name);
}

// --- MSP ---

void read_msp(PictureBytes& in, const char* name, float w, float h) {
    if (in.size < 26) {
        report_error("zq:graph: Unable to Read Valid MSP Header");
        return;
    }
    const bool version2 = in.data[0] == 'L';
    in.seek(4);
    const long width = in.u16(), height = in.u16();
    if (!picture_size_ok(width, height, name)) return;
    // Version 1 holds every row; version 2 at least a count for each.
    const uint64_t rows = static_cast<uint64_t>(height);
    if (!holds_picture(in, 32 + rows * (version2 ? 2 : static_cast<uint64_t>((width + 7) / 8)), name)) return;
    Bitmap image;
    if (!make_bitmap(image, width, height, name)) return;
    in.seek(32);
    if (!version2) {
        for (long y = 0; y < image.height; ++y) in.read(image.row(y), static_cast<size_t>(image.row_bytes));
    } else {
        std::vector<uint16_t> counts(static_cast<size_t>(height));
        for (uint16_t& c : counts) c = in.u16();
        for (long y = 0; y < image.height && !in.short_read; ++y) {
            uint8_t* row = image.row(y);
            long x = 0;
            for (long n = counts[static_cast<size_t>(y)]; n > 0 && !in.short_read;) {
                const int k = in.u8();
                if (k == 0) {
                    int count = in.u8();
                    const uint8_t value = in.u8();
                    for (; count > 0; --count, ++x)
                        if (x < image.row_bytes) row[x] = value;
                    n -= 3;
                } else {
                    for (int i = 0; i < k; ++i, ++x) {
                        const uint8_t value = in.u8();
                        if (x < image.row_bytes) row[x] = value;
                    }
                    n -= 1 + k;
                }
            }
        }
    }
    if (refuse_short(in, name)) return;
    write_picture(image, ImageForm::msp, false, w, h, name);
}

// --- BMP ---

struct BmpHeader {
    long width = 0, height = 0;
    int bits = 0;
    uint32_t compression = 0;
    uint32_t colors_used = 0;
    bool os2 = false;
    bool top_down = false;
};

// The run-length decoders keep their place between rows: a delta may move
// on by whole rows, and after the end of the bitmap every row keeps the fill.
struct RleState {
    long pending_x = 0;
    long rows_to_skip = 0;
    bool ended = false;
};

void put_pixel(uint8_t* row, long x, unsigned value, bool nibbles) {
    if (!nibbles) {
        row[x] = static_cast<uint8_t>(value);
    } else if (x & 1) {
        row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (value & 15));
    } else {
        row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | ((value & 15) << 4));
    }
}

// One row of RLE8 (nibbles false) or RLE4 data into `row`, prefilled.
void read_rle_row(PictureBytes& in, RleState& rle, uint8_t* row, long width, bool nibbles) {
    if (rle.ended) return;
    if (rle.rows_to_skip > 0) {
        --rle.rows_to_skip;
        return;
    }
    long x = rle.pending_x;
    rle.pending_x = 0;
    while (!in.short_read) {
        const unsigned c1 = in.u8(), c2 = in.u8();
        if (c1 > 0) {
            for (unsigned i = 0; i < c1; ++i, ++x) {
                if (x >= width) continue;
                const unsigned value = !nibbles ? c2 : (i & 1) ? (c2 & 15) : (c2 >> 4);
                put_pixel(row, x, value, nibbles);
            }
        } else if (c2 == 0) {
            return;
        } else if (c2 == 1) {
            rle.ended = true;
            return;
        } else if (c2 == 2) {
            const unsigned dx = in.u8(), dy = in.u8();
            x += dx;
            if (dy > 0) {
                rle.rows_to_skip = dy - 1;
                rle.pending_x = x;
                return;
            }
        } else {
            // An absolute run may begin in the middle of a byte (after a run
            // of odd length): its pixels go on from there, none is lost.
            const unsigned byte_count = nibbles ? (c2 + 1) / 2 : c2;
            unsigned byte = 0;
            for (unsigned i = 0; i < c2; ++i, ++x) {
                unsigned value;
                if (!nibbles) {
                    value = in.u8();
                } else if ((i & 1) == 0) {
                    byte = in.u8();
                    value = byte >> 4;
                } else {
                    value = byte & 15;
                }
                if (x < width) put_pixel(row, x, value, nibbles);
            }
            if (byte_count & 1) in.u8();
        }
    }
}

void read_bmp(PictureBytes& in, const char* name, float w, float h) {
    if (in.size < 14) {
        special_error("zq:graph: Unable to Read Valid BMP Header");
        return;
    }
    in.seek(10);
    const uint32_t data_offset = in.u32();
    const uint32_t info_size = in.u32();
    BmpHeader bmp;
    if (info_size == 12) {
        bmp.os2 = true;
        if (in.size < 26) {
            special_error("zq:graph: Unable to Read Valid BMP Info");
            return;
        }
        bmp.width = in.u16();
        bmp.height = in.u16();
        in.u16();
        bmp.bits = in.u16();
    } else {
        if (in.size < 54) {
            special_error("zq:graph: Unable to Read Valid BMP Info");
            return;
        }
        bmp.width = static_cast<int32_t>(in.u32());
        const int32_t height = static_cast<int32_t>(in.u32());
        // A negative height stores the rows top first.
        bmp.top_down = height < 0;
        bmp.height = bmp.top_down ? -static_cast<long>(height) : height;
        in.u16();
        bmp.bits = in.u16();
        bmp.compression = in.u32();
        in.skip(12);
        bmp.colors_used = in.u32();
    }
    if (bmp.compression == 2 && bmp.bits != 4) {
        special_error(format_error("zq:graph: Can't do BMP RLE4 with %d bits per pixel", bmp.bits));
        return;
    }
    if (bmp.compression == 1 && bmp.bits != 8) {
        special_error(format_error("zq:graph: Can't do BMP RLE8 with %d bits per pixel", bmp.bits));
        return;
    }
    // Bit fields (compression 3) say where the colors lie in pixels of 16
    // or 32 bits.
    const bool bitfields = bmp.compression == 3 && !bmp.os2 && (bmp.bits == 16 || bmp.bits == 32);
    if (bmp.compression > 2 && !bitfields) {
        special_error("zq:graph: Unknown BMP compression");
        return;
    }
    // The masks of red, green and blue: those of the file, or the fixed
    // layouts of uncompressed pixels (five bits each in 16, a byte each in 32).
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bmp.bits == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
    }
    uint64_t palette_start = 14 + uint64_t{info_size};
    if (bitfields) {
        in.seek(54);
        uint32_t given[3];
        for (uint32_t& m : given) m = in.u32();
        // The short information header has them after it.
        if (info_size == 40) palette_start += 12;
        if (given[0] != 0 || given[1] != 0 || given[2] != 0)
            for (int i = 0; i < 3; ++i) masks[i] = given[i];
    }
    if (!picture_size_ok(bmp.width, bmp.height, name)) return;

    // The palette follows the information header, whatever its length (and
    // the masks, when they follow the header).
    in.seek(palette_start);
    uint64_t entries = bmp.colors_used;
    if (entries == 0) entries = bmp.bits == 4 ? 16 : bmp.bits == 1 ? 2 : bmp.bits == 8 ? 256 : bmp.bits == 2 ? 4 : 0;
    const int entry_size = bmp.os2 ? 3 : 4;
    // A palette never reaches into the pixels where the file says they start
    // (an OS/2 header gives no count of colors).
    const bool offset_valid = data_offset >= palette_start && data_offset < in.size;
    if (offset_valid && entries > (data_offset - palette_start) / entry_size)
        entries = (data_offset - palette_start) / entry_size;
    bool dark[256];
    int palette_size = 0;
    for (uint64_t i = 0; i < entries && i < 256; ++i) {
        uint8_t e[4];
        in.read(e, static_cast<size_t>(entry_size));
        dark[palette_size++] = !(e[0] == 255 && e[1] == 255 && e[2] == 255);
    }
    if (entries > 256) in.skip((entries - 256) * static_cast<uint64_t>(entry_size));
    if (refuse_short(in, name)) return;
    // Indices past the palette are taken as white, the fill of the rows
    // that run-length data leaves alone among them.
    for (int i = palette_size; i < 256; ++i) dark[i] = false;
    // The pixels start where the file header says, when that lies past the
    // palette inside the file; otherwise right after the palette.
    if (offset_valid) in.seek(data_offset);

    const uint64_t row_bits = static_cast<uint64_t>(bmp.width) * static_cast<uint64_t>(bmp.bits);
    const size_t source_bytes = static_cast<size_t>((row_bits + 7) / 8);
    const size_t padded_bytes = (source_bytes + 3) & ~size_t{3};
    const bool run_length = bmp.compression == 1 || bmp.compression == 2;
    if (!run_length && padded_bytes * static_cast<uint64_t>(bmp.height) > in.size - in.pos) {
        special_error(format_error("zq:graph: %s: the file ends before the picture does", name));
        return;
    }
    Bitmap image;
    if (!make_bitmap(image, bmp.width, bmp.height, name)) return;
    std::vector<uint8_t> source(source_bytes + 4);
    RleState rle;
    for (long y = 0; y < image.height; ++y) {
        std::fill(source.begin(), source.end(), 0xFF);
        if (!run_length) {
            in.read(source.data(), source_bytes);
            in.skip(padded_bytes - source_bytes);
        } else {
            read_rle_row(in, rle, source.data(), image.width, bmp.compression == 2);
        }
        if (refuse_short(in, name)) return;
        uint8_t* row = image.row(y);
        const long width = image.width;
        switch (bmp.bits) {
        case 1: {
            const bool invert = !dark[0];
            for (long i = 0; i < image.row_bytes; ++i) row[i] = invert ? static_cast<uint8_t>(~source[i]) : source[i];
            if (width % 8 != 0) row[image.row_bytes - 1] |= static_cast<uint8_t>(0xFF >> (width % 8));
            break;
        }
        case 2:
        case 4:
        case 8:
            for (long x = 0; x < width; ++x) {
                unsigned index;
                if (bmp.bits == 8) index = source[x];
                else if (bmp.bits == 4) index = (x & 1) ? (source[x >> 1] & 15) : (source[x >> 1] >> 4);
                else index = (source[x >> 2] >> (6 - 2 * (x & 3))) & 3;
                if (dark[index]) set_black(row, x);
            }
            break;
        case 16:
        case 32:
            // White when every bit of each color is set.
            for (long x = 0; x < width; ++x) {
                const uint8_t* p = &source[static_cast<size_t>(x * (bmp.bits / 8))];
                uint32_t v = p[0] | (uint32_t{p[1]} << 8);
                if (bmp.bits == 32) v |= (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
                if ((v & masks[0]) != masks[0] || (v & masks[1]) != masks[1] || (v & masks[2]) != masks[2])
                    set_black(row, x);
            }
            break;
        case 24:
            for (long x = 0; x < width; ++x) {
                const uint8_t* p = &source[static_cast<size_t>(x * 3)];
                if (!(p[0] == 255 && p[1] == 255 && p[2] == 255)) set_black(row, x);
            }
            break;
        default:
            break;   // other bit counts print white
        }
    }
    write_picture(image, ImageForm::bmp, !bmp.top_down, w, h, name);
}

enum class PictureKind { none, pcx, msp, bmp };

// The kind, told by the first four bytes.
PictureKind kind_of(const uint8_t* data, size_t size) {
    if (size >= 3 && data[0] == 10 && data[2] == 1) return PictureKind::pcx;
    if (size >= 4 && (std::memcmp(data, "DanM", 4) == 0 || std::memcmp(data, "LinS", 4) == 0)) return PictureKind::msp;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return PictureKind::bmp;
    return PictureKind::none;
}

// Reads an open picture whole; false when it is larger than the cap.
bool read_picture_file(std::FILE* file, std::vector<uint8_t>& bytes) {
    uint8_t block[16384];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        if (bytes.size() + n > static_cast<size_t>(limits::max_picture_file_bytes)) return false;
        bytes.insert(bytes.end(), block, block + n);
    }
    return true;
}

}  // namespace

void decode_picture(const uint8_t* data, size_t size, const char* name, float width, float height) {
    PictureBytes in{data, size};
    switch (kind_of(data, size)) {
    case PictureKind::pcx: read_pcx(in, name, width, height); break;
    case PictureKind::msp: read_msp(in, name, width, height); break;
    case PictureKind::bmp: read_bmp(in, name, width, height); break;
    case PictureKind::none: report_error(format_error("zq:graph: %s: File not found", name)); break;
    }
}

void include_bitmap(const char* name, float width, float height) {
    static const char* const extensions[] = {".pcx", ".msp", ".bmp"};
    char found[256];
    const size_t length = std::strlen(name);
    if (length + 4 >= sizeof found) {
        special_error(format_error("zq:graph: %.60s...: file name too long", name));
        return;
    }
    if (refused_in_secure_mode(name)) return;
    std::memcpy(found, name, length + 1);
    std::FILE* file = search(paths.fig, found, "rb");
    for (const char* extension : extensions) {
        if (file != nullptr) break;
        std::memcpy(found + length, extension, 5);
        file = search(paths.fig, found, "rb");
    }
    if (file == nullptr) {
        report_error(format_error("zq:graph: %s: File not found", name));
        return;
    }
    std::vector<uint8_t> bytes;
    const bool whole = read_picture_file(file, bytes);
    close_file(file);
    if (!whole) {
        special_error(format_error("zq:graph: %s: picture file larger than %ld bytes", found,
                                   limits::max_picture_file_bytes));
        return;
    }
    if (kind_of(bytes.data(), bytes.size()) == PictureKind::none) {
        report_error(format_error("zq:graph: %s: File not found", name));
        return;
    }
    decode_picture(bytes.data(), bytes.size(), found, width, height);
}

}  // namespace quorv
