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

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "driver/run.hpp"
#include "dvi/sections.hpp"
#include "support/dvi_builder.hpp"
#include "support/pk_builder.hpp"
#include "support/tfm_builder.hpp"

namespace {

using namespace quorv;
using namespace quorv::test;

constexpr int document_pages = 400;
constexpr int dpi = 600;

struct FontPlan {
    const char* name;
    int points;   // design size, used at that size
};
const FontPlan font_plan[] = {{"qbrm10", 10}, {"qbit10", 10}, {"qbbx10", 10}, {"qbrm7", 7}};

// A glyph of real-looking shape: a ring with a stem or a bar, its size and
// strokes varying with the code, so that runs and repeated rows occur as in
// a text font.
PkGlyph make_glyph(int code, double scale, std::mt19937& random) {
    int width = static_cast<int>((22 + random() % 15) * scale);   // 22..36 at 10pt
    int height = static_cast<int>((30 + random() % 14) * scale);  // 30..43
    int stroke = static_cast<int>((3 + code % 4) * scale + 0.5);
    std::vector<std::string> rows(static_cast<size_t>(height), std::string(static_cast<size_t>(width), '.'));
    double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    double rx = width / 2.0 - 1, ry = height / 2.0 - 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double dx = (x - cx) / rx, dy = (y - cy) / ry;
            double r = std::sqrt(dx * dx + dy * dy);
            bool ring = r <= 1.0 && r >= 1.0 - stroke / std::min(rx, ry);
            bool stem = (code % 3 == 0) && x >= width - stroke - 1 && x < width - 1;
            bool bar = (code % 3 == 1) && y >= height / 2 - 1 && y < height / 2 - 1 + stroke / 2 + 1;
            if (ring || stem || bar) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
        }
    }
    PkGlyph glyph(code, rows);
    glyph.x_offset = 1;
    glyph.y_offset = height - 8;  // a little descent
    glyph.escapement = width + 2;
    return glyph;
}

// The TFM width (fix-word of the design size) of a glyph `escapement`
// pixels wide.
int32_t tfm_width_of(int escapement, int points) {
    double design_pixels = points * dpi / 72.27;
    return static_cast<int32_t>(std::lround(escapement / design_pixels * fix_one));
}

void write_bytes(const std::string& path, const void* data, size_t size) {
    std::ofstream file(path, std::ios::binary);
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

struct Fixture {
    std::string dir, tfm_dir, pk_pattern, dvi, output;
};

// Writes the fonts and the document once per process.
const Fixture& fixture() {
    static Fixture made = [] {
        Fixture f;
        char pattern[] = "/tmp/quorv-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        f.dir = pattern;
        // Kept apart from the fixture, which is destroyed before this runs.
        static const std::string* const made_dir = new std::string(f.dir);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*made_dir, ec);
        });
        f.tfm_dir = f.dir + "/tfm";
        std::filesystem::create_directories(f.tfm_dir);
        std::filesystem::create_directories(f.dir + "/pk");
        f.pk_pattern = f.dir + "/pk/%f.%d%p";
        f.dvi = f.dir + "/long.dvi";
        f.output = f.dir + "/long.ps";

        std::vector<int32_t> widths[4];   // DVI units per character code, per font
        for (int k = 0; k < 4; ++k) {
            std::mt19937 random(100 + k);
            TfmSpec tfm;
            tfm.checksum = 0x51000000u + static_cast<uint32_t>(k);
            PkFile pk;
            pk.checksum = tfm.checksum;
            const FontPlan& plan = font_plan[k];
            tfm.design_size = plan.points * fix_one;
            pk.design_size = plan.points << 20;
            pk.hppp = pk.vppp = static_cast<int32_t>(std::lround(dpi / 72.27 * 65536));
            widths[k].assign(128, 0);
            for (int code = 33; code < 127; ++code) {
                PkGlyph glyph = make_glyph(code, plan.points / 10.0, random);
                glyph.tfm_width = tfm_width_of(glyph.escapement, plan.points);
                tfm.chars.push_back({code, glyph.tfm_width, fix_one / 2, fix_one / 10});
                widths[k][static_cast<size_t>(code)] =
                    static_cast<int32_t>((static_cast<int64_t>(glyph.tfm_width) * (plan.points << 16)) >> 20);
                pk.glyphs.push_back(glyph);
            }
            tfm.params = {0, fix_one / 3, fix_one / 6, fix_one / 9, fix_one / 2, fix_one, 0};
            std::string tfm_bytes = build_tfm(tfm);
            write_bytes(f.tfm_dir + "/" + plan.name + ".tfm", tfm_bytes.data(), tfm_bytes.size());
            std::string pk_bytes = build_pk(pk);
            write_bytes(f.dir + "/pk/" + plan.name + "." + std::to_string(dpi) + "pk", pk_bytes.data(),
                        pk_bytes.size());
        }

        // The document: A4-ish pages of 48 lines of words. Font numbers as TeX
        // gives them (not 0..3); word spaces by w and x, lines by down and y,
        // z; a rule under the running head, a few rules in the text.
        const int32_t point = 65536;
        const int32_t fonts[] = {7, 12, 20, 33};
        std::mt19937 random(7);
        DviBuilder dvi;
        dvi.preamble(" synthetic long document");
        for (int k = 0; k < 4; ++k)
            dvi.font_def(fonts[k], font_plan[k].name, font_plan[k].points << 16, font_plan[k].points << 16,
                         0x51000000u + static_cast<uint32_t>(k));
        for (int page = 1; page <= document_pages; ++page) {
            dvi.page(page);
            dvi.push().down(30 * point).right(20 * point).font(fonts[2]).chars("Running head of the page");
            dvi.pop().push().down(33 * point).put_rule(point / 2 + 1, 400 * point).pop();
            dvi.down(50 * point);
            for (int line = 0; line < 48; ++line) {
                if (line == 0) dvi.y(12 * point);
                else if (line % 10 == 5) dvi.z(14 * point);
                else if (line % 2) dvi.y0();
                else dvi.z0();
                dvi.push();
                int32_t h = 0;
                int current = line % 7 == 3 ? 1 : 0;
                dvi.font(fonts[current]);
                bool first_space = true;
                while (h < 420 * point) {
                    int length = 2 + static_cast<int>(random() % 8);
                    std::string word;
                    for (int i = 0; i < length; ++i) {
                        int code = 'a' + static_cast<int>(random() % 26);
                        if (i == 0 && random() % 9 == 0) code = 'A' + static_cast<int>(random() % 26);
                        word += static_cast<char>(code);
                        h += widths[current][static_cast<size_t>(code)];
                    }
                    dvi.chars(word);
                    if (random() % 11 == 0) {  // a kern inside a word
                        dvi.right(-point / 3);
                        h -= point / 3;
                    }
                    int32_t space = 3 * point + static_cast<int32_t>(random() % 3) * point / 4;
                    if (first_space) {
                        dvi.w(space);
                        first_space = false;
                    } else if (random() % 4 == 0) {
                        dvi.x(space + point / 2);
                    } else {
                        dvi.w0();
                    }
                    h += space;
                    if (random() % 17 == 0) {   // a change of font for a word or two
                        int next = static_cast<int>(random() % 4);
                        if (next != current) {
                            current = next;
                            dvi.font(fonts[current]);
                        }
                    }
                }
                dvi.pop();
                if (line % 16 == 15) dvi.push().set_rule(point * 2 / 5, 100 * point).pop();
            }
            dvi.push().down(40 * point).right(200 * point).font(fonts[0]);
            dvi.chars(std::to_string(page)).pop();
            dvi.eop();
        }
        dvi.postamble();
        write_bytes(f.dvi, dvi.bytes().data(), dvi.bytes().size());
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

// Peak resident memory in KiB of one run of the quorv binary, or -1.
//
// A child's peak counts the pages it inherited from its parent before exec,
// and this process grows with every run it makes. So the binary is started
// by a small launcher process, forked before the benchmark allocates
// anything, which passes back the peak that wait4 reports.
struct Launcher {
    int request = -1, reply = -1;
};

bool read_all(int fd, void* data, size_t n) {
    auto* p = static_cast<char*>(data);
    while (n > 0) {
        ssize_t got = read(fd, p, n);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool write_all(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t put = write(fd, p, n);
        if (put <= 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// Serves requests (a length, then the arguments each ended by NUL, an empty
// string, and the environment the same way) until the benchmark process
// closes the pipe.
[[noreturn]] void serve_launches(int requests, int replies) {
    for (;;) {
        uint32_t length = 0;
        if (!read_all(requests, &length, sizeof length)) _exit(0);
        std::vector<char> text(length);
        if (!read_all(requests, text.data(), length)) _exit(0);
        std::vector<char*> argv, envp;
        std::vector<char*>* list = &argv;
        for (size_t at = 0; at < text.size(); at += std::strlen(text.data() + at) + 1) {
            if (text[at] == '\0' && list == &argv) list = &envp;
            else list->push_back(text.data() + at);
        }
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        if (argv.size() < 2) _exit(0);
        long peak = -1;
        pid_t child = fork();
        if (child == 0) {
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        int status = 0;
        struct rusage usage {};
        if (child > 0 && wait4(child, &status, 0, &usage) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            peak = usage.ru_maxrss;
        if (!write_all(replies, &peak, sizeof peak)) _exit(0);
    }
}

Launcher start_launcher() {
    int to_launcher[2], from_launcher[2];
    if (pipe(to_launcher) != 0 || pipe(from_launcher) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(to_launcher[1]);
        close(from_launcher[0]);
        serve_launches(to_launcher[0], from_launcher[1]);
    }
    close(to_launcher[0]);
    close(from_launcher[1]);
    if (pid < 0) return {};
    return {to_launcher[1], from_launcher[0]};
}

const Launcher launcher = start_launcher();

long peak_rss_of_binary(const std::vector<std::string>& args) {
    if (launcher.request < 0) return -1;
    std::string text = std::string(QUORV_BINARY) + '\0';
    for (size_t i = 1; i < args.size(); ++i) text += args[i] + '\0';
    text += '\0';
    for (char** e = environ; *e != nullptr; ++e) text += std::string(*e) + '\0';
    auto length = static_cast<uint32_t>(text.size());
    long peak = -1;
    if (!write_all(launcher.request, &length, sizeof length) || !write_all(launcher.request, text.data(), length) ||
        !read_all(launcher.reply, &peak, sizeof peak))
        return -1;
    return peak;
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
    long rss = peak_rss_of_binary(args);
    state.counters["peak_rss_MiB"] = rss < 0 ? -1.0 : rss / 1024.0;
    std::error_code ec;
    auto bytes = std::filesystem::file_size(args[args.size() - 2], ec);
    if (!ec) state.counters["output_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

std::vector<std::string> synthetic_args(bool compress) {
    const Fixture& f = fixture();
    setenv("TEXFONTS", f.tfm_dir.c_str(), 1);
    setenv("TEXPKS", f.pk_pattern.c_str(), 1);
    setenv("QUORVHEADERS", QUORV_SOURCE_DIR "/prologues", 1);
    unsetenv("PRINTER");
    std::vector<std::string> args = {"quorv", "-q", "-D", std::to_string(dpi)};
    if (compress) args.push_back("-Z");
    // QUORV_BENCH_OUTPUT keeps the document for a look at it.
    const char* kept = std::getenv("QUORV_BENCH_OUTPUT");
    args.insert(args.end(), {"-o", kept != nullptr ? kept : f.output, f.dvi});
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
