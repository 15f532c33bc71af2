#include "posix_shims.h"

namespace {
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}

extern "C" int strcasecmp(const char* pcStr2, const char* pcStr1)
{
    if (pcStr2 == nullptr || pcStr1 == nullptr) { return -1; }
    for (; *pcStr2 != '\0' && *pcStr1 != '\0'; ++pcStr2, ++pcStr1) {
        if (Fold(*pcStr2) != Fold(*pcStr1)) { return -1; }
    }
    return *pcStr2 == *pcStr1 ? 0 : -1;   // both ended: same length
}
