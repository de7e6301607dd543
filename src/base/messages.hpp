// Layer base (src/LAYERS): messages and the one fatal path, settings, limits,
// memory and the string pool, which every layer uses; it may use platform.
//
// Messages, the allocator that never fails, and the string pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace quorv {

// The run ends through one path: this exception, thrown by end_run() and by
// report_error() for a fatal message, is caught in main(), which returns the
// status. Tests catch it to observe the status and the text printed.
struct RunEnded {
    int status;
};

[[noreturn]] void end_run(int status);

// Ends the run after a failure whose cause has been told already: an open
// document is finished first, so that what was written is still a whole
// document.
[[noreturn]] void end_run_closing(int status);

// What the fatal path calls before the run ends, so that an open document is
// finished: null, or set by the document frame when it opens a document. The
// messages know only that there is something to call.
extern void (*finish_before_exit)();

// Where messages, progress and traces go; standard error unless a test swaps it.
extern std::FILE* diag;

// The program name that prefixes every message.
extern const char* program_name;

// Characters written on the current progress line (limit 75).
extern int progress_column;

// One shared 200-byte buffer into which callers format messages; fill it only
// through format_error() so that it can never overflow.
constexpr int error_buffer_size = 200;
extern char error_buffer[error_buffer_size];
const char* format_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes text with every control character but the tab shown as '?', so that text from
// a file cannot retitle or recolour the terminal.
void write_printable(std::FILE* stream, const char* text);
// A copy of text with each control character as '?', for names read from
// files that a message shows.
std::string printable(std::string_view text);

// Prints "name: message"; a message beginning with '!' finishes an open document
// and ends the run with status 1.
void report_error(const char* message);
// A notice of what the run does (a font being made, a log appended to):
// "name: message" like a warning, but not under -q.
void report_note(const char* message);

// What reaches standard error besides messages, each through one of these:
// the progress display ("[1] [2] <file>"; nothing under -q) and the traces
// of -d, which the caller writes only when its debug bit is set.
void progress_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debug_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Ends the current progress line, so that what follows starts a line.
void end_progress_line();
// Starts a new progress line when `width` more characters would pass
// column 75.
void progress_room(int width);
// A file's name on the progress line, "<name>" (or "<name" when its closing
// bracket follows once it is read), on a new line when it would pass column
// 75; nothing under -q. The column counts the name as given.
void progress_file(const char* name, bool closed = true);
// Where the usage text and the run's questions are written (standard
// error, unless a test swaps it).
std::FILE* message_stream();

// Never returns without memory; memory is never given back.
void* checked_alloc(long size);
// A record of type Record with a copy of text right behind it, in one
// allocation; copy points at the copy.
template <class Record>
Record* new_record_with_text(const char* text, char*& copy) {
    size_t n = std::strlen(text);
    auto* record = static_cast<Record*>(checked_alloc(static_cast<long>(sizeof(Record) + n + 1)));
    copy = reinterpret_cast<char*>(record + 1);
    std::memcpy(copy, text, n + 1);
    return record;
}
extern int32_t allocated_total;

// The string pool: blocks of 25000 bytes, of which the last 200 are a reserve
// for callers that append a few characters at pool_cursor.
constexpr int pool_block_size = 25000;
constexpr int pool_usable = 24800;
extern char* pool_start;
extern char* pool_cursor;
extern char* pool_limit;
void new_pool_block();
char* pool_string(const char* text);
void ensure_pool_room();

// Debug mask of -d and its bits.
extern int debug_flags;
enum DebugBits : int {
    D_SPECIAL = 1, D_PATHS = 2, D_FONTS = 4, D_PAGES = 8, D_HEADER = 16,
    D_COMPRESS = 32, D_FILES = 64, D_MEM = 128, D_T1_ENCODING = 256, D_T1_CHARSTRINGS = 512,
};
inline bool debugging(int bit) { return (debug_flags & bit) != 0; }

// Resets the state of this file to the start of a run (used by tests).
void reset_messages();

}  // namespace quorv
