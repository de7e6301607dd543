/*
 * Runs the measured binary as a child process and reports its peak memory or its wall time, and
 * times a floor of bare input and output to compare with. Peak runs go as requests through a pipe
 * to a launcher process, which answers each with one number; timed runs are spawned directly.
 * Requests and replies must alternate on the one pair of pipes, so peak runs cannot overlap. The
 * measuring functions return -1 on failure.
 */
#include "bench/bench_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

extern char** environ;

namespace quorv::bench {

namespace {

// The binary measured: QUORV_BENCH_BINARY (another build, to compare), or
// the one built with the benchmark.
std::string binary() {
    // Set but empty counts as unset.
    const char* other = std::getenv("QUORV_BENCH_BINARY");
    return other != nullptr && other[0] != '\0' ? other : QUORV_BINARY;
}

// The text of a request to the launcher: the binary and the arguments, each
// ended by NUL, an empty string, then the environment the same way.
std::string request_text(const std::vector<std::string>& args, const Environment& env) {
    std::string text = binary() + '\0';
    // Starts at 1 because the binary takes the place of args[0]. An empty argument would be read
    // as the end of the list, so none may occur. Arguments -o and out with A=1 give: binary, -o,
    // out, empty, A=1, each ended by NUL.
    for (size_t i = 1; i < args.size(); ++i) text += args[i] + '\0';
    text += '\0';
    for (const auto& [name, value] : env) text += name + "=" + value + '\0';
    return text;
}

struct Launcher {
    int request = -1, reply = -1;
};

// A pipe may deliver fewer bytes than asked for, hence the loop. A closed pipe counts as failure,
// like an error.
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

// A child's peak counts the pages it inherited from its parent before exec,
// and the benchmark process grows with every run it makes. So the binary is
// started by a small launcher process, forked before the benchmark
// allocates anything, which passes back the peak that wait4 reports.
// It serves requests (a length, then the request text) until the benchmark
// process closes the pipe.
[[noreturn]] void serve_launches(int requests, int replies) {
    for (;;) {
        uint32_t length = 0;
        if (!read_all(requests, &length, sizeof length)) _exit(0);
        std::vector<char> text(length);
        if (!read_all(requests, text.data(), length)) _exit(0);
        std::vector<char*> argv, envp;
        std::vector<char*>* list = &argv;
        // argv and envp point into `text`, which must stay unchanged until the exec. The first
        // empty string only switches from arguments to environment.
        for (size_t at = 0; at < text.size(); at += std::strlen(text.data() + at) + 1) {
            if (text[at] == '\0' && list == &argv) list = &envp;
            else list->push_back(text.data() + at);
        }
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        // Only the closing null is there: no binary was named.
        if (argv.size() < 2) _exit(0);
        long peak = -1;
        pid_t child = fork();
        if (child == 0) {
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execve(argv[0], argv.data(), envp.data());
            // Reached only if execve fails; the nonzero status keeps the peak at -1. _exit leaves
            // alone the buffers and static objects copied from the benchmark process.
            _exit(127);
        }
        int status = 0;
        // wait4 gives the usage of this child alone; getrusage for children would keep the largest
        // of all runs so far. On Linux ru_maxrss is in kilobytes.
        struct rusage usage {};
        if (child > 0 && wait4(child, &status, 0, &usage) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            peak = usage.ru_maxrss;
        // A failed run is answered too, with -1, since the benchmark process waits for a reply.
        if (!write_all(replies, &peak, sizeof peak)) _exit(0);
    }
}

Launcher start_launcher() {
    int to_launcher[2], from_launcher[2];
    if (pipe(to_launcher) != 0 || pipe(from_launcher) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        // If the launcher kept its copy of the write end open, it would never see the end of the
        // requests and would outlive the benchmark.
        close(to_launcher[1]);
        close(from_launcher[0]);
        serve_launches(to_launcher[0], from_launcher[1]);
    }
    close(to_launcher[0]);
    close(from_launcher[1]);
    if (pid < 0) return {};
    return {to_launcher[1], from_launcher[0]};
}

// A namespace-scope object, initialized at program start ahead of main, which makes the fork
// early.
const Launcher launcher = start_launcher();

}  // namespace

Environment current_environment() {
    Environment env;
    for (char** e = environ; *e != nullptr; ++e) {
        // The split is at the first equals sign, so A=b=c gives the value b=c.
        const char* equals = std::strchr(*e, '=');
        if (equals != nullptr) env.emplace_back(std::string(*e, static_cast<size_t>(equals - *e)), std::string(equals + 1));
    }
    return env;
}

long peak_rss_of_binary(const std::vector<std::string>& args, const Environment& env) {
    if (launcher.request < 0) return -1;
    std::string text = request_text(args, env);
    auto length = static_cast<uint32_t>(text.size());
    long peak = -1;
    if (!write_all(launcher.request, &length, sizeof length) || !write_all(launcher.request, text.data(), length) ||
        !read_all(launcher.reply, &peak, sizeof peak))
        return -1;
    return peak;
}

double timed_run_of_binary(const std::vector<std::string>& args, const Environment& env) {
    std::vector<std::string> words(args.begin(), args.end());
    words[0] = binary();
    std::vector<std::string> assignments;
    for (const auto& [name, value] : env) assignments.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    // Pointers are taken only now that both vectors are complete; a later push_back could move the
    // strings.
    for (std::string& w : words) argv.push_back(w.data());
    for (std::string& a : assignments) envp.push_back(a.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    int status = 0;
    // The wait happens inside this expression, so `end` must be read after it.
    bool ok = spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    return ok ? std::chrono::duration<double>(end - start).count() : -1;
}

// Reads the DVI file twice and writes output_bytes bytes: in 64 KiB blocks if `bulk`, else byte by
// byte through stdio.
double floor_seconds(const std::string& dvi, long output_bytes, const std::string& output, bool bulk) {
    static std::vector<char> block(1 << 16);
    uint64_t sum = 0;
    auto start = std::chrono::steady_clock::now();
    if (bulk) {
        for (int pass = 0; pass < 2; ++pass) {
            int fd = open(dvi.c_str(), O_RDONLY);
            if (fd < 0) return -1;
            for (ssize_t n; (n = read(fd, block.data(), block.size())) > 0;)
                for (ssize_t i = 0; i < n; ++i) sum += static_cast<unsigned char>(block[static_cast<size_t>(i)]);
            close(fd);
        }
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return -1;
        for (long left = output_bytes; left > 0;) {
            long n = left < static_cast<long>(block.size()) ? left : static_cast<long>(block.size());
            if (write(fd, block.data(), static_cast<size_t>(n)) != n) break;
            left -= n;
        }
        close(fd);
    } else {
        for (int pass = 0; pass < 2; ++pass) {
            std::FILE* f = std::fopen(dvi.c_str(), "rb");
            if (f == nullptr) return -1;
            for (int c; (c = getc_unlocked(f)) != EOF;) sum += static_cast<unsigned>(c);
            std::fclose(f);
        }
        std::FILE* f = std::fopen(output.c_str(), "wb");
        if (f == nullptr) return -1;
        // Cycles through 64 characters from '0' on, shifted by the sum of the bytes read.
        for (long i = 0; i < output_bytes; ++i) putc_unlocked(static_cast<int>('0' + (i + static_cast<long>(sum)) % 64), f);
        std::fclose(f);
    }
    auto end = std::chrono::steady_clock::now();
    // In the bulk branch nothing else uses sum; without this the compiler could drop the adding
    // loop.
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(end - start).count();
}

}  // namespace quorv::bench
