#include "config/file_database.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "platform/platform.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <emmintrin.h>
#define QUORV_LS_R_VECTORS 1
#endif

namespace quorv {

namespace {

// The flat index, the same in memory and in the cache file:
//   header  magic[8] size[8] mtime[8] dirs[4] buckets[4] entries[4] strings[4] key[4] 0[4]
//   dirs    dirs x string offset of the directory, relative to the tree's root
//           and ending in '/' ("" is the root; an absolute one starts with '/')
//   buckets buckets x (entry number + 1), 0 for none; buckets is a power of two
//   entries entries x (name offset, directory number, next entry number + 1)
//   strings NUL-terminated texts
//   key     the database's own name (cache files only)
constexpr char index_magic[8] = {'Q', 'V', 'L', 'S', 'R', 'I', 'X', '1'};
constexpr std::size_t header_size = 48;

uint32_t hash_name(const char* s, std::size_t n) {
    uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 16777619u;
    return h;
}

uint32_t get32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t get64(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// A block of a database: its directory as the database writes it, relative
// to the database's own without "./" and the final '/' ("" for the root), or
// absolute; and the text of its names, one a line.
struct DatabaseBlock {
    std::string_view dir;
    bool absolute;
    const char* names;
    const char* end;
    // The directory's name in an index: ending in '/', "" for the root.
    std::string indexed_dir() const {
        std::string rel(dir);
        if (!rel.empty() || absolute) rel += '/';
        return rel;
    }
    // Whether the directory lies in the subtree `prefix` (ending in '/', or
    // "" for all); an absolute one is kept whatever the prefix, lookups
    // compare it with the subtree's full name.
    bool below(const std::string& prefix) const {
        if (absolute || prefix.empty()) return true;
        std::size_t n = prefix.size() - 1;  // without its '/'
        if (dir.size() < n || dir.compare(0, n, prefix, 0, n) != 0) return false;
        return dir.size() == n || dir[n] == '/';
    }
};

class IndexBuilder {
public:
    uint32_t add_dir(const std::string& rel) {
        auto [it, added] = dir_ids_.emplace(rel, static_cast<uint32_t>(dirs_.size()));
        if (added) dirs_.push_back(add_string(rel));
        return it->second;
    }
    // Names are kept as often as they are listed: the index stays in
    // proportion to the database, and building it hashes each name once.
    void add_name(uint32_t dir, std::string_view name) {
        entries_.push_back({add_string(name), dir, hash_name(name.data(), name.size())});
    }
    void reserve(std::size_t bytes) {
        strings_.reserve(bytes);
        entries_.reserve(bytes / 16);
    }
    void finish(FlatIndex& index) {
        uint32_t buckets = 1;
        while (buckets < entries_.size() && buckets < (1u << 30)) buckets <<= 1;
        const std::size_t n = entries_.size();
        std::vector<char>& out = index.bytes;
        out.assign(header_size + 4 * (dirs_.size() + buckets + 3 * n) + strings_.size(), 0);
        char* p = out.data();
        const uint32_t counts[] = {static_cast<uint32_t>(dirs_.size()), buckets, static_cast<uint32_t>(n),
                                   static_cast<uint32_t>(strings_.size())};
        std::memcpy(p, index_magic, 8);
        std::memcpy(p + 24, counts, sizeof counts);
        p += header_size;
        std::memcpy(p, dirs_.data(), 4 * dirs_.size());
        p += 4 * dirs_.size();
        char* heads = p;
        char* entries = p + 4ull * buckets;
        // Chains are built from the back, so that each keeps the order of the file.
        for (std::size_t i = n; i-- > 0;) {
            char* head = heads + 4ull * (entries_[i].hash & (buckets - 1));
            const uint32_t entry[3] = {entries_[i].name, entries_[i].dir, get32(head)};
            std::memcpy(entries + 12 * i, entry, 12);
            const uint32_t number = static_cast<uint32_t>(i + 1);
            std::memcpy(head, &number, 4);
        }
        std::memcpy(entries + 12 * n, strings_.data(), strings_.size());
    }

private:
    struct Entry {
        uint32_t name, dir, hash;
    };
    uint32_t add_string(std::string_view s) {
        uint32_t offset = static_cast<uint32_t>(strings_.size());
        strings_.insert(strings_.end(), s.begin(), s.end());
        strings_.push_back(0);
        return offset;
    }
    std::unordered_map<std::string, uint32_t> dir_ids_;
    std::vector<uint32_t> dirs_;
    std::vector<Entry> entries_;
    std::vector<char> strings_;
};

// Read access to a flat index whose every offset is checked, so that a cache
// file damaged on disk can only make lookups miss.
class IndexView {
public:
    IndexView(const char* bytes, std::size_t size) : base_(bytes), size_(size) {
        if (bytes == nullptr || size < header_size || std::memcmp(bytes, index_magic, 8) != 0) return;
        dirs_ = get32(bytes + 24);
        buckets_ = get32(bytes + 28);
        entries_ = get32(bytes + 32);
        strings_ = get32(bytes + 36);
        key_ = get32(bytes + 40);
        uint64_t total = header_size + 4ull * dirs_ + 4ull * buckets_ + 12ull * entries_ + strings_ + key_;
        if (total != size || buckets_ == 0 || (buckets_ & (buckets_ - 1)) != 0) return;
        if (strings_ > 0 && bytes[header_size + 4ull * dirs_ + 4ull * buckets_ + 12ull * entries_ + strings_ - 1] != 0)
            return;
        dir_table_ = bytes + header_size;
        bucket_table_ = dir_table_ + 4ull * dirs_;
        entry_table_ = bucket_table_ + 4ull * buckets_;
        string_table_ = entry_table_ + 12ull * entries_;
        valid_ = true;
    }
    bool valid() const { return valid_; }
    uint64_t stamp_size() const { return get64(base_ + 8); }
    uint64_t stamp_mtime() const { return get64(base_ + 16); }
    std::string_view key() const { return {string_table_ + strings_, key_}; }
    uint32_t dir_count() const { return valid_ ? dirs_ : 0; }
    const char* dir(uint32_t d) const {
        if (d >= dirs_) return nullptr;
        uint32_t offset = get32(dir_table_ + 4ull * d);
        return offset < strings_ ? string_table_ + offset : nullptr;
    }
    // The directory numbers of the entries named `name`, in file order.
    template <typename Visit>
    void each_dir_holding(const char* name, Visit visit) const {
        if (!valid_) return;
        std::size_t n = std::strlen(name);
        uint32_t e = get32(bucket_table_ + 4ull * (hash_name(name, n) & (buckets_ - 1)));
        // A damaged chain that loops ends after as many steps as there are entries.
        for (uint32_t steps = 0; e != 0 && e <= entries_ && steps < entries_; ++steps) {
            const char* entry = entry_table_ + 12ull * (e - 1);
            uint32_t offset = get32(entry);
            if (offset < strings_ && std::strcmp(string_table_ + offset, name) == 0) visit(get32(entry + 4));
            e = get32(entry + 8);
        }
    }

private:
    const char* base_;
    std::size_t size_;
    bool valid_ = false;
    uint32_t dirs_ = 0, buckets_ = 0, entries_ = 0, strings_ = 0, key_ = 0;
    const char* dir_table_ = nullptr;
    const char* bucket_table_ = nullptr;
    const char* entry_table_ = nullptr;
    const char* string_table_ = nullptr;
};

// The checks of a database as a whole: what it starts and ends with, its size.
bool sound_frame(const char* data, std::size_t size, std::string& why) {
    if (size == 0 || data == nullptr) {
        why = "empty";
        return false;
    }
    if (data[0] != '%') {
        why = "no comment line at its start";
        return false;
    }
    if (data[size - 1] != '\n') {
        why = "cut short";
        return false;
    }
    if (size > static_cast<std::size_t>(limits::max_ls_r_bytes)) {
        why = "larger than any tree's";
        return false;
    }
    return true;
}

// The start of the names, past the comment line of a sound frame.
const char* first_names(const char* data, std::size_t size) {
    return static_cast<const char*>(std::memchr(data, '\n', size)) + 1;
}

// Line by line: every line checked, and the offsets of the directory lines
// noted in file order; on damage the reason, with the line's number.
bool scan_ls_r(const char* data, std::size_t size, std::vector<uint32_t>& dir_lines, std::string& why) {
    dir_lines.clear();
    if (!sound_frame(data, size, why)) return false;
    const char* p = first_names(data, size);
    const char* end = data + size;
    dir_lines.reserve(size / 256);
    bool after_blank = false;
    std::size_t line_number = 1;
    long names = 0;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        std::size_t n = static_cast<std::size_t>(nl - p);
        ++line_number;
        auto fail = [&](const char* what) {
            why = std::string(what) + " in line " + std::to_string(line_number);
            return false;
        };
        if (n > static_cast<std::size_t>(limits::max_ls_r_line)) return fail("a line too long");
        // One pass over the line: control characters, and whether it names a directory.
        unsigned bad = 0, slash = 0;
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(p[i]);
            bad |= static_cast<unsigned>(c < ' ') | static_cast<unsigned>(c == 127);
            slash |= static_cast<unsigned>(c == '/');
        }
        if (bad) return fail("a control character");
        std::string_view line(p, n);
        const char* line_start = p;
        p = nl + 1;
        if (n == 0) {
            after_blank = true;
            continue;
        }
        bool dir_line = line.back() == ':' && (slash || line == ".:");
        if (!dir_line && (after_blank || slash)) return fail("a directory line without a colon");
        after_blank = false;
        if (!dir_line) {
            if (++names > limits::max_ls_r_names) return fail("too many names");
            continue;
        }
        // With the root's block (the names before any directory line), one
        // more block than directory lines.
        if (dir_lines.size() >= static_cast<std::size_t>(limits::max_ls_r_directories))
            return fail("too many directories");
        dir_lines.push_back(static_cast<uint32_t>(line_start - data));
    }
    return true;
}

// Over the text after `from` (the comment line's end), in vectors of 32
// bytes, two to a chunk: no control character, no stretch of text without
// a line end long enough to hold a line too long (false, then, though the
// line may be just short enough: line by line tells), and the number of
// empty lines and of lines that end in a colon.
using Bytes = unsigned char __attribute__((vector_size(32)));
using Words = uint64_t __attribute__((vector_size(32)));

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
bool tally_text(const char* from, const char* end, uint64_t& blank_lines, uint64_t& colon_ends) {
    constexpr int chunk = 64;
    // A line too long holds this many whole chunks without a line end at least.
    constexpr int long_run = (limits::max_ls_r_line + 1 - 2 * (chunk - 1)) / chunk;
    // Each chunk adds two at most to a lane of the counts: summed before they overflow.
    constexpr int chunks_per_sum = 127;
    const char* p = from + 1;
    const Bytes zero = {};
    Bytes bad = zero, blanks = zero, colons = zero;
    auto sum = [&](Bytes& counts, uint64_t& total) {
        for (int i = 0; i < 32; ++i) total += counts[i];
        counts = zero;
    };
    int run = 0, counted = 0;
    for (; end - p >= chunk; p += chunk) {
        Bytes ends = zero;
        for (int half = 0; half < 2; ++half) {
            Bytes c, before;
            std::memcpy(&c, p + 32 * half, sizeof c);
            std::memcpy(&before, p + 32 * half - 1, sizeof before);
            Bytes newline = reinterpret_cast<Bytes>(c == '\n');
            bad |= (reinterpret_cast<Bytes>(c < ' ') & ~newline) | reinterpret_cast<Bytes>(c == 127);
            ends |= newline;
            blanks -= newline & reinterpret_cast<Bytes>(before == '\n');
            colons -= newline & reinterpret_cast<Bytes>(before == ':');
        }
        Words any = reinterpret_cast<Words>(ends);
        run = (any[0] | any[1] | any[2] | any[3]) ? 0 : run + 1;
        if (run >= long_run) return false;
        if (++counted == chunks_per_sum) {
            counted = 0;
            sum(blanks, blank_lines);
            sum(colons, colon_ends);
        }
    }
    sum(blanks, blank_lines);
    sum(colons, colon_ends);
    Words any_bad = reinterpret_cast<Words>(bad);
    if (any_bad[0] | any_bad[1] | any_bad[2] | any_bad[3]) return false;
    for (; p < end; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c < ' ' && c != '\n') || c == 127) return false;
        blank_lines += (c == '\n') & (p[-1] == '\n');
        colon_ends += (c == '\n') & (p[-1] == ':');
    }
    return true;
}

// The directory lines of a sound database, found without going through it
// line by line: the whole text is checked for control characters and long
// lines in vectors, each line holding a '/' must end in a colon (those are
// its directory lines, noted in file order), and the counts must show that
// no other line ends in a colon and that every empty line comes before a
// directory line or the end. What this accepts, the line-by-line scan
// accepts with the same directory lines; false means it cannot tell.
bool quick_scan(const char* data, std::size_t size, std::vector<uint32_t>& dir_lines) {
    dir_lines.clear();
    std::string why;
    if (!sound_frame(data, size, why)) return false;
    const char* start = first_names(data, size);
    const char* end = data + size;
    // Each name takes two bytes at least: no more names than the limit.
    if (static_cast<std::size_t>(end - start) / 2 > static_cast<std::size_t>(limits::max_ls_r_names)) return false;
    uint64_t blank_lines = 0, colon_ends = 0;
    if (!tally_text(start - 1, end, blank_lines, colon_ends)) return false;
    dir_lines.reserve(size / 256);
    uint64_t blanks_seen = 0;
    // The empty lines just before `line` (the comment line is never empty).
    auto count_blanks_before = [&](const char* line) {
        for (const char* b = line - 1; b > data && b[-1] == '\n'; --b) ++blanks_seen;
    };
    for (const char* p = start; p < end;) {
        const char* slash = static_cast<const char*>(std::memchr(p, '/', static_cast<std::size_t>(end - p)));
        if (slash == nullptr) break;
        const char* nl = static_cast<const char*>(std::memchr(slash, '\n', static_cast<std::size_t>(end - slash)));
        if (nl[-1] != ':') return false;
        const char* line = slash;
        while (line > p && line[-1] != '\n') --line;
        if (dir_lines.size() >= static_cast<std::size_t>(limits::max_ls_r_directories)) return false;
        dir_lines.push_back(static_cast<uint32_t>(line - data));
        count_blanks_before(line);
        p = nl + 1;
    }
    count_blanks_before(end);
    if (blanks_seen == blank_lines && colon_ends == dir_lines.size()) return true;
    dir_lines.clear();
    return false;
}

// The directory lines of a database: found quickly where the text allows,
// else line by line, which also gives the reason of a refusal.
bool find_directory_lines(const char* data, std::size_t size, std::vector<uint32_t>& dir_lines, std::string& why) {
    return quick_scan(data, size, dir_lines) || scan_ls_r(data, size, dir_lines, why);
}

// The block of the directory line at `line`, its names running to `next`.
DatabaseBlock block_at(const char* line, const char* next) {
    const char* nl = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(next - line)));
    std::string_view dir(line, static_cast<std::size_t>(nl - line) - 1);  // without the colon
    bool absolute = dir[0] == '/';
    if (dir.substr(0, 2) == "./") dir.remove_prefix(2);
    else if (dir == ".") dir = {};
    while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    return {dir, absolute, nl + 1, next};
}

// Whether the directory line at `line` may lie in the subtree `prefix` (not
// empty): a look at its first bytes, so that the lines of other subtrees
// cost no more.
bool may_lie_below(const char* line, const char* end, const std::string& prefix) {
    if (line[0] == '/') return true;
    if (line[0] == '.' && line[1] == '/') line += 2;
    std::size_t n = prefix.size() - 1;
    return line[0] == prefix[0] && static_cast<std::size_t>(end - line) > n && std::memcmp(line, prefix.data(), n) == 0;
}

// Calls `visit` with each block of a sound database that lies in the
// subtree `prefix` ("" for all of them), in file order, found from its
// directory lines.
template <typename Visit>
void each_block(const char* data, std::size_t size, const std::vector<uint32_t>& dir_lines, const std::string& prefix,
                Visit visit) {
    const char* end = data + size;
    auto offer = [&](const DatabaseBlock& block) {
        if (block.below(prefix)) visit(block);
    };
    // Names before the first directory line are the root's.
    offer({{}, false, first_names(data, size), dir_lines.empty() ? end : data + dir_lines[0]});
    for (std::size_t i = 0; i < dir_lines.size(); ++i) {
        const char* line = data + dir_lines[i];
        if (prefix.empty() || may_lie_below(line, end, prefix))
            offer(block_at(line, i + 1 < dir_lines.size() ? data + dir_lines[i + 1] : end));
    }
}

// Calls `visit` with each name of a block (its lines but empty ones, "."
// and ".."), finding the line ends sixteen bytes at a time where it can.
template <typename Visit>
void each_name(const DatabaseBlock& block, Visit visit) {
    const char* start = block.names;
    auto line = [&](const char* nl) {
        std::size_t n = static_cast<std::size_t>(nl - start);
        if (n != 0 && !(start[0] == '.' && (n == 1 || (n == 2 && start[1] == '.')))) visit(start, n);
        start = nl + 1;
    };
    const char* p = block.names;
#if defined(QUORV_LS_R_VECTORS)
    const __m128i newline = _mm_set1_epi8('\n');
    for (; block.end - p >= 16; p += 16) {
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), newline)));
        for (; mask != 0; mask &= mask - 1) line(p + __builtin_ctz(mask));
    }
#endif
    for (; p < block.end; ++p)
        if (*p == '\n') line(p);
}

// The index of every block of a sound database.
void index_blocks(const char* data, std::size_t size, const std::vector<uint32_t>& dir_lines, FlatIndex& index) {
    IndexBuilder builder;
    builder.add_dir("");
    each_block(data, size, dir_lines, "", [&](const DatabaseBlock& block) {
        uint32_t dir = builder.add_dir(block.indexed_dir());
        each_name(block, [&](const char* name, std::size_t n) { builder.add_name(dir, {name, n}); });
    });
    builder.finish(index);
}

// The lines of [from, to) (`from` at a line's start, `to` after a line's
// end) that are `name` (n bytes, no line end in it): `hit` with each. In
// vectors, only where a line starts with the name's first byte and a line
// ends n bytes further on are the bytes compared.
template <typename Hit>
void each_line_equal(const char* from, const char* to, const char* name, std::size_t n, Hit hit) {
    const char* p = from;
#if defined(QUORV_LS_R_VECTORS)
    const __m128i first = _mm_set1_epi8(name[0]), newline = _mm_set1_epi8('\n');
    for (; to - p >= static_cast<std::ptrdiff_t>(n + 16); p += 16) {
        __m128i starts = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1)), newline);
        __m128i firsts = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), first);
        __m128i ends = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n)), newline);
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(starts, firsts), ends)));
        for (; mask != 0; mask &= mask - 1) {
            const char* q = p + __builtin_ctz(mask);
            if (std::memcmp(q, name, n) == 0) hit(q);
        }
    }
#endif
    for (; to - p > static_cast<std::ptrdiff_t>(n); ++p)
        if (p[-1] == '\n' && p[n] == '\n' && std::memcmp(p, name, n) == 0) hit(p);
}

// The names of one subtree's blocks in a database's mapped text, for a
// database read without a cache to keep its whole index in. The first few
// lookups search the blocks' text; after them the names are put in chains
// by a hash of the name, in one pass over those blocks alone, nothing copied.
class NameTable {
public:
    void build(const char* data, std::size_t size, const std::vector<uint32_t>& dir_lines, const std::string& prefix) {
        text_ = data;
        each_block(data, size, dir_lines, prefix, [&](const DatabaseBlock& block) {
            // Blocks close together are searched as one stretch of text; a
            // line found between them is no name of theirs.
            if (!spans_.empty() && block.names - spans_.back().second <= limits::max_ls_r_line + 1)
                spans_.back().second = block.end;
            else
                spans_.emplace_back(block.names, block.end);
            blocks_.push_back(block);
        });
    }
    template <typename Visit>
    void each_dir_holding(const char* name, Visit visit) {
        std::size_t n = std::strlen(name);
        // Names never listed: none, ".", "..", and anything with a line end.
        if (n == 0 || (name[0] == '.' && (n == 1 || (n == 2 && name[1] == '.'))) || std::memchr(name, '\n', n))
            return;
        if (heads_.empty() && searches_++ < searches_before_indexing) {
            for (const auto& [from, to] : spans_)
                each_line_equal(from, to, name, n, [&](const char* line) {
                    auto block = std::upper_bound(blocks_.begin(), blocks_.end(), line,
                                                  [](const char* at, const DatabaseBlock& b) { return at < b.names; });
                    if (block != blocks_.begin() && line < (--block)->end) visit(std::string_view(block->indexed_dir()));
                });
            return;
        }
        if (heads_.empty()) index();
        for (uint32_t e = heads_[hash(name, n) & (heads_.size() - 1)]; e != 0; e = entries_[e - 1].next) {
            const Entry& entry = entries_[e - 1];
            if (entry.length == n && std::memcmp(text_ + entry.offset, name, n) == 0)
                visit(std::string_view(blocks_[entry.block].indexed_dir()));
        }
    }
    template <typename Visit>
    void each_dir(Visit visit) const {
        visit(std::string_view());
        for (const DatabaseBlock& block : blocks_) visit(std::string_view(block.indexed_dir()));
    }

private:
    // A search costs a small part of making the chains; a run that looks up
    // many names makes them.
    static constexpr int searches_before_indexing = 8;
    struct Entry {
        uint32_t offset, length, block, next;  // next: entry number + 1, 0 for none
    };
    void index() {
        std::size_t bytes = 0;
        for (const auto& [from, to] : spans_) bytes += static_cast<std::size_t>(to - from);
        entries_.reserve(bytes / 8 + 1);
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            each_name(blocks_[b], [&](const char* name, std::size_t n) {
                // The hash waits in `next` until the chains are made.
                entries_.push_back({static_cast<uint32_t>(name - text_), static_cast<uint32_t>(n),
                                    static_cast<uint32_t>(b), hash(name, n)});
            });
        }
        uint32_t buckets = 1;
        while (buckets < entries_.size() && buckets < (1u << 30)) buckets <<= 1;
        heads_.assign(buckets, 0);
        // Chains are built from the back, so that each keeps the order of the file.
        for (std::size_t i = entries_.size(); i-- > 0;) {
            uint32_t& head = heads_[entries_[i].next & (buckets - 1)];
            entries_[i].next = head;
            head = static_cast<uint32_t>(i + 1);
        }
    }
    // A word at a time, the last word ending with the name.
    static uint32_t hash(const char* s, std::size_t n) {
        uint64_t h = n;
        if (n >= 8) {
            uint64_t w;
            for (std::size_t i = 0; i + 8 < n; i += 8) {
                std::memcpy(&w, s + i, 8);
                h = (h ^ w) * 0x9e3779b97f4a7c15ull;
            }
            std::memcpy(&w, s + n - 8, 8);
            h ^= w;
        } else {
            for (; n > 0; ++s, --n) h = (h ^ static_cast<unsigned char>(*s)) * 0x100000001b3ull;
        }
        h *= 0x9e3779b97f4a7c15ull;
        return static_cast<uint32_t>(h >> 32);
    }
    const char* text_ = nullptr;
    std::vector<DatabaseBlock> blocks_;
    std::vector<std::pair<const char*, const char*>> spans_;
    int searches_ = 0;
    std::vector<Entry> entries_;
    std::vector<uint32_t> heads_;
};

void stamp_index(FlatIndex& index, const std::string& key, long long size, long long mtime) {
    std::vector<char>& b = index.bytes;
    uint64_t s = static_cast<uint64_t>(size), m = static_cast<uint64_t>(mtime);
    uint32_t k = static_cast<uint32_t>(key.size());
    std::memcpy(b.data() + 8, &s, 8);
    std::memcpy(b.data() + 16, &m, 8);
    std::memcpy(b.data() + 40, &k, 4);
    b.insert(b.end(), key.begin(), key.end());
}

// The order in which a walk lists two directories of one subtree, given by
// their names below the subtree's root (each ending in '/'): a directory
// before those below it, the subdirectories of one directory in name order,
// all of them before anything deeper, and one subdirectory's whole subtree
// before the next one's.
bool walk_order(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t component = 0;  // start of the first component that differs
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        if (a[i] == '/') component = i + 1;
        ++i;
    }
    if (i == a.size() && i == b.size()) return false;
    std::string_view ra = a.substr(component), rb = b.substr(component);
    if (ra.empty()) return true;   // a lies above b
    if (rb.empty()) return false;
    bool a_child = ra.find('/') == ra.size() - 1;
    bool b_child = rb.find('/') == rb.size() - 1;
    if (a_child != b_child) return a_child;
    std::string_view ca = ra.substr(0, ra.find('/')), cb = rb.substr(0, rb.find('/'));
    return ca < cb;
}

// One tree known for this run: a database read (or its cached index mapped),
// or a walk.
struct Tree {
    std::string root;  // the directory its names are relative to, ending in '/'
    FlatIndex own;
    const char* mapped = nullptr;  // a cached index
    std::size_t mapped_size = 0;
    // A database read without a cache to keep its whole index in: its text
    // stays mapped, its directory lines known, and each subtree searched
    // gets a table of its own blocks' names only.
    const char* text = nullptr;
    std::size_t text_size = 0;
    std::vector<uint32_t> dir_lines;
    std::map<std::string, std::unique_ptr<Tree>> parts;
    // A part: the names of one subtree's blocks in that text.
    bool is_part = false;
    NameTable part_names;
    ~Tree() {
        platform::unmap_file(mapped, mapped_size);
        platform::unmap_file(text, text_size);
    }
    IndexView view() const {
        return mapped ? IndexView(mapped, mapped_size) : IndexView(own.bytes.data(), own.bytes.size());
    }
    // The directories (relative to the root, ending in '/') holding `name`.
    template <typename Visit>
    void each_dir_holding(const char* name, Visit visit) {
        if (is_part) return part_names.each_dir_holding(name, visit);
        IndexView v = view();
        v.each_dir_holding(name, [&](uint32_t d) {
            if (const char* dir = v.dir(d)) visit(std::string_view(dir));
        });
    }
    template <typename Visit>
    void each_dir(Visit visit) const {
        if (is_part) return part_names.each_dir(visit);
        IndexView v = view();
        for (uint32_t d = 0; d < v.dir_count(); ++d)
            if (const char* dir = v.dir(d)) visit(std::string_view(dir));
    }
};

std::map<std::string, std::unique_ptr<Tree>> databases;  // by ls-R name; null: damaged, walk instead
std::map<std::string, std::unique_ptr<Tree>> walks;      // by depth and root
std::map<std::string, std::string> database_above;       // element root -> ls-R name, or ""
std::map<std::string, bool> directory_exists;
// Cached indexes are written only once the command line is known (no -R);
// the databases read before wait here. Once refused, no index is made to
// be kept: the databases are read as where there is no cache.
enum class CacheWrites { undecided, allowed, refused };
CacheWrites cache_writes = CacheWrites::undecided;
std::vector<std::pair<std::string, const Tree*>> unsaved_indexes;  // cache file, tree

void save_index(const std::string& cache, const Tree& tree) {
    // The cache is a help, never needed: a home that cannot be written
    // costs the reading of the database on every run, nothing more.
    platform::write_file_atomically(cache, tree.own.bytes.data(), tree.own.bytes.size());
}

bool exists_as_directory(const std::string& dir) {
    auto found = directory_exists.find(dir);
    if (found != directory_exists.end()) return found->second;
    return directory_exists[dir] = platform::is_directory(dir.c_str());
}

// The ls-R file at the root of the tree that holds `root`: in that
// directory or in one above it.
const std::string& find_database(const std::string& root) {
    auto found = database_above.find(root);
    if (found != database_above.end()) return found->second;
    std::string& result = database_above[root];
    std::string dir = root;  // ends in '/'
    while (dir.size() > 1) {
        std::string candidate = dir + "ls-R";
        if (platform::readable_file(candidate.c_str())) {
            result = candidate;
            break;
        }
        std::size_t slash = dir.rfind('/', dir.size() - 2);
        if (slash == std::string::npos || slash == 0) break;
        dir.resize(slash + 1);
    }
    return result;
}

std::string hex64(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

bool cached_index_fits(const Tree& tree, const std::string& key, long long size, long long mtime) {
    IndexView v = tree.view();
    return v.valid() && v.key() == key && v.stamp_size() == static_cast<uint64_t>(size) &&
           v.stamp_mtime() == static_cast<uint64_t>(mtime);
}

void warn_damaged(const std::string& database, const std::string& why) {
    report_error(format_error("file-name database %s is damaged (%s); its tree is searched directory by directory",
                              database.c_str(), why.c_str()));
}

Tree* load_database(const std::string& database) {
    auto found = databases.find(database);
    if (found != databases.end()) return found->second.get();
    std::unique_ptr<Tree>& slot = databases[database];
    auto tree = std::make_unique<Tree>();
    tree->root = database.substr(0, database.size() - 4);  // without "ls-R"
    long long size = 0, mtime = 0;
    if (!platform::file_stamp(database.c_str(), size, mtime)) return nullptr;
    // A cached index made from this very file (same name, size and time) spares reading it.
    std::string cache = cached_index_name(database);
    if (!cache.empty()) {
        tree->mapped = platform::map_file(cache.c_str(), tree->mapped_size);
        if (tree->mapped != nullptr && cached_index_fits(*tree, database, size, mtime)) {
            if (debugging(D_PATHS)) debug_print("file-name database %s: from %s\n", database.c_str(), cache.c_str());
            slot = std::move(tree);
            return slot.get();
        }
        platform::unmap_file(tree->mapped, tree->mapped_size);
        tree->mapped = nullptr;
        tree->mapped_size = 0;
    }
    if (size > limits::max_ls_r_bytes) {
        warn_damaged(database, "larger than any tree's");
        return nullptr;
    }
    std::size_t length = 0;
    const char* data = platform::map_file(database.c_str(), length);
    std::string why;
    if (!find_directory_lines(data, length, tree->dir_lines, why)) {
        platform::unmap_file(data, length);
        warn_damaged(database, why);
        return nullptr;
    }
    if (cache.empty() || cache_writes == CacheWrites::refused || !platform::writable_place(cache)) {
        // Nowhere to keep the index: only the blocks of the subtrees
        // searched are indexed, each when first searched.
        tree->text = data;
        tree->text_size = length;
        if (debugging(D_PATHS))
            debug_print("file-name database %s: %zu directories\n", database.c_str(), tree->dir_lines.size() + 1);
        slot = std::move(tree);
        return slot.get();
    }
    index_blocks(data, length, tree->dir_lines, tree->own);
    tree->dir_lines.clear();
    platform::unmap_file(data, length);
    stamp_index(tree->own, database, size, mtime);
    if (debugging(D_PATHS))
        debug_print("file-name database %s: %u directories\n", database.c_str(), tree->view().dir_count());
    if (cache_writes == CacheWrites::allowed) save_index(cache, *tree);
    else unsaved_indexes.emplace_back(cache, tree.get());
    slot = std::move(tree);
    return slot.get();
}

class Walker {
public:
    Walker(const std::string& root, IndexBuilder& builder) : root_(root), builder_(builder) {
        seen_.insert(platform::directory_identity(root.c_str()));
        builder_.add_dir("");
    }
    // Lists `rel` (its files go to the index) and numbers its subdirectories
    // not met before, in name order; returns them.
    std::vector<std::string> list(const std::string& rel, bool number_subdirectories) {
        std::vector<std::string> subs;
        uint32_t id = builder_.add_dir(rel);
        for (const platform::DirectoryEntry& e : platform::list_directory((root_ + rel).c_str())) {
            if (!e.is_directory) {
                builder_.add_name(id, e.name);
                continue;
            }
            if (!number_subdirectories) continue;
            std::string sub = rel + e.name + "/";
            // A symbolic link back up the tree would list the same directory
            // again and again; each directory appears once.
            if (!seen_.insert(platform::directory_identity((root_ + sub).c_str())).second) continue;
            builder_.add_dir(sub);
            subs.push_back(sub);
        }
        return subs;
    }
    void subtree(const std::string& rel) {
        for (const std::string& sub : list(rel, true)) subtree(sub);
    }

private:
    std::string root_;
    IndexBuilder& builder_;
    std::set<std::string> seen_;
};

// Roots of the whole subtrees that the search paths name: a subtree below
// one of them is served by one walk of the outermost, so that a tree is
// walked once however many of its parts the paths name.
std::set<std::string> declared_subtrees;

Tree* walk_tree(const std::string& root, int depth, std::string& prefix) {
    prefix.clear();
    if (depth == whole_subtree) {
        for (const std::string& outer : declared_subtrees) {
            if (outer.size() >= root.size() || root.compare(0, outer.size(), outer) != 0) continue;
            if (!exists_as_directory(outer)) continue;
            prefix = root.substr(outer.size());
            std::string none;
            return walk_tree(outer, depth, none);
        }
    }
    std::string key = std::to_string(depth) + root;
    auto found = walks.find(key);
    if (found != walks.end()) return found->second.get();
    auto tree = std::make_unique<Tree>();
    tree->root = root;
    IndexBuilder builder;
    Walker walker(root, builder);
    if (depth == whole_subtree) {
        walker.subtree("");
    } else {
        for (const std::string& sub : walker.list("", true)) walker.list(sub, false);
    }
    builder.finish(tree->own);
    return (walks[key] = std::move(tree)).get();
}

// The tree that answers for the subtree `root`, and the prefix of the
// subtree's directories in it.
Tree* tree_for(const std::string& root, int depth, std::string& prefix) {
    if (!exists_as_directory(root)) return nullptr;  // a path that does not exist costs one status call
    if (depth == whole_subtree) {
        const std::string& database = find_database(root);
        if (!database.empty()) {
            if (Tree* tree = load_database(database)) {
                prefix = root.substr(tree->root.size());
                if (tree->text == nullptr) return tree;
                std::unique_ptr<Tree>& part = tree->parts[prefix];
                if (!part) {
                    part = std::make_unique<Tree>();
                    part->root = tree->root;
                    part->is_part = true;
                    part->part_names.build(tree->text, tree->text_size, tree->dir_lines, prefix);
                }
                return part.get();
            }
        }
    }
    return walk_tree(root, depth, prefix);
}

bool ends_in_tail(std::string_view rel, const std::string& tail) {
    if (tail.empty()) return true;
    if (rel.size() < tail.size() || rel.compare(rel.size() - tail.size(), tail.size(), tail) != 0) return false;
    return rel.size() == tail.size() || rel[rel.size() - tail.size() - 1] == '/';
}

// Below the subtree: the directory's name relative to the subtree's root.
bool below(const std::string& root, const std::string& prefix, std::string_view d, std::string_view& rel) {
    if (!d.empty() && d[0] == '/') {
        if (d.compare(0, root.size(), root) != 0) return false;
        rel = d.substr(root.size());
        return true;
    }
    if (d.compare(0, prefix.size(), prefix) != 0) return false;
    rel = d.substr(prefix.size());
    return true;
}

std::string normalized_root(const std::string& root) {
    std::string r;
    for (char c : root)
        if (!(c == '/' && !r.empty() && r.back() == '/')) r += c;
    if (r.empty() || r.back() != '/') r += '/';
    return r;
}

}  // namespace

bool read_ls_r(const char* data, std::size_t size, FlatIndex& index, std::string& why, bool line_by_line) {
    std::vector<uint32_t> dir_lines;
    if (line_by_line ? !scan_ls_r(data, size, dir_lines, why) : !find_directory_lines(data, size, dir_lines, why))
        return false;
    index_blocks(data, size, dir_lines, index);
    return true;
}

std::vector<std::string> index_lookup(const char* bytes, std::size_t size, const char* name) {
    std::vector<std::string> result;
    IndexView v(bytes, size);
    v.each_dir_holding(name, [&](uint32_t d) {
        if (const char* dir = v.dir(d)) result.emplace_back(dir);
    });
    return result;
}

std::string cached_index_name(const std::string& database) {
    std::string cache = platform::cache_directory();
    if (cache.empty()) return "";
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : database) h = (h ^ c) * 1099511628211ull;
    return cache + "/quorv/ls-R-" + hex64(h) + ".index";
}

std::vector<std::string> subtree_lookup(const std::string& element_root, int depth, const char* name,
                                        const std::string& tail) {
    std::vector<std::string> result;
    std::string root = normalized_root(element_root), prefix;
    Tree* tree = tree_for(root, depth, prefix);
    if (tree == nullptr) return result;
    std::vector<std::string> rels;
    tree->each_dir_holding(name, [&](std::string_view dir) {
        std::string_view rel;
        if (below(root, prefix, dir, rel) && ends_in_tail(rel, tail)) rels.emplace_back(rel);
    });
    std::stable_sort(rels.begin(), rels.end(), walk_order);
    rels.erase(std::unique(rels.begin(), rels.end()), rels.end());
    for (const std::string& rel : rels) result.push_back(root + rel);
    return result;
}

std::vector<std::string> subtree_directories(const std::string& element_root, int depth) {
    std::vector<std::string> result;
    std::string root = normalized_root(element_root), prefix;
    Tree* tree = tree_for(root, depth, prefix);
    if (tree == nullptr) return {root};
    std::vector<std::string> rels;
    tree->each_dir([&](std::string_view dir) {
        std::string_view rel;
        if (below(root, prefix, dir, rel)) rels.emplace_back(rel);
    });
    std::stable_sort(rels.begin(), rels.end(), walk_order);
    rels.erase(std::unique(rels.begin(), rels.end()), rels.end());
    for (const std::string& rel : rels) result.push_back(root + rel);
    return result;
}

void allow_index_cache(bool allowed) {
    cache_writes = allowed ? CacheWrites::allowed : CacheWrites::refused;
    if (allowed)
        for (const auto& [cache, tree] : unsaved_indexes) save_index(cache, *tree);
    unsaved_indexes.clear();
}

void declare_subtree(const std::string& root) { declared_subtrees.insert(normalized_root(root)); }

void forget_walked_trees() {
    walks.clear();
    directory_exists.clear();
}

void reset_file_database() {
    declared_subtrees.clear();
    unsaved_indexes.clear();
    cache_writes = CacheWrites::undecided;
    walks.clear();
    databases.clear();
    database_above.clear();
    directory_exists.clear();
}

}  // namespace quorv
