// The run driver: start-up, configuration, prescan and the section loop.
#pragma once

namespace quorv {

// Runs the whole conversion; ends by returning (status 0) or by RunEnded.
void run_converter(int argc, char** argv);

}  // namespace quorv
