/*
 * Defines the one section state that planning and output share.
 */
#include "dvi/sections.hpp"

namespace quorv {
SectionState section_state;
}
