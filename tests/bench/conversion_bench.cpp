// Whole-document conversion: a long synthetic document (400 pages of lines
// of words in four bitmap fonts, with rules and all kinds of moves) with its
// TFM and PK files, made once into a temporary directory, converted end to
// end by run_converter in this process, with and without -Z.
//
// Counters: pages/s of the in-process runs, and peak_rss_MiB, the peak
// resident memory of one run of the quorv binary on the same document (a
// child process of a small launcher, so the figure is that run's alone).
//
// A DVI file of one's own is timed the same way when QUORV_BENCH_DVI names
// it (benchmark "BM_ConvertFile"; fonts and headers come from the usual
// environment variables, QUORV_BENCH_ARGS adds options such as "-D 600",
// the output goes to QUORV_BENCH_OUTPUT or /dev/null);
// tests/bench/convert_timing.sh wraps this.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "bench/bench_documents.hpp"
#include "bench/bench_process.hpp"
#include "driver/run.hpp"
#include "dvi/sections.hpp"

namespace {

using namespace quorv;
using namespace quorv::bench;

constexpr int document_pages = 400;

struct Fixture {
    BenchDocument doc;
    std::string output;
};

// Writes the fonts and the document once per process.
const Fixture& fixture() {
    static Fixture made = [] {
        Fixture f;
        char pattern[] = "/tmp/quorv-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        // Kept apart from the fixture, which is destroyed before this runs.
        static const std::string* const made_dir = new std::string(pattern);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*made_dir, ec);
        });
        f.doc = write_bench_document({DocumentFonts::bitmap, document_pages, false}, pattern);
        f.output = f.doc.dir + "/long.ps";
        return f;
    }();
    return made;
}

std::vector<std::string> split_words(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text != nullptr ? text : "");
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// One conversion in this process; the number of pages it wrote.
long convert_in_process(const std::vector<std::string>& args, std::FILE* messages) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    reset_run_state();
    diag = messages;
    int status = 0;
    try {
        run_converter(static_cast<int>(copy.size()), argv.data());
    } catch (const RunEnded& ended) {
        status = ended.status;
    }
    std::fflush(nullptr);
    if (status != 0) return -1;
    return section_state.total_pages;
}

void run_conversion(benchmark::State& state, const std::vector<std::string>& args) {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    long pages = 0;
    for (auto _ : state) {
        long done = convert_in_process(args, sink);
        if (done < 0) {
            state.SkipWithError("the conversion failed (run the quorv binary with these arguments to see why)");
            return;
        }
        pages += done;
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
    long rss = peak_rss_of_binary(args, current_environment());
    state.counters["peak_rss_MiB"] = rss < 0 ? -1.0 : rss / 1024.0;
    std::error_code ec;
    auto bytes = std::filesystem::file_size(args[args.size() - 2], ec);
    if (!ec) state.counters["output_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

std::vector<std::string> synthetic_args(bool compress) {
    const Fixture& f = fixture();
    for (const auto& [name, value] : f.doc.environment) setenv(name.c_str(), value.c_str(), 1);
    unsetenv("PRINTER");
    std::vector<std::string> args = {"quorv", "-q", "-D", std::to_string(bench_dpi)};
    if (compress) args.push_back("-Z");
    // QUORV_BENCH_OUTPUT keeps the document for a look at it.
    const char* kept = std::getenv("QUORV_BENCH_OUTPUT");
    args.insert(args.end(), {"-o", kept != nullptr ? kept : f.output, f.doc.dvi});
    return args;
}

void BM_ConvertSynthetic(benchmark::State& state) { run_conversion(state, synthetic_args(false)); }
void BM_ConvertSyntheticCompressed(benchmark::State& state) { run_conversion(state, synthetic_args(true)); }
BENCHMARK(BM_ConvertSynthetic)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ConvertSyntheticCompressed)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A DVI file of the user's, named by QUORV_BENCH_DVI.
void BM_ConvertFile(benchmark::State& state) {
    const char* dvi = std::getenv("QUORV_BENCH_DVI");
    std::string output = std::getenv("QUORV_BENCH_OUTPUT") ? std::getenv("QUORV_BENCH_OUTPUT") : "/dev/null";
    std::vector<std::string> args = {"quorv", "-q"};
    for (const std::string& a : split_words(std::getenv("QUORV_BENCH_ARGS"))) args.push_back(a);
    args.insert(args.end(), {"-o", output, dvi});
    run_conversion(state, args);
}
const bool file_benchmark_registered = [] {
    if (std::getenv("QUORV_BENCH_DVI") != nullptr)
        benchmark::RegisterBenchmark("BM_ConvertFile", BM_ConvertFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    return true;
}();

}  // namespace
