// The three POSIX functions the applications' network and security libraries rely on, on the
// firmware's own clock. Declared here, not through the C library's headers: these are the
// firmware's definitions.
#pragma once

#include <bits/types/struct_timeval.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

// 0 when both strings have the same length and are equal with A-Z folded onto a-z; -1 in every
// other case (the result gives no order).
int strcasecmp(const char* pcStr2, const char* pcStr1);
// Seconds since 1 January 1970 and microseconds, from the time service's clock (no time-zone
// correction) and the up-time's milliseconds; -1 when tv is NULL. May sleep: tasks only.
int gettimeofday(struct timeval* tv, void* tz);

#ifdef __cplusplus
}
#endif
