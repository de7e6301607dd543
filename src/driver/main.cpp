#include "base/messages.hpp"
#include "driver/run.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
    // An interrupted run takes its temporary files with it.
    quorv::platform::install_signal_cleanup();
    try {
        quorv::run_converter(argc, argv);
    } catch (const quorv::RunEnded& ended) {
        std::fflush(nullptr);
        return ended.status;
    }
    std::fflush(nullptr);
    return 0;
}
