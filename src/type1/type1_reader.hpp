// The two file forms of a Type 1 font; each returns false when the file is
// not of its form (the caller reports it).
#pragma once
#include <cstdio>

namespace quorv::t1 {

bool read_pfa(std::FILE* f);
bool read_pfb(std::FILE* f);

}  // namespace quorv::t1
