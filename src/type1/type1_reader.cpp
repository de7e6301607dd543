// Reading a Type 1 font in its two forms: PFA (text, the private part as
// hexadecimal lines) and PFB (segments of ASCII and binary data). The private
// part is decrypted into one buffer; the cleartext goes out line by line.
#include "type1/type1_reader.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/limits.hpp"
#include "type1/eexec.hpp"
#include "type1/type1_font.hpp"

namespace quorv::t1 {

namespace {

void offer_cleartext(const char* line, std::size_t length) {
    int mark = font.parse_active ? parse_encoding_line(line, length) : not_held;
    cleartext_line(line, length, mark);
}

// Hexadecimal digit values; 16 for white space, 17 for anything else.
struct HexTable {
    uint8_t value[256];
    constexpr HexTable() : value() {
        for (int c = 0; c < 256; ++c) value[c] = 17;
        for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<uint8_t>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<uint8_t>(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<uint8_t>(c - 'A' + 10);
        for (int c : {' ', '\t', '\r', '\n', '\f'}) value[c] = 16;
    }
};
constexpr HexTable hex_table;

// A line of the file, of any length, its line end included; the buffer is
// kept from line to line.
struct LineReader {
    char* data = nullptr;
    std::size_t capacity = 0;
    ~LineReader() { std::free(data); }
    long read(std::FILE* f) { return static_cast<long>(getline(&data, &capacity, f)); }
};

// The line without its line end.
std::size_t content_length(const char* line, std::size_t n) {
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    return n;
}

bool zeros_line(const char* line, std::size_t length, std::size_t size) {
    if (length == 0 || length == size) return false;  // needs a line end
    for (std::size_t i = 0; i < length; ++i)
        if (line[i] != '0') return false;
    return true;
}

void end_private_part() {
    select_segments();
    write_private_part();
}

}  // namespace

bool read_pfa(std::FILE* f) {
    enum { cleartext, encrypted, trailer } state = cleartext;
    bool first_encrypted = true;
    int carried = -1;  // a digit left over from an odd-length line
    LineReader reader;
    std::size_t filled = 0;  // bytes of the private part decrypted so far
    font.priv.clear();
    font.key = eexec_key;
    long got;
    while ((got = reader.read(f)) > 0) {
        const char* line = reader.data;
        const std::size_t size = static_cast<std::size_t>(got);
        if (state == cleartext) {
            bool eexec = std::string_view(line, size).find("currentfile eexec") != std::string_view::npos;
            offer_cleartext(line, size);
            if (eexec) state = encrypted;
            continue;
        }
        if (state == trailer) {
            write_text(line, size);
            continue;
        }
        if (first_encrypted) {
            choose_glyph_names();
            first_encrypted = false;
        }
        std::size_t length = content_length(line, size);
        if (zeros_line(line, length, size)) {
            font.priv.resize(filled);
            end_private_part();
            write_text(line, size);
            state = trailer;
            continue;
        }
        if (static_cast<int64_t>(filled) + static_cast<int64_t>(length / 2 + 1) > limits::type1_private_bytes)
            return false;
        if (font.priv.size() < filled + length / 2 + 1)
            font.priv.resize(std::max(font.priv.size() * 2, filled + length / 2 + 16384));
        uint8_t* to = font.priv.data() + filled;
        uint16_t key = font.key;
        for (std::size_t i = 0; i < length; ++i) {
            uint8_t v = hex_table.value[static_cast<unsigned char>(line[i])];
            if (v > 15) {
                if (v == 16) continue;
                return false;  // not hexadecimal: no PFA private part
            }
            if (carried < 0) {
                carried = v;
            } else {
                *to++ = decrypt_byte(static_cast<uint8_t>(carried * 16 + v), key);
                carried = -1;
            }
        }
        font.key = key;
        filled = static_cast<std::size_t>(to - font.priv.data());
    }
    // The caller's closing comment must start a line of its own.
    close_open_line();
    return state == trailer;
}

// The header of a PFB segment: 128, the type (1 text, 2 binary, 3 the end)
// and, but for the end, the length in four bytes, lowest first.
bool read_pfb_segment_header(std::FILE* f, int& type, uint32_t& length) {
    uint8_t h[6];
    std::size_t got = std::fread(h, 1, 6, f);
    if (got < 2 || h[0] != 0x80) return false;
    type = h[1];
    length = 0;
    if (type == 3) return true;
    if (got < 6 || (type != 1 && type != 2)) return false;
    length = h[2] | (h[3] << 8) | (h[4] << 16) | (static_cast<uint32_t>(h[5]) << 24);
    return true;
}

bool read_pfb(std::FILE* f) {
    // First pass: the segment headers, the total of the binary data, and
    // every declared length checked against the file.
    if (std::fseek(f, 0, SEEK_END) != 0) return false;
    const long file_size = std::ftell(f);
    if (file_size < 0 || std::fseek(f, 0, SEEK_SET) != 0) return false;
    int64_t binary_total = 0;
    long at = 0;
    for (;;) {
        int type;
        uint32_t length;
        if (!read_pfb_segment_header(f, type, length)) return false;
        if (type == 3) break;
        at += 6;
        if (static_cast<int64_t>(length) > file_size - at) return false;
        if (type == 2) binary_total += length;
        if (binary_total > limits::type1_private_bytes) return false;
        at += static_cast<long>(length);
        if (std::fseek(f, at, SEEK_SET) != 0) return false;
    }
    if (std::fseek(f, 0, SEEK_SET) != 0) return false;

    // Second pass.
    enum { cleartext, encrypted, trailer } state = cleartext;
    std::string line;
    bool after_cr = false;  // a line feed right after a carriage return ends nothing
    auto finish_line = [&]() {
        if (line.empty()) return;
        line.push_back('\n');
        if (state == cleartext) offer_cleartext(line.data(), line.size());
        else write_text(line.data(), line.size());
        line.clear();
    };
    uint8_t piece[5120];
    for (;;) {
        int type;
        uint32_t length;
        if (!read_pfb_segment_header(f, type, length)) return false;
        if (type == 3) break;
        if (type == 2) {
            if (state == trailer) return false;
            if (state == cleartext) {
                finish_line();
                state = encrypted;
                font.priv.clear();
                font.priv.reserve(static_cast<std::size_t>(binary_total));
                font.key = eexec_key;
                choose_glyph_names();
            }
        } else if (state == encrypted) {
            end_private_part();
            state = trailer;
            after_cr = false;
        }
        while (length > 0) {
            std::size_t want = length < sizeof piece ? length : sizeof piece;
            std::size_t n = std::fread(piece, 1, want, f);
            if (n != want) return false;
            length -= static_cast<uint32_t>(n);
            if (type == 2) {
                std::size_t at = font.priv.size();
                font.priv.resize(at + n);
                uint8_t* to = font.priv.data() + at;
                uint16_t key = font.key;
                for (std::size_t i = 0; i < n; ++i) to[i] = decrypt_byte(piece[i], key);
                font.key = key;
                continue;
            }
            for (std::size_t i = 0; i < n; ++i) {
                char c = static_cast<char>(piece[i]);
                if (c == '\n' && after_cr) {
                    after_cr = false;
                    continue;
                }
                after_cr = c == '\r';
                if (c == '\r' || c == '\n') {
                    line.push_back('\n');
                    if (state == cleartext) offer_cleartext(line.data(), line.size());
                    else write_text(line.data(), line.size());
                    line.clear();
                } else {
                    line.push_back(c);
                }
            }
        }
    }
    // A last line without its line end still belongs to the font; a file
    // that ends inside its private part still gets it written.
    if (state == encrypted) {
        end_private_part();
        state = trailer;
    }
    finish_line();
    return state == trailer;
}

}  // namespace quorv::t1
