// Small utilities shared by RR's parts.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*rr_Cmp_t)(const void* a, const void* b);

// In-place quicksort of Nb elements of Size octets (at most 64 octets each) with a three-way
// comparator; the order of equal elements is not kept.
void qSort(void* Base, u16 Nb, u16 Size, rr_Cmp_t Cmp);
// -1, 0, 1 on two u16.
int rr_ArfcnCmp(const void* a, const void* b);

#ifdef __cplusplus
}
#endif
