// Placeholder until the configuration reader lands.
#include "config/config_file.hpp"

namespace quorv {
void read_config(const char*) {}
void order_paper_sizes() {}
}
