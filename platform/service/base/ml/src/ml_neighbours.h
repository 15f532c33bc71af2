// What the character-set service takes from its neighbours: the framework heap and the trace.
#pragma once

#include "cs_types.h"
#include "ml.h"

extern "C" {
PVOID CSW_Malloc(UINT32 nSize);
BOOL CSW_Free(PVOID pMemBlock);
void sxs_fprintf(u32 Id, const ascii* Fmt, ...) __attribute__((format(printf, 2, 3)));
}

namespace ml {
constexpr u32 kTrace = 25u | 1u << 5;   // the framework's trace module, level 1
ML_Table* Iso8859_1Table();
ML_Table* Cp936Table();
const char* DefaultCodePage();
constexpr INT32 kNoCharacter = -2;
}  // namespace ml
