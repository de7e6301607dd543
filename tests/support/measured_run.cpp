#include "support/measured_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/capture.hpp"

namespace quorv::test {

MeasuredRun run_measured(const std::string& dir, const std::vector<std::string>& env,
                         const std::vector<std::string>& args, const std::string& stdin_path,
                         int time_limit_seconds) {
    TempDir io;
    const std::string out_file = io.file("out"), err_file = io.file("err"), result_file = io.file("result");
    // The binary runs as the child of a small launcher that measures it: a
    // child forked from this process would count this process's memory as
    // its own.
    std::vector<std::string> argv_text = {QUORV_MEASURED_CHILD, result_file, std::to_string(time_limit_seconds),
                                          QUORV_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text = env;
    // The machine's paper (/etc/papersize) takes no part unless a test names one.
    bool paper_named = false;
    for (const std::string& e : env) paper_named |= e.rfind("PAPERCONF=", 0) == 0 || e.rfind("PAPERSIZE=", 0) == 0;
    if (!paper_named) env_text.push_back("PAPERCONF=/dev/null");
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int in = open(stdin_path.c_str(), O_RDONLY);
        int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    MeasuredRun m;
    // The launcher ends the run at the time limit; this is only its backstop.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_seconds + 30);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || done < 0) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            m.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int timed_out = 0;
    std::string result = read_file(result_file);
    if (std::sscanf(result.c_str(), "%d %d %ld", &m.status, &timed_out, &m.max_rss_kb) != 3) m.status = -1;
    m.timed_out = m.timed_out || timed_out != 0;
    m.out = read_file(out_file);
    m.err = read_file(err_file);
    return m;
}

}  // namespace quorv::test
