// Runs of the quorv binary for the benchmarks: timed as a whole program,
// and measured for their peak resident memory.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace quorv::bench {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The process's own environment, as name-value pairs.
Environment current_environment();

// Runs the binary with `args` (args[0] is not used: the binary is
// QUORV_BINARY, or QUORV_BENCH_BINARY when set) in an environment made only of `env`, standard input and
// both outputs on /dev/null; the wall-clock seconds from its start to its
// end, or -1 when it did not exit with status 0.
double timed_run_of_binary(const std::vector<std::string>& args, const Environment& env);

// The peak resident memory in KiB of one such run, or -1.
long peak_rss_of_binary(const std::vector<std::string>& args, const Environment& env);

// Seconds of the floor of a conversion: reading the DVI file twice and
// writing a file of `output_bytes` bytes to `output`. `bulk`: both with
// read and write calls of 64 KiB (the least any program pays); otherwise
// byte by byte through stdio's buffers (what a program that looks at every
// byte through the C library pays).
double floor_seconds(const std::string& dvi, long output_bytes, const std::string& output, bool bulk);

}  // namespace quorv::bench
