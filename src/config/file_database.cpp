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

bool scan_ls_r(const char* data, std::size_t size, std::vector<DatabaseBlock>& blocks, std::string& why) {
    blocks.clear();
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
    const char* p = static_cast<const char*>(std::memchr(data, '\n', size)) + 1;
    const char* end = data + size;
    // Names before the first directory line are the root's.
    blocks.reserve(size / 256);
    blocks.push_back({{}, false, p, p});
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
            blocks.back().end = p;
            continue;
        }
        if (blocks.size() > static_cast<std::size_t>(limits::max_ls_r_directories)) return fail("too many directories");
        line.remove_suffix(1);
        bool absolute = line[0] == '/';
        if (line.substr(0, 2) == "./") line.remove_prefix(2);
        else if (line == ".") line = {};
        while (!line.empty() && line.back() == '/') line.remove_suffix(1);
        blocks.push_back({line, absolute, p, p});
    }
    return true;
}

void index_blocks(const std::vector<DatabaseBlock>& blocks, const std::string& prefix, FlatIndex& index) {
    IndexBuilder builder;
    builder.add_dir("");
    for (const DatabaseBlock& block : blocks) {
        if (!block.below(prefix)) continue;
        uint32_t dir = builder.add_dir(block.indexed_dir());
        for (const char* p = block.names; p < block.end;) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(block.end - p)));
            std::string_view name(p, static_cast<std::size_t>(nl - p));
            p = nl + 1;
            if (!name.empty() && name != "." && name != "..") builder.add_name(dir, name);
        }
    }
    builder.finish(index);
}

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
    // stays mapped, its blocks known, and each subtree searched gets an
    // index of its own blocks only.
    const char* text = nullptr;
    std::size_t text_size = 0;
    std::vector<DatabaseBlock> blocks;
    std::map<std::string, std::unique_ptr<Tree>> parts;
    ~Tree() {
        platform::unmap_file(mapped, mapped_size);
        platform::unmap_file(text, text_size);
    }
    IndexView view() const {
        return mapped ? IndexView(mapped, mapped_size) : IndexView(own.bytes.data(), own.bytes.size());
    }
};

std::map<std::string, std::unique_ptr<Tree>> databases;  // by ls-R name; null: damaged, walk instead
std::map<std::string, std::unique_ptr<Tree>> walks;      // by depth and root
std::map<std::string, std::string> database_above;       // element root -> ls-R name, or ""
std::map<std::string, bool> directory_exists;
// Cached indexes are written only once the command line is known (no -R);
// the databases read before wait here.
bool cache_writes_allowed = false;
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
            if (debugging(D_PATHS)) std::fprintf(diag, "file-name database %s: from %s\n", database.c_str(), cache.c_str());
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
    if (!scan_ls_r(data, length, tree->blocks, why)) {
        platform::unmap_file(data, length);
        warn_damaged(database, why);
        return nullptr;
    }
    if (cache.empty() || !platform::writable_place(cache)) {
        // Nowhere to keep the index: only the blocks of the subtrees
        // searched are indexed, each when first searched.
        tree->text = data;
        tree->text_size = length;
        if (debugging(D_PATHS))
            std::fprintf(diag, "file-name database %s: %zu directories\n", database.c_str(), tree->blocks.size());
        slot = std::move(tree);
        return slot.get();
    }
    index_blocks(tree->blocks, "", tree->own);
    tree->blocks.clear();
    platform::unmap_file(data, length);
    stamp_index(tree->own, database, size, mtime);
    if (debugging(D_PATHS))
        std::fprintf(diag, "file-name database %s: %u directories\n", database.c_str(), tree->view().dir_count());
    if (!cache.empty()) {
        if (cache_writes_allowed) save_index(cache, *tree);
        else unsaved_indexes.emplace_back(cache, tree.get());
    }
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
                    index_blocks(tree->blocks, prefix, part->own);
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
bool below(const std::string& root, const std::string& prefix, const char* dir, std::string_view& rel) {
    std::string_view d = dir;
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

bool read_ls_r(const char* data, std::size_t size, FlatIndex& index, std::string& why) {
    std::vector<DatabaseBlock> blocks;
    if (!scan_ls_r(data, size, blocks, why)) return false;
    index_blocks(blocks, "", index);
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
    IndexView v = tree->view();
    std::vector<std::string_view> rels;
    v.each_dir_holding(name, [&](uint32_t d) {
        std::string_view rel;
        const char* dir = v.dir(d);
        if (dir != nullptr && below(root, prefix, dir, rel) && ends_in_tail(rel, tail)) rels.push_back(rel);
    });
    std::stable_sort(rels.begin(), rels.end(), walk_order);
    rels.erase(std::unique(rels.begin(), rels.end()), rels.end());
    for (std::string_view rel : rels) result.push_back(root + std::string(rel));
    return result;
}

std::vector<std::string> subtree_directories(const std::string& element_root, int depth) {
    std::vector<std::string> result;
    std::string root = normalized_root(element_root), prefix;
    Tree* tree = tree_for(root, depth, prefix);
    if (tree == nullptr) return {root};
    IndexView v = tree->view();
    std::vector<std::string_view> rels;
    for (uint32_t d = 0; d < v.dir_count(); ++d) {
        std::string_view rel;
        const char* dir = v.dir(d);
        if (dir != nullptr && below(root, prefix, dir, rel)) rels.push_back(rel);
    }
    std::stable_sort(rels.begin(), rels.end(), walk_order);
    rels.erase(std::unique(rels.begin(), rels.end()), rels.end());
    for (std::string_view rel : rels) result.push_back(root + std::string(rel));
    return result;
}

void allow_index_cache(bool allowed) {
    cache_writes_allowed = allowed;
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
    cache_writes_allowed = false;
    walks.clear();
    databases.clear();
    database_above.clear();
    directory_exists.clear();
}

}  // namespace quorv
