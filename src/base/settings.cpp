/*
 * Holds the run's one settings object, starting from the header's defaults.
 */
#include "base/settings.hpp"

namespace quorv {
Settings settings;
}
