// Placeholder until paper sizes land.
#include "output/paper.hpp"

#include <cstdlib>

namespace quorv {
int32_t parse_dimension(const char** text) {
    char* end;
    double x = std::strtod(*text, &end);
    *text = end;
    return static_cast<int32_t>(x * 65536.0);
}
void parse_dimension_pair(const char* text, int32_t* first, int32_t* second) {
    *first = parse_dimension(&text);
    while (*text == ' ' || *text == ',') ++text;
    *second = parse_dimension(&text);
}
}  // namespace quorv
