// Arbitrary bytes as a file-name database (ls-R): the reader either refuses
// them with a reason or gives an index in which every name the text lists
// is found again, in a directory that ends in a separator; the quick look
// over the whole text and the reading line by line agree on both; and an
// index damaged anywhere (as a cached one might be on disk) only makes
// lookups miss, never read outside it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config/file_database.hpp"

using namespace quorv;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    FlatIndex index, line_by_line;
    std::string why, why_line_by_line;
    bool read = read_ls_r(text, size, index, why);
    check(read == read_ls_r(text, size, line_by_line, why_line_by_line, true));
    check(why == why_line_by_line && index.bytes == line_by_line.bytes);
    if (!read) {
        check(!why.empty());
        return 0;
    }
    check(size > 0 && text[0] == '%' && text[size - 1] == '\n');
    std::vector<std::string> names;
    std::string_view all(text, size);
    size_t at = all.find('\n') + 1;
    while (at < size && names.size() < 64) {
        size_t end = all.find('\n', at);
        std::string_view line = all.substr(at, end - at);
        at = end + 1;
        for (char c : line) check(static_cast<unsigned char>(c) >= ' ' && c != 127);
        if (line.empty() || line.back() == ':' || line == "." || line == "..") continue;
        check(line.find('/') == std::string_view::npos);
        names.emplace_back(line);
    }
    for (const std::string& name : names) {
        std::vector<std::string> dirs = index_lookup(index.bytes.data(), index.bytes.size(), name.c_str());
        check(!dirs.empty());
        for (const std::string& dir : dirs) check(dir.empty() || dir.back() == '/');
    }
    // The same index with one byte changed, and cut short.
    std::vector<char> damaged = index.bytes;
    uint32_t seed = 2166136261u;
    for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
    if (!damaged.empty()) damaged[seed % damaged.size()] ^= static_cast<char>(1 + (seed >> 24) % 255);
    for (const std::string& name : names) {
        index_lookup(damaged.data(), damaged.size(), name.c_str());
        index_lookup(index.bytes.data(), seed % (index.bytes.size() + 1), name.c_str());
    }
    return 0;
}
