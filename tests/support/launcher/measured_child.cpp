// Runs one program as its own child and reports how that child ended and
// its peak memory, for run_measured (support/measured_run.cpp).
//
//   quorv_measured_child RESULT_FILE TIME_LIMIT_SECONDS PROGRAM ARGS...
//
// A process keeps its peak memory across exec, and a forked copy of a large
// test process starts out as large as it: the program is therefore started
// from this small process, whose copy costs nothing, and measured here.
// RESULT_FILE gets one line: the exit status (-1 for a signal), 1 when the
// program was killed at the time limit (else 0), and the peak in kilobytes.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s RESULT_FILE TIME_LIMIT_SECONDS PROGRAM ARGS...\n", argv[0]);
        return 2;
    }
    const char* result_file = argv[1];
    const long time_limit = std::strtol(argv[2], nullptr, 10);
    pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        execv(argv[3], argv + 3);
        _exit(127);
    }
    struct timespec start {}, now {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    int status = 0;
    struct rusage usage {};
    bool timed_out = false;
    for (;;) {
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid || done < 0) break;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec > time_limit) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            timed_out = true;
            break;
        }
        const struct timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    std::FILE* f = std::fopen(result_file, "w");
    if (f == nullptr) return 2;
    std::fprintf(f, "%d %d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, timed_out ? 1 : 0,
                 usage.ru_maxrss);
    return std::fclose(f) == 0 ? 0 : 2;
}
