// A slot of a family that is not in this build answers with the family's failure and traces
// which call the application made, so that the application's developer sees it.
#pragma once

#include "sdk_slots.h"

namespace sdk {

void TraceNotSupported(const char* family, const char* call);

template <typename T>
T NotSupported(const char* family, const char* call, T answer)
{
    TraceNotSupported(family, call);
    return answer;
}

inline void NotSupported(const char* family, const char* call) { TraceNotSupported(family, call); }

}  // namespace sdk
