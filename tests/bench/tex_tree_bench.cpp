// The example document converted from a TeX tree the size of a whole
// distribution: its file-name database (ls-R) has 420 000 lines, a fifth of
// them below fonts/, and the configuration names only the tree's subtrees
// (T ROOT/fonts/tfm//, P ROOT/fonts/pk//dpi%d/%f.%p, H ;ROOT/fonts/enc//:
// ROOT/fonts/type1//, p +psfonts.map ROOT/fonts/map//). Each iteration
// runs the quorv binary as a process of its own, once for each of
//
//   leaf_ms       the same fonts with the leaf directories named
//   tree_ms       the subtrees, the database's index in the cache directory
//   uncached_ms   the subtrees with no cache directory: every run maps the
//                 database, checks it whole, and reads only the blocks of the
//                 subtrees it looks in
//
// and the counters are medians: ratio = tree_ms / leaf_ms (the target is at
// most 1.5), first_run_ms (the run that reads the database and writes the
// index), read_ms (reading and indexing the database in this process),
// lsr_lines and lsr_MB. uncached_ratio = uncached_ms / leaf_ms has the
// same target.
//
//   build-rel/tests/bench/quorv_bench --benchmark_filter=TexTree --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_process.hpp"
#include "config/file_database.hpp"
#include "support/capture.hpp"
#include "support/tds_tree.hpp"

namespace {

using namespace quorv::bench;
namespace fs = std::filesystem;

constexpr long database_lines = 420000;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct TexTree {
    std::string dir, root, database;
    bool ok = false;
};

const TexTree& tex_tree() {
    static TexTree t = [] {
        TexTree t;
        std::string pattern = (fs::temp_directory_path() / "quorv-tree-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return t;
        t.dir = pattern;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(tex_tree().dir, ec);
        });
        t.root = t.dir + "/texmf";
        quorv::test::TdsTree tree(t.root);
        if (!quorv::test::lay_out_example_fonts(tree) || !tree.write_database()) return t;
        t.database = tree.file("ls-R");
        quorv::test::write_file(t.database,
                                quorv::test::synthetic_database(database_lines, quorv::test::read_file(t.database)));
        fs::copy_file(QUORV_SOURCE_DIR "/examples/text-pages.dvi", t.dir + "/text-pages.dvi");
        const std::string r = t.root, head = "D 600\nM ljfour\n@ any 0in 0in\n";
        fs::create_directories(t.dir + "/subtrees");
        fs::create_directories(t.dir + "/leaves");
        quorv::test::write_file(t.dir + "/subtrees/config.ps",
                                head + "T " + r + "/fonts/tfm//\nP " + r + "/fonts/pk//dpi%d/%f.%p\nH ;" + r +
                                    "/fonts/enc//:" + r + "/fonts/type1//\np +psfonts.map " + r + "/fonts/map//\n");
        quorv::test::write_file(t.dir + "/leaves/config.ps",
                                head + "T " + r + "/fonts/tfm/public/cm\nP " + r +
                                    "/fonts/pk/ljfour/public/cm/dpi%d/%f.%p\nH ;" + r + "/fonts/enc/public/lm:" + r +
                                    "/fonts/type1/public/lm\np +psfonts.map " + r + "/fonts/map/printer/generated\n");
        t.ok = true;
        return t;
    }();
    return t;
}

Environment environment(const TexTree& t, const std::string& config, bool cache) {
    Environment env = {{"TEXCONFIG", t.dir + "/" + config}, {"QUORVHEADERS", QUORV_SOURCE_DIR "/prologues;"}};
    if (cache) env.emplace_back("XDG_CACHE_HOME", t.dir + "/cache");
    if (const char* path = std::getenv("PATH")) env.emplace_back("PATH", path);
    return env;
}

void BM_TexTree(benchmark::State& state) {
    const TexTree& t = tex_tree();
    if (!t.ok) {
        state.SkipWithError("the tree could not be made (Debian's lmodern is needed)");
        return;
    }
    const std::vector<std::string> args = {"quorv", "-q", "-o", t.dir + "/out.ps", t.dir + "/text-pages.dvi"};
    const Environment leaf = environment(t, "leaves", false), tree = environment(t, "subtrees", true),
                      uncached = environment(t, "subtrees", false);
    std::error_code ec;
    fs::remove_all(t.dir + "/cache", ec);
    const double first = timed_run_of_binary(args, tree);
    std::vector<double> leaf_ms, tree_ms, uncached_ms;
    for (auto _ : state) {
        double l = timed_run_of_binary(args, leaf), d = timed_run_of_binary(args, tree),
               u = timed_run_of_binary(args, uncached);
        if (first < 0 || l < 0 || d < 0 || u < 0) {
            state.SkipWithError("a conversion failed (run the quorv binary with these arguments to see why)");
            return;
        }
        leaf_ms.push_back(l * 1e3);
        tree_ms.push_back(d * 1e3);
        uncached_ms.push_back(u * 1e3);
        state.SetIterationTime(d);
    }
    // The database's own cost: read and indexed once in this process.
    std::string text = quorv::test::read_file(t.database);
    std::vector<double> read_ms;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        quorv::FlatIndex index;
        std::string why;
        if (!quorv::read_ls_r(text.data(), text.size(), index, why)) state.SkipWithError(why.c_str());
        read_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double l = median(leaf_ms), d = median(tree_ms);
    state.counters["leaf_ms"] = l;
    state.counters["tree_ms"] = d;
    state.counters["ratio"] = l > 0 ? d / l : 0;
    state.counters["uncached_ms"] = median(uncached_ms);
    state.counters["uncached_ratio"] = l > 0 ? median(uncached_ms) / l : 0;
    state.counters["first_run_ms"] = first * 1e3;
    state.counters["read_ms"] = median(read_ms);
    state.counters["lsr_lines"] = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
    state.counters["lsr_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_TexTree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
