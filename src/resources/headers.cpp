// Placeholder until header files land.
#include "resources/headers.hpp"

namespace quorv {
bool add_header(const char*) { return true; }
HeaderAccounting header_accounting_state = HeaderAccounting::collecting;
PrologueNeeds prologue_needs;
}
