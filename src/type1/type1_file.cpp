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

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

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
// cleartomark mark the end.
std::size_t binary_end(const uint8_t* data, std::size_t n) {
    static const char word[] = "closefile";
    constexpr std::size_t word_length = sizeof word - 1;
    uint16_t key = eexec_key;
    std::size_t matched = 0, after_closefile = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char c = static_cast<char>(decrypt_byte(data[i], key));
        if (c == word[matched]) {
            if (++matched == word_length) {
                after_closefile = i + 1;
                break;
            }
        } else {
            matched = c == word[0] ? 1 : 0;
        }
    }
    std::string_view raw(reinterpret_cast<const char*>(data), n);
    std::size_t mark = raw.rfind("cleartomark");
    if (mark == std::string_view::npos || (after_closefile > 0 && mark < after_closefile)) return n;
    std::size_t end = mark;
    while (end > after_closefile && (data[end - 1] == '0' || white(data[end - 1]))) --end;
    return end;
}

bool read_pfb(const std::string& bytes, Type1File& font, const char** reason) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::vector<uint8_t>& cipher = font.cipher;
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
            cipher.insert(cipher.end(), b + at, b + at + length);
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
    std::size_t end = binary_end(cipher.data(), cipher.size());
    append_trailer(font.trailer, cipher.data() + end, cipher.size() - end);
    cipher.resize(end);
    font.trailer += tail;
    end_with_line_end(font.trailer);
    font.form = FontForm::pfb;
    return true;
}

bool read_text_form(const std::string& bytes, Type1File& font, const char** reason) {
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
    for (std::size_t i = at; hex && i < at + 4; ++i) hex = hex_value(b[i]) >= 0;
    if (!hex) {
        std::size_t end = binary_end(b + at, n - at);
        font.cipher.assign(b + at, b + at + end);
        append_trailer(font.trailer, b + at + end, n - at - end);
        end_with_line_end(font.trailer);
        font.form = FontForm::binary;
        return true;
    }
    // Hexadecimal lines up to a line of zeros, or up to a line that is not
    // hexadecimal.
    int carried = -1;
    while (at < n) {
        std::size_t line_end = at;
        while (line_end < n && b[line_end] != '\n' && b[line_end] != '\r') ++line_end;
        std::size_t content = line_end;
        while (content > at && (b[content - 1] == ' ' || b[content - 1] == '\t')) --content;
        bool zeros = content > at;
        bool digits = true;
        for (std::size_t i = at; i < content; ++i) {
            if (b[i] != '0') zeros = false;
            if (hex_value(b[i]) < 0 && !white(b[i])) digits = false;
        }
        if (zeros || !digits) {
            append_text(font.trailer, b + at, n - at);
            end_with_line_end(font.trailer);
            font.form = FontForm::pfa;
            return true;
        }
        for (std::size_t i = at; i < content; ++i) {
            int v = hex_value(b[i]);
            if (v < 0) continue;
            if (carried < 0) {
                carried = v;
            } else {
                font.cipher.push_back(static_cast<uint8_t>(carried * 16 + v));
                carried = -1;
            }
        }
        at = line_end;
        while (at < n && (b[at] == '\n' || b[at] == '\r')) ++at;
    }
    *reason = "the hexadecimal private part is not followed by its zeros";
    return false;
}

}  // namespace

bool read_type1_file(std::FILE* f, Type1File& font, const char** reason) {
    font = Type1File{};
    std::string bytes;
    if (!read_whole(f, bytes)) {
        *reason = "the file is too large";
        return false;
    }
    if (!bytes.empty() && static_cast<uint8_t>(bytes[0]) == 0x80) return read_pfb(bytes, font, reason);
    return read_text_form(bytes, font, reason);
}

}  // namespace quorv::t1
