// Placeholder until the run driver lands.
#include "driver/run.hpp"

#include "driver/messages.hpp"

namespace quorv {
void run_converter(int argc, char** argv) {
    if (argc > 0) program_name = argv[0];
    reset_messages();
}
}  // namespace quorv
