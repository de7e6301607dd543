/*
 * Defines the one DviState instance that its header declares extern.
 */
#include "dvi/dvi_state.hpp"

namespace quorv {
DviState dvi_state;
}
