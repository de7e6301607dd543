/*
 * Defines the one font state the program shares, initially empty.
 */
#include "fonts/font_records.hpp"

namespace quorv {
FontState fonts;
}
