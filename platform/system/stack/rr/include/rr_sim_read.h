// The SIM files RR reads from the "Sim" task: the sizes first (file status), then the contents,
// each answer leading to the next requests, until the IMSI, the access classes, the location
// information, the ciphering key, the forbidden and preferred PLMNs and the HPLMN search period
// are known. Everything works on the current SIM's context.
#pragma once

#include <span>

#include "cs_types.h"

#define RR_STK_SIM_OPEN_LISTS 140   // octets of the two stored lists at the head of the SIM-open indication

#ifdef __cplusplus
extern "C" {
#endif

// Requests to the "Sim" task; the answers come back to RR's mailbox.
void rri_ReqSimStatus(u8 File);
void rri_ReqSimData(u8 File, u16 Offset, u8 NbByte);
void rri_UpdSimData(u8 File, u16 Offset, u8 NbByte, const u8* Data);

// Writes the forbidden PLMN list back to EF FPLMN: the four most recent, the most recent last.
void rri_UpdFPlmnFile(void);

// The SIM-open indication being processed: the two stored lists (unless the cell-list mode
// keeps the old ones) and the kind of card.
void rri_SaveSimOpenInd(void);
// First step of the reading: the status of the service table and of the administrative data.
void rri_StartSimRead(void);

// Direct handlers of the Sim task's answers.
void rr_ReadSimFileSt(void);
void rr_NewSimData(void);
void rr_NewSimRecord(void);

// Copies the valid PLMNs of Nb records of 3 + Extra octets to consecutive 3-octet slots of Dst;
// their number.
u8 rri_CopyPlmnL(u8* Dst, const u8* Src, u8 Nb, u8 Extra);

#ifdef __cplusplus
}

// The length of a BER-TLV object whose length field starts at Data: the length, or 0 (and
// nothing consumed) for a form this card data never uses. Consumed gets the field's octets.
u8 rr_DecodeDataLength(std::span<const u8> Data, u8& Consumed);
#endif
