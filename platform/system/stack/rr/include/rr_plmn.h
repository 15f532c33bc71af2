// PLMN lists of the current SIM: the forbidden PLMNs and the two forbidden location-area lists,
// and the SIM data they come from. Every list is bounded: a full list forgets its oldest entry,
// so that no list can take the kernel's shared queue elements from the other layers.
#pragma once

#include "cs_types.h"

// PLMNs of EF FPLMN written back, and the most forbidden PLMNs and location areas kept.
#define RR_FPLMN_FILE_ENTRIES 4
#define RR_MAX_FPLMN 20
#define RR_MAX_FLAI 10

#ifdef __cplusplus
extern "C" {
#endif

extern const u8 InvPlmn[3];

// Creates the current SIM's list queues, the available PLMNs' among them (once per SIM, at
// RR's start).
void rri_InitPlmnLists(void);
// Empties the three forbidden lists (stack stop).
void rri_ClearForbiddenLists(void);

BOOL rri_PlmnCmp(const u8* a, const u8* b);
BOOL rri_LaiCmp(const u8* a, const u8* b);
BOOL rri_InvalidPlmn(const u8* Plmn);
BOOL rri_IsChinaMobile(const u8* Plmn);
BOOL rri_plmnIsEHplmn(const u8* Plmn);
BOOL rri_InsertFPlmnCheck(const u8* Plmn, const u8* HPlmn);

void rri_InsFPlmn(const u8* Plmn);
void rri_RmvFPlmn(const u8* Plmn);
u8* rri_GiveFPlmnPtr(const u8* Plmn);
void rri_InsFLai(const u8* Lai);
void rri_InsFLaiRegPro(const u8* Lai);
u8* rri_GiveFLaiPtr(const u8* Lai);
u8* rri_GiveFLaiRegProPtr(const u8* Lai);
// The 12-octet image of EF FPLMN: the 4 most recent, the most recent in the last used slot.
void rri_FPlmnQ2L(u8* Buf);

// From EF IMSI (octet 0 the length): HPlmn and ImsiMod1000, with MncLen already known.
void rri_SavImsi(const u8* Data, u16 Len);
// The 4 PLMNs of EF FPLMN (12 octets) into the forbidden list.
void rri_SavFPlmn(const u8* Data, u16 Len);

#ifdef __cplusplus
}
#endif
