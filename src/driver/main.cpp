/*
 * Runs the converter and turns a RunEnded exception into the process exit status.
 */
#include "base/messages.hpp"
#include "driver/run.hpp"

int main(int argc, char** argv) {
    try {
        quorv::run_converter(argc, argv);
    } catch (const quorv::RunEnded& ended) {
        std::fflush(nullptr);
        return ended.status;
    }
    std::fflush(nullptr);
    return 0;
}
