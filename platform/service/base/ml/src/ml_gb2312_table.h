// The GB2312 rows of the cp936 code page: codes in EUC form minus 0x8080.
#pragma once

#include "cs_types.h"

struct GB2312_STRUCT {
    UINT16 min;
    UINT16 max;
    const UINT16* value;   // UCS-2 values of min..max; 0 where a code has no character
    UINT16 size;
};

extern const GB2312_STRUCT gb2312_array[];
extern const UINT32 gb2312_row_count;
