/*
 * Defines the single settings object that the whole run shares.
 */
#include "driver/settings.hpp"

namespace quorv {
Settings settings;
}
