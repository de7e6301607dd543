#include "base/messages.hpp"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/settings.hpp"

namespace quorv {

std::FILE* diag = stderr;
const char* program_name = "quorv";
int progress_column = 0;
char error_buffer[error_buffer_size];
int32_t allocated_total = 0;
char* pool_start = nullptr;
char* pool_cursor = nullptr;
char* pool_limit = nullptr;
int debug_flags = 0;
void (*finish_before_exit)() = nullptr;

void end_run(int status) { throw RunEnded{status}; }

const char* format_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error_buffer, sizeof error_buffer, format, args);
    va_end(args);
    return error_buffer;
}

void write_printable(std::FILE* stream, const char* text) {
    for (const char* p = text; *p != 0; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        std::fputc((c < 32 && c != '\t') || c == 127 ? '?' : c, stream);
    }
}

std::string printable(std::string_view text) {
    std::string copy(text);
    for (char& ch : copy) {
        unsigned char c = static_cast<unsigned char>(ch);
        if ((c < 32 && c != '\t') || c == 127) ch = '?';
    }
    return copy;
}

void report_note(const char* message) {
    if (settings.quiet) return;
    report_error(message[0] == '!' ? message + 1 : message);
}

void progress_print(const char* format, ...) {
    if (settings.quiet) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(diag, format, args);
    va_end(args);
    std::fflush(diag);
}

void debug_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(diag, format, args);
    va_end(args);
}

void end_progress_line() {
    if (progress_column > 0) std::fputc('\n', diag);
    progress_column = 0;
}

void progress_room(int width) {
    if (progress_column + width > 75) end_progress_line();
}

void progress_file(const char* name, bool closed) {
    if (settings.quiet) return;
    const int length = static_cast<int>(std::strlen(name));
    progress_room(length);
    progress_print(closed ? "<%s>" : "<%s", printable(name).c_str());
    progress_column += length + 2;
}

std::FILE* message_stream() { return diag; }

void report_error(const char* message) {
    end_progress_line();
    // Messages carry names from files (the DVI comment, font names): a
    // control character must not reach the terminal as one.
    std::fprintf(diag, "%s: ", program_name);
    write_printable(diag, message);
    std::fputc('\n', diag);
    if (message[0] != '!') return;
    end_run_closing(1);
}

void end_run_closing(int status) {
    // A fatal error met while the document is being finished must not try to
    // finish it a second time.
    static bool finishing = false;
    if (finish_before_exit != nullptr && !finishing) {
        finishing = true;
        try {
            finish_before_exit();
        } catch (const RunEnded&) {
        }
        finishing = false;
    }
    std::fflush(diag);
    end_run(status);
}

namespace {
// Every block ever handed out, so that the memory the run keeps to its end
// stays reachable after a state record that pointed at it was put back to a
// fresh run's (tests, fuzzing): what the leak check reports is then memory
// that was really lost. The list itself is never destroyed: it must outlive
// the leak check at the process's end.
std::vector<void*>& kept_blocks() {
    static std::vector<void*>* blocks = new std::vector<void*>;
    return *blocks;
}
}  // namespace

void* checked_alloc(long size) {
    if (size <= 0) size = 1;
    allocated_total = static_cast<int32_t>(static_cast<uint32_t>(allocated_total) + static_cast<uint32_t>(size));
    if (debugging(D_MEM)) debug_print("Alloc %ld\n", size);
    void* block = std::calloc(1, static_cast<size_t>(size));
    if (block == nullptr) report_error("! no memory");
    kept_blocks().push_back(block);
    return block;
}

void new_pool_block() {
    pool_start = static_cast<char*>(checked_alloc(pool_block_size));
    pool_cursor = pool_start;
    pool_limit = pool_start + pool_usable;
    *pool_cursor++ = 0;
}

char* pool_string(const char* text) {
    if (text == nullptr) return nullptr;
    if (pool_start == nullptr) new_pool_block();
    size_t n = std::strlen(text);
    // A caller may have appended into the reserve, leaving the cursor past
    // the limit; that block is full too.
    if (pool_cursor >= pool_limit || n >= static_cast<size_t>(pool_limit - pool_cursor)) {
        new_pool_block();
        if (n >= static_cast<size_t>(pool_limit - pool_cursor)) report_error("! out of string space");
    }
    char* copy = pool_cursor;
    std::memcpy(copy, text, n + 1);
    pool_cursor += n + 1;
    return copy;
}

void ensure_pool_room() {
    if (pool_start == nullptr || pool_cursor - pool_start > pool_block_size / 2) new_pool_block();
}

void reset_messages() {
    diag = stderr;
    progress_column = 0;
    allocated_total = 0;
    debug_flags = 0;
    pool_start = pool_cursor = pool_limit = nullptr;
    new_pool_block();
}

}  // namespace quorv
