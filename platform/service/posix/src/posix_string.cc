#include "posix_shims.h"

namespace {
int Fold(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u;
}
}  // namespace

// Orders as the C library's does (callers sort and search with it); a NULL text comes first.
extern "C" int strcasecmp(const char* pcStr2, const char* pcStr1)
{
    if (pcStr2 == nullptr || pcStr1 == nullptr) { return pcStr2 == pcStr1 ? 0 : (pcStr2 == nullptr ? -1 : 1); }
    for (;; ++pcStr2, ++pcStr1) {
        const int d = Fold(*pcStr2) - Fold(*pcStr1);
        if (d != 0 || *pcStr2 == '\0') { return d; }
    }
}
