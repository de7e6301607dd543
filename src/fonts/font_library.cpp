#include "fonts/font_library.hpp"

#include <cstring>
#include <string>

#include "config/file_search.hpp"
#include "config/search_paths.hpp"
#include "base/messages.hpp"
#include "fonts/pk_font.hpp"

namespace quorv {

FontLibrary* font_libraries = nullptr;
// Ordered from most to least recently used once fonts are requested; a slot with a null library is
// free.
LibraryCacheSlot library_cache[library_cache_slots];
LibraryMember library_member;

namespace {

// The tail of the list, so that libraries are appended and searched in the order of the path
// setting.
FontLibrary* last_library = nullptr;
// The library whose directory is being read, so that a reset after a fatal
// error in it can still close it.
std::FILE* reading_file = nullptr;

constexpr const char* default_library_names = "px_core;px_rest";

// A damaged library ends the run with the PK loader's message form.
[[noreturn]] void bad_library(const char* what) {
    report_error(format_error("! Bad PK file %s: %s", library_member.file_name, what));
    end_run(1);  // not reached: the message is fatal
}

// Leaves the file at its start, which DirectoryReader relies on with its pos of 0; a caller that
// wants another place must seek afterwards. Returns -1 when the file can't seek.
long file_size(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    long size = std::ftell(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
    return size;
}

// Reads the directory of one library; every field is checked against the
// bytes the file really has, so that a damaged count can neither read past the
// end nor make us allocate more than the file could describe.
struct DirectoryReader {
    std::FILE* f;
    long size;
    // Must match the position of f, so the file is read only through these members while a
    // directory is being parsed.
    long pos = 0;

    long left() const { return size - pos; }
    void need(long n) {
        if (n > left()) bad_library("unexpected eof");
    }
    // Reads the high byte first: the bytes 02 00 give 0x0200.
    uint32_t number(int bytes) {
        need(bytes);
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            int c = std::getc(f);
            if (c == EOF) bad_library("unexpected eof");
            value = value << 8 | static_cast<uint32_t>(c);
        }
        pos += bytes;
        return value;
    }
    void skip(long n) {
        need(n);
        if (std::fseek(f, n, SEEK_CUR) != 0) bad_library("unexpected eof");
        pos += n;
    }
    // The buffer must have room for n + 1 bytes because of the terminating zero.
    void text(char* out, int n) {
        need(n);
        if (n > 0 && std::fread(out, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n))
            bad_library("unexpected eof");
        out[n] = 0;
        pos += n;
    }
};

// Smallest sizes of a directory record, for the plausibility of the counts.
constexpr long size_record_bytes = 8;
// The fields read for each font: 4 bytes passed over, 4 of offset and 1 of name length, with the
// name itself empty.
constexpr long font_record_bytes = 9;

// The PK loader's messages name the member, not a PK file that was never
// opened.
void set_member_name(const char* library, const char* font, int dpi) {
    // A name too long for the buffer is cut, and the second copy is made from the cut text.
    std::snprintf(library_member.file_name, sizeof library_member.file_name, "%s %s %ddpi", library, font, dpi);
    std::snprintf(pk_file_name, sizeof pk_file_name, "%s", library_member.file_name);
}

void read_library(const char* name, std::FILE* f) {
    reading_file = f;
    // Until a font is opened, a damaged library is named by itself.
    std::snprintf(library_member.file_name, sizeof library_member.file_name, "%s", name);
    DirectoryReader in{f, file_size(f)};
    if (in.size < 0) bad_library("couldn't seek font");
    char magic[5];
    if (in.left() < 6) bad_library("incorrect font library format");
    in.text(magic, 4);
    uint32_t version = in.number(2);
    if (std::strcmp(magic, "FLIB") != 0 || version != 0x0200) bad_library("incorrect font library format");
    in.number(2);
    uint16_t size_count = static_cast<uint16_t>(in.number(2));
    uint16_t font_count = static_cast<uint16_t>(in.number(2));
    in.skip(in.number(2));
    if (size_count * size_record_bytes + font_count * font_record_bytes > in.left())
        bad_library("font library directory larger than the file");
    if (debugging(D_FONTS))
        debug_print("Font library %s has %d font size%s, %d font%s\n", name, size_count,
                     size_count == 1 ? "" : "s", font_count, font_count == 1 ? "" : "s");

    auto* library = static_cast<FontLibrary*>(checked_alloc(sizeof(FontLibrary)));
    library->name = pool_string(name);
    library->size_count = size_count;
    library->sizes = static_cast<LibrarySize*>(checked_alloc(size_count * static_cast<long>(sizeof(LibrarySize))));
    auto* entries = static_cast<LibraryFont*>(checked_alloc(font_count * static_cast<long>(sizeof(LibraryFont))));
    library->next = nullptr;
    if (last_library) last_library->next = library;
    else font_libraries = library;
    last_library = library;

    long used = 0;
    for (int s = 0; s < size_count; ++s) {
        LibrarySize& size = library->sizes[s];
        in.number(2);
        size.font_count = static_cast<uint16_t>(in.number(2));
        size.resolution = static_cast<int32_t>(in.number(4));
        if (used + size.font_count > font_count) bad_library("more fonts in font library than its count");
        size.fonts = entries + used;
        used += size.font_count;
        if (debugging(D_FONTS))
            debug_print("Font library %s size %.5gdpi has %d font%s\n", name, size.resolution / 65536.0,
                         size.font_count, size.font_count == 1 ? "" : "s");
        for (int i = 0; i < size.font_count; ++i) {
            LibraryFont& font = size.fonts[i];
            in.number(4);
            font.offset = static_cast<int32_t>(in.number(4));
            // Room for at least the two preamble bytes that are checked on use.
            if (font.offset < 0 || font.offset > in.size - 2) bad_library("font offset outside the font library");
            char font_name[256];
            in.text(font_name, static_cast<int>(in.number(1)));
            font.name = pool_string(font_name);
        }
    }

    reading_file = nullptr;
    for (auto& slot : library_cache) {
        if (slot.library == nullptr) {
            slot = {library, f};
            return;
        }
    }
    std::fclose(f);
}

// The open file of a library, moved to the front of the cache; reopened (and
// the least recently used file closed) when it is not open.
std::FILE* library_file(FontLibrary* library) {
    for (int i = 0; i < library_cache_slots; ++i) {
        if (library_cache[i].library != library) continue;
        LibraryCacheSlot found = library_cache[i];
        // Moves the slots before the hit down by one and puts the hit in front: with A B C open,
        // asking for C gives C A B.
        for (int j = i; j > 0; --j) library_cache[j] = library_cache[j - 1];
        library_cache[0] = found;
        return found.file;
    }
    LibraryCacheSlot& last = library_cache[library_cache_slots - 1];
    // The last slot is the least recently used one; it is empty while the cache isn't full.
    if (last.file) std::fclose(last.file);
    for (int j = library_cache_slots - 1; j > 0; --j) library_cache[j] = library_cache[j - 1];
    // After the shift the first two slots hold the same file. Emptying the front one before the
    // search keeps a failed reopening from leaving that file listed twice and closed twice.
    library_cache[0] = {nullptr, nullptr};
    std::FILE* f = search(paths.fli, library->name, "rb");
    if (f == nullptr) {
        report_error(format_error("Can't reopen font library %s", library->name));
        return nullptr;
    }
    library_cache[0] = {library, f};
    return f;
}

}  // namespace

// The resolution has 16 fraction bits and is rounded to nearest: 19660800 is 300, and 19693568,
// which is 300.5, gives 301. The 64-bit sum can't overflow.
int library_dpi(int32_t resolution) { return static_cast<int>((static_cast<int64_t>(resolution) + 32768) >> 16); }

void open_font_libraries() {
    // The slots are emptied without closing anything, so files from an earlier call must first be
    // closed by reset_font_libraries.
    for (auto& slot : library_cache) slot = {nullptr, nullptr};
    const char* names = paths.fli_names ? paths.fli_names : default_library_names;
    const char* p = names;
    while (*p) {
        const char* end = std::strchr(p, ';');
        if (end == nullptr) end = p + std::strlen(p);
        // Empty names, as between two semicolons, are passed over.
        if (end > p) {
            std::string name(p, end);
            // The completed name is also the one stored in the record, so reopening searches for
            // the same file.
            if (name.find('.') == std::string::npos) name += ".fli";
            // A library that isn't found is passed over without a message.
            if (std::FILE* f = search(paths.fli, name.c_str(), "rb")) read_library(name.c_str(), f);
        }
        // Steps over a semicolon but not over the final zero, which ends the loop.
        p = *end ? end + 1 : end;
    }
}

std::FILE* open_library_font(const char* name, int dpi) {
    if (font_libraries == nullptr) return nullptr;
    bool trace = debugging(D_FONTS);
    if (trace) {
        debug_print("Trying %s at %ddpi\nfli open:", name, dpi);
        for (const auto& slot : library_cache)
            if (slot.library) debug_print("   %s", slot.library->name);
        debug_print("\n");
    }
    for (FontLibrary* library = font_libraries; library; library = library->next) {
        if (trace) debug_print("  Searching %s\n", library->name);
        for (int s = 0; s < library->size_count; ++s) {
            const LibrarySize& size = library->sizes[s];
            int size_dpi = library_dpi(size.resolution);
            if (size_dpi != dpi) {
                if (trace) debug_print("    Skipping size %ddpi\n", size_dpi);
                continue;
            }
            if (trace) debug_print("    Checking size %ddpi\n", size_dpi);
            for (int i = 0; i < size.font_count; ++i) {
                const LibraryFont& font = size.fonts[i];
                if (std::strcmp(font.name, name) != 0) continue;
                std::FILE* f = library_file(library);
                if (f == nullptr) return nullptr;
                set_member_name(library->name, name, dpi);
                library_member.active = true;
                long end = file_size(f);
                library_member.data_end = end;
                if (end < 0 || std::fseek(f, font.offset, SEEK_SET) != 0) bad_library("couldn't seek font");
                int first = std::getc(f);
                int second = std::getc(f);
                if (first == 247 && second == 89) {
                    if (std::fseek(f, font.offset, SEEK_SET) != 0) bad_library("couldn't seek font");
                    return f;
                }
                library_member.active = false;
                report_error(format_error("%s %s %ddpi isn't PK format, ignoring", library->name, name, dpi));
            }
        }
    }
    return nullptr;
}

void reset_font_libraries() {
    // A file still being read is not in the cache yet, so the loop below can't close it a second
    // time.
    if (reading_file) std::fclose(reading_file);
    reading_file = nullptr;
    for (auto& slot : library_cache) {
        if (slot.file) std::fclose(slot.file);
        slot = {nullptr, nullptr};
    }
    font_libraries = last_library = nullptr;
    library_member.active = false;
    library_member.file_name[0] = 0;
    library_member.data_end = 0;
}

}  // namespace quorv
