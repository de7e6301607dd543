#include "output/headers.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/file_search.hpp"
#include "base/messages.hpp"
#include "dvi/dvi_state.hpp"
#include "base/settings.hpp"
#include "dvi/sections.hpp"
#include "output/file_copy.hpp"

namespace quorv {

NameListEntry* header_list = nullptr;
const char* header_font_name = nullptr;
bool suppress_procset_comments = false;
HeaderAccounting header_accounting_state = HeaderAccounting::collecting;
PrologueNeeds prologue_needs;

bool add_name(const char* name, NameListEntry** list) {
    NameListEntry** link = list;
    for (; *link != nullptr; link = &(*link)->next)
        if (std::strcmp((*link)->name, name) == 0) return false;
    char* text;
    auto* entry = new_record_with_text<NameListEntry>(name, text);
    entry->next = nullptr;
    entry->font_name = header_font_name;
    entry->name = text;
    *link = entry;
    return true;
}

const char* next_name(NameListEntry** cursor) {
    if (cursor == nullptr || *cursor == nullptr) return nullptr;
    NameListEntry* entry = *cursor;
    header_font_name = entry->font_name;
    *cursor = entry->next;
    return entry->name;
}

bool add_header(const char* name) {
    if (!add_name(name, &header_list)) return false;
    if (header_accounting_state == HeaderAccounting::charge_all) {
        // Headers named before the budget was known are charged now.
        for (NameListEntry* e = header_list; e != nullptr; e = e->next) charge_header_memory(e->name);
        header_accounting_state = HeaderAccounting::charge_each;
    } else if (header_accounting_state == HeaderAccounting::charge_each) {
        charge_header_memory(name);
    }
    return true;
}

namespace {

constexpr int block_size = 1024;

// The maximum of a "%%VMusage: min max" comment in the block, or -1 when
// there is none or it is malformed.
long vm_usage(const char* block, int length) {
    static const char keyword[] = "%%VMusage:";
    for (int i = 0; i < length - 20; ++i) {
        if (block[i] != '%' || std::memcmp(block + i, keyword, 10) != 0) continue;
        const char* p = block + i + 10;
        char* end;
        std::strtol(p, &end, 10);  // the minimum is not used
        if (end == p) return -1;
        p = end;
        long high = std::strtol(p, &end, 10);
        if (end == p) return -1;
        return high;
    }
    return -1;
}

}  // namespace

void charge_header_memory(const char* name) {
    std::FILE* f = search(paths.header, name, "r");
    if (f == nullptr) report_error(format_error("! Couldn't find header file %s", name));
    char block[block_size + 1];
    int length = static_cast<int>(std::fread(block, 1, block_size, f));
    block[length] = 0;  // the number reader stops here at the latest
    long memory = vm_usage(block, length);
    if (memory == -1) {
        long total = length;
        size_t got;
        while ((got = std::fread(block, 1, block_size, f)) > 0) total += static_cast<long>(got);
        memory = total;
    }
    if (memory < 0) memory = 35000;
    close_file(f);
    if (debugging(D_HEADER)) std::fprintf(diag, "Adding header file \"%s\" %ld\n", name, memory);
    int64_t left = static_cast<int64_t>(section_state.fontmem) - memory;
    // Held at the ends of the range: a header may declare any amount.
    section_state.fontmem = clamp_to_int32(static_cast<double>(left));
    if (left > 0) section_state.swmem = clamp_to_int32(static_cast<double>(section_state.swmem) - memory);
}

void send_headers() {
    NameListEntry* cursor = header_list;
    while (const char* name = next_name(&cursor)) {
        if (debugging(D_HEADER)) std::fprintf(diag, "Sending header file \"%s\"\n", name);
        if (settings.hyperlink && std::strcmp(name, "target.dct") == 0) suppress_procset_comments = true;
        copy_file(name);
    }
    header_font_name = nullptr;
}

void reset_headers() {
    header_list = nullptr;
    header_font_name = nullptr;
    suppress_procset_comments = false;
    header_accounting_state = HeaderAccounting::collecting;
}

}  // namespace quorv
