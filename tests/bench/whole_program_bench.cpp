// The whole program against the floor of its job. Each iteration runs the
// quorv binary (`quorv -q -D 600 -o long.ps long.dvi`, as a process of its
// own) on a long synthetic document, and in the same iteration the floor of
// the job: reading the DVI file twice and writing a file of the output's
// size, byte by byte through stdio as a converter that looks at every byte
// does ("floor"), and also with large read and write calls ("floor_bulk",
// the least any program pays). The counters are medians over the
// iterations:
//
//   quorv_ms, floor_ms, floor_bulk_ms    wall-clock times
//   ratio, ratio_bulk                    quorv_ms over each floor
//   per_300                              (1000-page documents) quorv_ms over
//                                        that of the 300-page one of the kind
//   ns/char                              quorv_ms per character of the document
//   peak_rss_MiB                         of one run of the binary
//
// Documents: bitmap fonts (PK) of 300 and 1000 pages, Type 1 fonts of 300
// pages, and bitmap fonts with color and a figure on every page. With
// QUORV_BENCH_DVI set, the file it names is measured the same way
// ("WholeProgramFile"; fonts and headers from the usual environment
// variables, options from QUORV_BENCH_ARGS, default "-D 600").
// QUORV_BENCH_KEEP=DIR keeps the documents and their fonts in DIR/<name>;
// QUORV_BENCH_BINARY=PATH measures another build of quorv instead.
//
//   build-rel/tests/bench/quorv_bench --benchmark_filter=WholeProgram --benchmark_counters_tabular=true
// or tests/bench/whole_program.sh.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_documents.hpp"
#include "bench/bench_process.hpp"

namespace {

using namespace quorv::bench;

struct Measured {
    BenchDocument doc;
    std::vector<std::string> args;
    std::string output, floor_output;
};

// A directory for a document: under QUORV_BENCH_KEEP, when set, kept for a
// look (or a profile) afterwards; else a temporary one.
std::string fresh_directory(const std::string& key) {
    if (const char* keep = std::getenv("QUORV_BENCH_KEEP")) {
        std::string dir = std::string(keep) + "/" + key;
        std::filesystem::create_directories(dir);
        return dir;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "quorv-speed-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    // Removed when the process ends.
    static std::vector<std::string>* made = [] {
        auto* list = new std::vector<std::string>;
        std::atexit([] {
            std::error_code ec;
            for (const std::string& d : *made) std::filesystem::remove_all(d, ec);
        });
        return list;
    }();
    made->push_back(pattern);
    return pattern;
}

std::vector<std::string> words_of(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text != nullptr ? text : "");
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The documents are written once per process, when first measured.
const Measured& document(const std::string& key, const DocumentPlan& plan) {
    static std::map<std::string, Measured> made;
    auto found = made.find(key);
    if (found != made.end()) return found->second;
    Measured m;
    m.doc = write_bench_document(plan, fresh_directory(key));
    m.output = m.doc.dir + "/long.ps";
    m.floor_output = m.doc.dir + "/floor.ps";
    m.args = {"quorv", "-q", "-D", std::to_string(bench_dpi), "-o", m.output, m.doc.dvi};
    return made.emplace(key, m).first->second;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// quorv_ms of the documents measured so far, by key.
std::map<std::string, double>& measured_times() {
    static std::map<std::string, double> times;
    return times;
}

void measure(benchmark::State& state, const std::string& key, const Measured& m, const Environment& env,
             const std::string& compare_with = "") {
    std::vector<double> quorv, bulk, stdio;
    for (auto _ : state) {
        double q = timed_run_of_binary(m.args, env);
        if (q < 0) {
            state.SkipWithError("the conversion failed (run the quorv binary with these arguments to see why)");
            return;
        }
        std::error_code ec;
        long bytes = static_cast<long>(std::filesystem::file_size(m.output, ec));
        double f = floor_seconds(m.doc.dvi, bytes, m.floor_output, true);
        double s = floor_seconds(m.doc.dvi, bytes, m.floor_output, false);
        quorv.push_back(q * 1e3);
        bulk.push_back(f * 1e3);
        stdio.push_back(s * 1e3);
        state.SetIterationTime(q);
    }
    const double q = median(quorv), f = median(bulk), s = median(stdio);
    measured_times()[key] = q;
    state.counters["quorv_ms"] = q;
    state.counters["floor_ms"] = s;
    state.counters["floor_bulk_ms"] = f;
    state.counters["ratio"] = s > 0 ? q / s : 0;
    state.counters["ratio_bulk"] = f > 0 ? q / f : 0;
    if (!compare_with.empty() && measured_times().count(compare_with))
        state.counters["per_300"] = q / measured_times()[compare_with];
    if (m.doc.characters > 0) {
        state.counters["pages"] = static_cast<double>(m.doc.pages);
        state.counters["Mchars"] = static_cast<double>(m.doc.characters) / 1e6;
        state.counters["ns/char"] = q * 1e6 / static_cast<double>(m.doc.characters);
    }
    std::error_code ec;
    state.counters["dvi_MiB"] = static_cast<double>(std::filesystem::file_size(m.doc.dvi, ec)) / (1 << 20);
    state.counters["ps_MiB"] = static_cast<double>(std::filesystem::file_size(m.output, ec)) / (1 << 20);
    long rss = peak_rss_of_binary(m.args, env);
    state.counters["peak_rss_MiB"] = rss < 0 ? -1.0 : rss / 1024.0;
}

void BM_WholeProgramBitmap(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const std::string key = "bitmap" + std::to_string(pages);
    const Measured& m = document(key, {DocumentFonts::bitmap, pages, false});
    measure(state, key, m, m.doc.environment, pages == 300 ? "" : "bitmap300");
}

void BM_WholeProgramType1(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const std::string key = "type1" + std::to_string(pages);
    const Measured& m = document(key, {DocumentFonts::type1, pages, false});
    measure(state, key, m, m.doc.environment, pages == 300 ? "" : "type1300");
}

void BM_WholeProgramSpecials(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const std::string key = "specials" + std::to_string(pages);
    const Measured& m = document(key, {DocumentFonts::bitmap, pages, true});
    measure(state, key, m, m.doc.environment, pages == 300 ? "" : "specials300");
}

void BM_WholeProgramFile(benchmark::State& state) {
    static Measured m = [] {
        Measured made;
        made.doc.dvi = std::getenv("QUORV_BENCH_DVI");
        made.doc.dir = fresh_directory("file");
        made.output = made.doc.dir + "/out.ps";
        made.floor_output = made.doc.dir + "/floor.ps";
        std::vector<std::string> options = words_of(std::getenv("QUORV_BENCH_ARGS"));
        if (options.empty()) options = {"-D", std::to_string(bench_dpi)};
        made.args = {"quorv", "-q"};
        made.args.insert(made.args.end(), options.begin(), options.end());
        made.args.insert(made.args.end(), {"-o", made.output, made.doc.dvi});
        return made;
    }();
    measure(state, "file", m, current_environment());
}

constexpr double seconds_each = 2.0;

BENCHMARK(BM_WholeProgramBitmap)->Arg(300)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(seconds_each);
BENCHMARK(BM_WholeProgramType1)->Arg(300)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(seconds_each);
BENCHMARK(BM_WholeProgramSpecials)->Arg(300)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(seconds_each);

const bool file_benchmark_registered = [] {
    if (std::getenv("QUORV_BENCH_DVI") != nullptr)
        benchmark::RegisterBenchmark("BM_WholeProgramFile", BM_WholeProgramFile)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(seconds_each);
    return true;
}();

}  // namespace
