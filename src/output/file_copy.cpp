#include "output/file_copy.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/file_search.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "output/output_stream.hpp"
#include "platform/platform.hpp"
#include "output/headers.hpp"

namespace quorv {

CopyMode copy_mode = CopyMode::header;

namespace {

// The input of one copy: a file or a command's pipe, read byte by byte. A few
// bytes read to classify the input can be handed out again, so that nothing
// needs rewinding (a pipe cannot be rewound).
struct Input {
    std::FILE* stream = nullptr;
    bool is_pipe = false;
    long position = 0;          // bytes taken from the stream
    uint8_t replay[4] = {};
    unsigned replay_length = 0, replay_next = 0;
    int unread = -1;            // one byte looked at past a carriage return

    int raw() {
        if (unread >= 0) {
            int c = unread;
            unread = -1;
            ++position;
            return c;
        }
        if (replay_next < replay_length) return replay[replay_next++];
        int c = getc_unlocked(stream);
        if (c != EOF) ++position;
        return c;
    }
    // Text reading: a carriage return, alone or before a line feed, is one line end.
    int text() { return text_from(raw()); }
    int text_from(int c) {
        if (c != '\r') return c;
        int d = raw();
        if (d != '\n' && d != EOF) {
            unread = d;
            --position;
        }
        return '\n';
    }
};

inline void put(int c) { putc_unlocked(c, out.stream); }

void out_format(const char* format, const char* value) { std::fprintf(out.stream, format, value); }

[[noreturn]] void fatal(const char* message) {
    report_error(message);
    end_run(1);  // not reached: the message is fatal
}

// The bytes still to come from the input, or -1 when that cannot be told
// (a pipe).
long long bytes_to_come(const Input& in) {
    if (in.is_pipe) return -1;
    long long left = platform::bytes_left(in.stream);
    if (left < 0) return -1;
    return left + (in.unread >= 0 ? 1 : 0) + (in.replay_length - in.replay_next);
}

// A "%%BeginBinary:" line whose keyword has been written up to the colon;
// copies the rest of the line, the binary data untouched and the closing
// "%%EndBinary" line. A line without a byte count, or with a count that the
// file cannot hold, declares no binary section the copy could trust: what
// follows is copied as text. False then.
bool copy_binary_section(Input& in) {
    put(':');
    int c = in.text();
    while (c == ' ') {
        put(c);
        c = in.text();
    }
    uint64_t count = 0;
    bool digits = false;
    while (c >= '0' && c <= '9') {
        put(c);
        digits = true;
        if (count < (uint64_t(1) << 48)) count = count * 10 + static_cast<unsigned>(c - '0');
        c = in.text();
    }
    while (c != '\n') {
        if (c == EOF) fatal("! bad BeginBinary line in epsf");
        put(c);
        c = in.text();
    }
    put('\n');
    const long long left = bytes_to_come(in);
    if (!digits || (left >= 0 && count > static_cast<uint64_t>(left))) {
        report_error(digits ? "%%BeginBinary: count beyond the end of the file; copied as text"
                            : "%%BeginBinary: without a byte count; copied as text");
        return false;
    }
    for (uint64_t i = 0; i < count; ++i) {
        c = in.raw();
        if (c == EOF) fatal("! premature end of file in binary section");
        put(c);
    }
    c = in.text();
    if (c == '\n') {
        put(c);
        c = in.text();
    }
    if (c != '%') fatal("! expected to see %%EndBinary at end of data");
    put(c);
    while ((c = in.text()) != '\n') {
        if (c == EOF) fatal("! premature end of file in binary section");
        put(c);
    }
    put('\n');
    return true;
}

// Discards the rest of a line (its line end included).
void skip_line(Input& in) {
    int c;
    while ((c = in.text()) != EOF && c != '\n') {
    }
}

// The text copy, starting with character `c`; stops at end of input or, for
// a DOS binary EPS section, at position `end`. Returns the last character.
int copy_text(Input& in, int c, int64_t end) {
    static const char pattern[] = "\n%%BeginBinary:";
    constexpr int pattern_length = sizeof pattern - 1;
    static const char keyword[] = "BeginBinary:";
    const bool remove_comments = settings.remove_comments;
    int prev = '\n';
    int matched = 0;
    int unchecked = 0;  // characters after a binary section that are not matched
    while (c != EOF) {
        if (unchecked > 0) {
            --unchecked;
            matched = 0;
        } else if (!remove_comments && c == pattern[matched]) {
            if (++matched == pattern_length) {
                // Copied as text, the next line may begin another section.
                const bool binary = copy_binary_section(in);
                matched = binary ? 0 : 1;
                unchecked = binary ? 2 : 0;
                prev = '\n';
                if (end >= 0 && in.position >= end) break;
                c = in.text();
                continue;
            }
        } else {
            matched = 0;
        }
        if (remove_comments && c == '%' && prev == '\n') {
            int d = in.text();
            if (d == '%' || d == '!') {
                // A structured comment goes, unless it opens a binary section,
                // whose data must pass untouched.
                bool binary = false;
                int e = d;
                if (d == '%') {
                    int k = 0;
                    while (keyword[k] != 0 && (e = in.text()) == keyword[k]) ++k;
                    binary = keyword[k] == 0;
                }
                if (binary) {
                    std::fputs("%%BeginBinary", out.stream);
                    if (copy_binary_section(in)) unchecked = 2;
                } else if (e != '\n' && e != EOF) {
                    skip_line(in);
                }
                prev = '\n';
            } else {
                put('%');
                if (d == EOF) {
                    prev = '%';
                } else {
                    put(d);
                    prev = d;
                }
            }
        } else {
            if (c != 4 && c != 26) put(c);
            prev = c;
        }
        if (end >= 0 && in.position >= end) break;
        c = in.text();
    }
    return prev;
}

uint32_t read_le32(Input& in, bool* ok) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        int c = in.raw();
        if (c == EOF) *ok = false;
        v |= static_cast<uint32_t>(c & 255) << (8 * i);
    }
    return v;
}

// A PFB font after its first marker byte: ASCII segments are copied with
// carriage returns made line feeds, binary segments become hexadecimal lines
// of 76 digits. Returns the last character written.
int copy_pfb(Input& in) {
    static const char hex[] = "0123456789ABCDEF";
    int last = '\n';
    for (;;) {
        int type = in.raw();
        if (type == EOF || type == 3) break;
        if (type == 1 || type == 2) {
            bool ok = true;
            uint32_t length = read_le32(in, &ok);
            if (!ok) {
                report_error("premature EOF in MS-DOS font file");
                break;
            }
            if (type == 2) {
                put('\n');
                last = '\n';
            }
            int digits = 0;
            for (uint32_t i = 0; i < length; ++i) {
                int c = in.raw();
                if (c == EOF) {
                    report_error("premature EOF in MS-DOS font file");
                    break;
                }
                if (type == 1) {
                    last = c == 13 ? 10 : c;
                    put(last);
                } else {
                    put(hex[c >> 4]);
                    put(hex[c & 15]);
                    last = hex[c & 15];
                    digits += 2;
                    if (digits > 75) {
                        put('\n');
                        last = '\n';
                        digits = 0;
                    }
                }
            }
            // The text after the binary data (the zeros) starts a line.
            if (type == 2 && digits > 0) {
                put('\n');
                last = '\n';
            }
        } else {
            report_error("saw type other than 1, 2, or 3 in MS-DOS font file");
        }
        int marker = in.raw();
        if (marker == EOF) break;
        if (marker != 0x80) {
            report_error("saw non-MSDOS header in MSDOS font file");
            break;
        }
    }
    return last;
}

// Skips forward to `offset` (a file seeks; a pipe reads on).
bool move_to(Input& in, uint32_t offset) {
    if (!in.is_pipe && std::fseek(in.stream, static_cast<long>(offset), SEEK_SET) == 0) {
        in.position = offset;
        return true;
    }
    while (in.position < static_cast<int64_t>(offset))
        if (in.raw() == EOF) return false;
    return in.position == static_cast<int64_t>(offset);
}

// Classifies the input by its first bytes and copies it; returns the last
// character written.
int copy_content(Input& in) {
    int last = '\n';
    int c = in.raw();
    if (c == 0x80) {
        last = copy_pfb(in);
    } else if (c == 0xC5) {
        static const uint8_t magic[] = {0xC5, 0xD0, 0xD3, 0xC6};
        uint8_t head[4] = {0xC5, 0, 0, 0};
        int got = 1;
        while (got < 4) {
            int d = in.raw();
            if (d == EOF) break;
            head[got++] = static_cast<uint8_t>(d);
            if (d != magic[got - 1]) break;
        }
        if (got == 4 && std::memcmp(head, magic, 4) == 0) {
            bool ok = true;
            uint32_t offset = read_le32(in, &ok);
            uint32_t section = read_le32(in, &ok);
            int64_t end = static_cast<int64_t>(offset) + section;
            if (ok && section > 0 && move_to(in, offset)) last = copy_text(in, in.text(), end);
        } else {
            // Not a DOS EPS file after all: copy it from its first byte.
            std::memcpy(in.replay, head + 1, static_cast<size_t>(got - 1));
            in.replay_length = static_cast<unsigned>(got - 1);
            last = copy_text(in, 0xC5, -1);
        }
    } else {
        last = copy_text(in, in.text_from(c), -1);
    }
    return last;
}

// Returns the exit status of a command read from (0 for a file).
int close_input(Input& in) {
    if (in.stream == nullptr) return 0;
    int status = in.is_pipe ? platform::close_input_pipe(in.stream) : close_file(in.stream);
    in.stream = nullptr;
    return status;
}

}  // namespace

void copy_file(const char* name) {
    Input in;
    switch (copy_mode) {
    case CopyMode::figure:
        in.stream = search(paths.fig, name, "r");
        if (in.stream == nullptr) in.stream = search(paths.header, name, "r");
        if (in.stream == nullptr) {
            report_error(format_error("Couldn't find figure file %s; continuing", name));
            return;
        }
        break;
    case CopyMode::command:
        if (!settings.secure && platform::runs_under_os2())
            in.stream = platform::open_input_pipe({"/bin/sh", "-c", name});
        if (in.stream == nullptr) {
            report_error(format_error("Failure to execute %s; continuing", name));
            return;
        }
        in.is_pipe = true;
        break;
    case CopyMode::header:
        in.stream = search(paths.header, name, "r");
        if (in.stream == nullptr) report_error(format_error("! Couldn't find header file %s", name));
        break;
    }
    // A compressed file is read through its decompressor, whose failure
    // means that what was copied is not the file.
    const bool decompressed = !in.is_pipe && last_open_kind() == opened_pipe;

    progress_file(name);
    if (out.output_column != 0 && !settings.hyperlink) put('\n');
    if (header_font_name != nullptr && std::strstr(name, ".enc") != nullptr) header_font_name = nullptr;
    const bool comments = !settings.no_comments;
    if (comments) {
        if (copy_mode != CopyMode::header) {
            out_format("%%%%BeginDocument: %s\n", name);
            out.figure_document_open = true;
        }
        else if (header_font_name != nullptr)
            out_format("%%%%BeginFont: %s\n", header_font_name);
        else if (!suppress_procset_comments)
            out_format("%%%%BeginProcSet: %s\n", name);
    }

    int last = '\n';
    // The column is unknown while the copy runs: should a fatal error stop
    // it in the middle of a line, the closing lines still start a new one.
    out.output_column = 1;
    out.at_delimiter = true;
    try {
        last = copy_content(in);
    } catch (...) {
        // A fatal message in the middle of the copy must not leave the input
        // open: a process that runs again would run out of descriptors.
        close_input(in);
        throw;
    }

    if (last != '\n') put('\n');
    out.output_column = 0;
    out.at_delimiter = true;
    int status = close_input(in);
    if (decompressed && status != 0) report_error(format_error("! Couldn't decompress file %s", name));
    if (comments) {
        if (copy_mode != CopyMode::header) {
            std::fputs("\n%%EndDocument\n", out.stream);
            out.figure_document_open = false;
        }
        else if (header_font_name != nullptr)
            std::fputs("\n%%EndFont\n", out.stream);
        else if (!suppress_procset_comments)
            std::fputs("\n%%EndProcSet\n", out.stream);
    }
}

void copy_figure(const char* name, bool is_command) {
    copy_mode = is_command ? CopyMode::command : CopyMode::figure;
    try {
        copy_file(name);
    } catch (...) {
        copy_mode = CopyMode::header;
        throw;
    }
    copy_mode = CopyMode::header;
}

}  // namespace quorv
