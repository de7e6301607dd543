// Runs the quorv binary as a child of its own, to observe what a whole
// conversion costs: its exit status, its peak memory, and whether it ended
// by itself within a time limit. The child has no controlling terminal, so
// nothing it asks can wait for the person at the keyboard. It is started by
// a small launcher (support/launcher/measured_child.cpp), so that the peak
// is the conversion's own and not that of the test process it came from.
#pragma once
#include <string>
#include <vector>

namespace quorv::test {

struct MeasuredRun {
    int status = -1;        // exit status; -1 when killed or stopped by a signal
    bool timed_out = false;
    long max_rss_kb = 0;    // peak resident memory of the run
    std::string out, err;   // standard output and standard error
};

// Runs the binary in `dir` with `args` and exactly the environment `env`
// (NAME=value), standard input from `stdin_path`; a run still going after
// `time_limit_seconds` is killed.
MeasuredRun run_measured(const std::string& dir, const std::vector<std::string>& env,
                         const std::vector<std::string>& args, const std::string& stdin_path,
                         int time_limit_seconds = 30);

}  // namespace quorv::test
