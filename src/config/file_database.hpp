// Subtree lookups: the file names below a path element that lists a
// subtree, from the tree's file-name database (ls-R) where its root has one,
// else from one walk of the directories. Either is read once per run, when
// the subtree is first searched, and kept as one flat index; without a cache
// directory to keep a database's index in, only the blocks of the subtrees
// searched are read, searched in the text for the first few lookups and
// then indexed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorv {

// Subtree depth of a path element: one level of subdirectories, or all.
constexpr int one_level = 1;
constexpr int whole_subtree = 2;

// The directories below `root` (ending in '/') that hold a file `name`, in
// the order a walk of the tree lists them; with `tail` not empty, only
// directories whose name ends in that relative path ("dpi600/"). Nothing when
// `root` does not exist. Every result still has to be tried on disk.
std::vector<std::string> subtree_lookup(const std::string& root, int depth, const char* name,
                                        const std::string& tail = "");
// Makes `root` known as the root of a whole subtree some path searches: a
// subtree below it without a database is then served by one walk of it.
void declare_subtree(const std::string& root);
// Every directory of the subtree, in walk order (path listings, tests).
std::vector<std::string> subtree_directories(const std::string& root, int depth);
// Whether an index read from a database may be kept in the user's cache
// directory: not before the command line is read, never under -R. Allowing
// it writes the indexes of the databases read so far.
void allow_index_cache(bool allowed);
// Drops the trees known from walks, so that a directory made since is seen.
void forget_walked_trees();
// Forgets every tree and database (tests, a new run).
void reset_file_database();

// The reader of ls-R files, on bytes in memory: a first line of comment,
// then blocks of a directory line ("./rel/dir:" or "/abs/dir:") and the names
// in that directory, blank lines between. On success the result is the flat
// index of the whole database, its directories relative to the database's
// own; a damaged file gives false and says why. A sound text is told from
// a damaged one by a quick look over it as a whole where it can be, else
// line by line; `line_by_line` always goes line by line (tests, fuzzing: both
// ways must agree).
struct FlatIndex {
    std::vector<char> bytes;
};
bool read_ls_r(const char* data, std::size_t size, FlatIndex& index, std::string& why, bool line_by_line = false);
// The directories of a flat index holding `name` (any directory), for tests
// and fuzzing: each result is checked against the index's bounds.
std::vector<std::string> index_lookup(const char* bytes, std::size_t size, const char* name);

// The name of the cached index of database `database` ($XDG_CACHE_HOME or
// ~/.cache, then quorv/), empty when there is no cache directory.
std::string cached_index_name(const std::string& database);

}  // namespace quorv
