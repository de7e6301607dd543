// Taking a Type 1 font file apart, whatever its form: the first byte tells
// a PFB file (128, a segment header); otherwise the text after
// "currentfile eexec" is hexadecimal when its first four characters are hex
// digits, else raw binary. Where the encrypted part ends is told by what it
// holds: the zeros line of the hexadecimal form, and for binary data the
// "closefile" of the decrypted text with the zeros and cleartomark after it
// (some PFB files carry those inside their binary segment).
#include "type1/type1_file.hpp"

#include <cstring>
#include <string_view>

#include "base/limits.hpp"
#include "type1/eexec.hpp"

namespace quorv::t1 {

namespace {

bool white(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }

// Hexadecimal digit values; 16 for blanks and tabs, 17 for anything else.
struct HexTable {
    uint8_t value[256];
    constexpr HexTable() : value() {
        for (int c = 0; c < 256; ++c) value[c] = 17;
        for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<uint8_t>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<uint8_t>(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<uint8_t>(c - 'A' + 10);
        for (int c : {' ', '\t', '\f', '\0'}) value[static_cast<uint8_t>(c)] = 16;
    }
};
constexpr HexTable hex_table;

bool hex_digit(uint8_t c) { return hex_table.value[c] < 16; }

// Text with every carriage return, alone or before a line feed, made one
// line feed.
void append_text(std::string& to, const uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (b[i] == '\r') {
            to.push_back('\n');
            if (i + 1 < n && b[i + 1] == '\n') ++i;
        } else {
            to.push_back(static_cast<char>(b[i]));
        }
    }
}

void end_with_line_end(std::string& text) {
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
}

// The trailer begins with its zeros: line ends left by the encrypted part
// are dropped, so that no blank line stands between the two.
void append_trailer(std::string& to, const uint8_t* b, std::size_t n) {
    std::size_t at = 0;
    if (to.empty())
        while (at < n && (b[at] == '\r' || b[at] == '\n')) ++at;
    append_text(to, b + at, n - at);
}

bool read_whole(std::FILE* f, std::string& bytes) {
    // A file tells its size (a pipe does not, and grows the string).
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        if (size > 2 * limits::type1_private_bytes) return false;
        if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
        std::rewind(f);
    }
    char piece[65536];
    std::size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) {
        if (static_cast<int64_t>(bytes.size() + n) > 2 * limits::type1_private_bytes) return false;
        bytes.append(piece, n);
    }
    return true;
}

// How many bytes of `data` (binary, encrypted) belong to the private part.
// After the decrypted "closefile" only the zeros and cleartomark that end
// the font may follow; without a "closefile" the zeros before the last
// cleartomark mark the end. With `plain`, the bytes of the private part are
// appended to it decrypted.
std::size_t binary_end(const uint8_t* data, std::size_t n, std::vector<uint8_t>* plain) {
    static const char word[] = "closefile";
    constexpr std::size_t word_length = sizeof word - 1;
    const std::size_t base = plain != nullptr ? plain->size() : 0;
    if (plain != nullptr) plain->resize(base + n);
    uint8_t* to = plain != nullptr ? plain->data() + base : nullptr;
    uint16_t key = eexec_key;
    std::size_t matched = 0, after_closefile = 0, i = 0;
    while (i < n) {
        uint8_t c = decrypt_byte(data[i], key);
        if (to != nullptr) to[i] = c;
        ++i;
        if (c == static_cast<uint8_t>(word[matched])) {
            if (++matched == word_length) {
                after_closefile = i;
                break;
            }
        } else {
            matched = c == static_cast<uint8_t>(word[0]) ? 1 : 0;
        }
    }
    // Only what follows the closefile can be the trailer.
    std::string_view raw(reinterpret_cast<const char*>(data) + after_closefile, n - after_closefile);
    std::size_t end = n;
    std::size_t mark = raw.rfind("cleartomark");
    if (mark != std::string_view::npos) {
        end = after_closefile + mark;
        while (end > after_closefile && (data[end - 1] == '0' || white(data[end - 1]))) --end;
    }
    if (to != nullptr) {
        for (; i < end; ++i) to[i] = decrypt_byte(data[i], key);
        plain->resize(base + end);
    }
    return end;
}

bool read_pfb(const std::string& bytes, Type1File& font, bool decrypt, const char** reason) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    // The binary data: one segment stays where it is in the file; several
    // are joined.
    std::vector<uint8_t> joined;
    const uint8_t* binary = nullptr;
    std::size_t binary_length = 0;
    int binary_segments = 0;
    std::string tail;  // text after the binary part
    bool binary_seen = false;
    std::size_t at = 0;
    for (;;) {
        if (at + 2 > n || b[at] != 0x80) {
            *reason = "a PFB segment header is missing or damaged";
            return false;
        }
        int type = b[at + 1];
        if (type == 3) break;
        if ((type != 1 && type != 2) || at + 6 > n) {
            *reason = "a PFB segment header is missing or damaged";
            return false;
        }
        uint32_t length = b[at + 2] | (b[at + 3] << 8) | (b[at + 4] << 16) | (static_cast<uint32_t>(b[at + 5]) << 24);
        at += 6;
        if (length > n - at) {
            *reason = "the PFB file ends inside a segment";
            return false;
        }
        if (type == 2) {
            if (!tail.empty()) {
                *reason = "binary data follows the trailer";
                return false;
            }
            if (++binary_segments == 2) joined.assign(binary, binary + binary_length);
            if (binary_segments >= 2) joined.insert(joined.end(), b + at, b + at + length);
            if (binary_segments == 1) binary = b + at;
            binary_length += length;
            binary_seen = true;
        } else if (binary_seen) {
            append_text(tail, b + at, length);
        } else {
            append_text(font.cleartext, b + at, length);
        }
        at += length;
    }
    if (!binary_seen) {
        *reason = "the PFB file has no binary segment";
        return false;
    }
    end_with_line_end(font.cleartext);
    if (binary_segments >= 2) binary = joined.data();
    std::size_t end = binary_end(binary, binary_length, decrypt ? &font.plain : nullptr);
    append_trailer(font.trailer, binary + end, binary_length - end);
    if (!decrypt) font.cipher.assign(binary, binary + end);
    font.trailer += tail;
    end_with_line_end(font.trailer);
    font.form = FontForm::pfb;
    return true;
}

bool read_text_form(const std::string& bytes, Type1File& font, bool decrypt, const char** reason) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t eexec = bytes.find("currentfile eexec");
    if (eexec == std::string::npos) {
        *reason = "there is no \"currentfile eexec\"";
        return false;
    }
    std::size_t at = eexec + 17;
    append_text(font.cleartext, b, at);
    font.cleartext.push_back('\n');
    while (at < n && white(b[at])) ++at;
    bool hex = at + 4 <= n;
    for (std::size_t i = at; hex && i < at + 4; ++i) hex = hex_digit(b[i]);
    if (!hex) {
        std::size_t end = binary_end(b + at, n - at, decrypt ? &font.plain : nullptr);
        if (!decrypt) font.cipher.assign(b + at, b + at + end);
        append_trailer(font.trailer, b + at + end, n - at - end);
        end_with_line_end(font.trailer);
        font.form = FontForm::binary;
        return true;
    }
    // A whole download copies a font already in text as it stands: its
    // hexadecimal lines need no decoding.
    if (!decrypt) {
        font.form = FontForm::pfa;
        return true;
    }
    // Hexadecimal lines up to a line of zeros, or up to a line that is not
    // hexadecimal; decoded and decrypted in one pass.
    std::vector<uint8_t>& out = font.plain;
    out.resize((n - at) / 2 + 1);
    uint8_t* to = out.data();
    uint16_t key = eexec_key;
    int carried = -1;
    while (at < n) {
        std::size_t line = at;
        uint8_t* line_to = to;
        bool digits_only = true;
        bool zeros = false;
        if (b[at] == '0') {
            std::size_t i = at;
            while (i < n && (b[i] == '0' || b[i] == ' ' || b[i] == '\t')) ++i;
            zeros = i == n || b[i] == '\n' || b[i] == '\r';
        }
        while (!zeros && at < n && b[at] != '\n' && b[at] != '\r') {
            uint8_t v = hex_table.value[b[at]];
            // The common case: two digits, one byte.
            if (carried < 0 && v < 16 && at + 1 < n) {
                uint8_t w = hex_table.value[b[at + 1]];
                if (w < 16) {
                    uint8_t c = static_cast<uint8_t>(v * 16 + w);
                    *to++ = decrypt_byte(c, key);
                    at += 2;
                    continue;
                }
            }
            ++at;
            if (v > 15) {
                if (v == 16) continue;
                digits_only = false;
                break;
            }
            if (carried < 0) {
                carried = v;
            } else {
                uint8_t c = static_cast<uint8_t>(carried * 16 + v);
                *to++ = decrypt_byte(c, key);
                carried = -1;
            }
        }
        if (zeros || !digits_only) {
            // The trailer starts with this line: what it gave is taken back.
            to = line_to;
            out.resize(static_cast<std::size_t>(to - out.data()));
            append_text(font.trailer, b + line, n - line);
            end_with_line_end(font.trailer);
            font.form = FontForm::pfa;
            return true;
        }
        while (at < n && (b[at] == '\n' || b[at] == '\r')) ++at;
    }
    *reason = "the hexadecimal private part is not followed by its zeros";
    return false;
}

}  // namespace

bool read_type1_file(std::FILE* f, Type1File& font, bool decrypt, const char** reason) {
    font = Type1File{};
    std::string bytes;
    if (!read_whole(f, bytes)) {
        *reason = "the file is too large";
        return false;
    }
    if (!bytes.empty() && static_cast<uint8_t>(bytes[0]) == 0x80) return read_pfb(bytes, font, decrypt, reason);
    return read_text_form(bytes, font, decrypt, reason);
}

}  // namespace quorv::t1
