// Reading a Type 1 font in its two forms: PFA (text, the private part as
// hexadecimal lines) and PFB (segments of ASCII and binary data). The private
// part is decrypted into one buffer; the cleartext goes out line by line.
#include "type1/type1_reader.hpp"

#include <cstring>
#include <string>

#include "base/limits.hpp"
#include "type1/eexec.hpp"
#include "type1/type1_font.hpp"

namespace quorv::t1 {

namespace {

// The line without its line end.
std::size_t content_length(const std::string& line) {
    std::size_t n = line.size();
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    return n;
}

void offer_cleartext(const char* line, std::size_t length) {
    int mark = font.parse_active ? parse_encoding_line(line, length) : not_held;
    cleartext_line(line, length, mark);
}

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool zeros_line(const std::string& line, std::size_t length) {
    if (length == 0 || length == line.size()) return false;  // needs a line end
    for (std::size_t i = 0; i < length; ++i)
        if (line[i] != '0') return false;
    return true;
}

// Reads the next line (its line end included) into `line`.
bool read_line(std::FILE* f, std::string& line) {
    line.clear();
    int c;
    while ((c = getc_unlocked(f)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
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
    std::string line;
    font.priv.clear();
    font.key = eexec_key;
    while (read_line(f, line)) {
        if (state == cleartext) {
            bool eexec = line.find("currentfile eexec") != std::string::npos;
            offer_cleartext(line.data(), line.size());
            if (eexec) state = encrypted;
            continue;
        }
        if (state == trailer) {
            write_text(line.data(), line.size());
            continue;
        }
        if (first_encrypted) {
            choose_glyph_names();
            first_encrypted = false;
        }
        std::size_t length = content_length(line);
        if (zeros_line(line, length)) {
            end_private_part();
            write_text(line.data(), line.size());
            state = trailer;
            continue;
        }
        if (static_cast<int64_t>(font.priv.size()) + static_cast<int64_t>(length / 2 + 1) >
            limits::type1_private_bytes)
            return false;
        for (std::size_t i = 0; i < length; ++i) {
            int c = static_cast<unsigned char>(line[i]);
            int v = hex_value(c);
            if (v < 0) {
                if (c == ' ' || c == '\t' || c == '\r' || c == '\f') continue;
                return false;  // not hexadecimal: no PFA private part
            }
            if (carried < 0) {
                carried = v;
            } else {
                font.priv.push_back(decrypt_byte(static_cast<uint8_t>(carried * 16 + v), font.key));
                carried = -1;
            }
        }
    }
    return state == trailer;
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
        uint8_t h[6];
        std::size_t got = std::fread(h, 1, 6, f);
        if (got < 2 || h[0] != 0x80) return false;
        if (h[1] == 3) break;
        if (got < 6 || (h[1] != 1 && h[1] != 2)) return false;
        uint32_t length = h[2] | (h[3] << 8) | (h[4] << 16) | (static_cast<uint32_t>(h[5]) << 24);
        at += 6;
        if (static_cast<int64_t>(length) > file_size - at) return false;
        if (h[1] == 2) binary_total += length;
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
        uint8_t h[6];
        std::size_t got = std::fread(h, 1, 6, f);
        if (got < 2 || h[0] != 0x80) return false;
        if (h[1] == 3) break;
        if (got < 6 || (h[1] != 1 && h[1] != 2)) return false;
        uint32_t length = h[2] | (h[3] << 8) | (h[4] << 16) | (static_cast<uint32_t>(h[5]) << 24);
        if (h[1] == 2) {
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
            if (h[1] == 2) {
                for (std::size_t i = 0; i < n; ++i) font.priv.push_back(decrypt_byte(piece[i], font.key));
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
