// Configuration files: config.ps, quorv.ini and printer files.
#pragma once

namespace quorv {

// Reads one configuration file: the printer file when a printer is named,
// else `name`, else "quorv.ini"; searched along the configuration path.
void read_config(const char* name);

// Puts the paper sizes collected from all configuration files into the order
// that matching follows; called once after the option passes.
void order_paper_sizes();

}  // namespace quorv
