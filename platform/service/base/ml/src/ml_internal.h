// What the character-set service's files share: its trace and tables. Converted texts come from
// the framework heap (cos.h).
#pragma once

#include "cos.h"
#include "cs_types.h"
#include "ml.h"
#include "sxs_io.h"

namespace ml {
constexpr u32 kTrace = 25u | 1u << 5;   // the framework's trace module, level 1
ML_Table* Iso8859_1Table();
ML_Table* Cp936Table();
const char* DefaultCodePage();
constexpr INT32 kNoCharacter = -2;
}  // namespace ml
