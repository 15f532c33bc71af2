// The spy: watched 16-bit variables whose changes go to the host (and, for chosen fields, to a
// dispatch function) from the idle task, one descriptor per pass.
#pragma once

#include "cs_types.h"

#define SXS_SPY_NB_MAX          8
#define SXS_SPY_MAX_CHANGES     32     // fields sent in one record
#define SXS_SPY_SHORT_VALUE     0x80u  // in a sent index: the value went as one byte

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    const ascii* Name;
    const ascii* Str;          // the field names, for the host
    u16 StrLen;
    s16* Data;                 // the watched values; NULL: the descriptor is not in use
    s16* LastData;             // the values last sent
    u32 DispatchFields;        // fields whose changes also go to the dispatch function
    // Called with the user number, the number of pairs and a message of DispatchDataOffset bytes
    // then {user number * 256 | field, value} pairs of two 16-bit words; it takes a reference
    // of its own if it keeps the message.
    void (*DispatchFunction)(u8 UsrId, u8 Count, void* Msg);
    u8 DispatchDataOffset;
    u8 Enable;
    u8 Size;                   // fields, at most 32
    u8 UsrId;
} sxs_SpyDesc_t;

extern sxs_SpyDesc_t sxs_Spy[SXS_SPY_NB_MAX];

void sxs_SpyEnable(u8 SpyIdx, BOOL Enable);
void sxs_UsrSpyEnable(u8 UsrId, BOOL Enable);
void sxs_SpyDispatchRegistration(u8 UsrId, void (*DispatchFunction)(u8, u8, void*), u32 DispatchFields,
                                 u8 DispatchDataOffset);
// The idle task's call: the next descriptor in use, if enabled, sends its changed fields.
void sxs_SpyData(void);

#ifdef __cplusplus
}
#endif
