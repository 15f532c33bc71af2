// Leaving idle mode for a dedicated channel: the random access on the serving cell's RACH
// (L1_RACHON_REQ, L1_RACHUPDT_REQ, L1_RACHOFF_REQ) and its frame job.
#pragma once

#include "cs_types.h"
#include "sxr_jbsd.h"

struct Msg_t;

#ifdef __cplusplus
extern "C" {
#endif

void l1a_RachOnReq(struct Msg_t* Msg);
void l1a_RachUpdtReq(struct Msg_t* Msg);
void l1a_RachOffReq(struct Msg_t* Msg);

// The RACH job (slot 11): its data is the L1_RACHON_REQ message, freed by its exit.
extern const sxr_JbDesc_t l1s_RachJbDesc;
void l1s_RachJob(void* Msg);
void l1s_ExitRach(void* Msg, u8 JobNb, u8 Mode);

// Whether uplink frame T3 (0-50) of the serving cell's timeslot 0 carries the RACH: every frame
// of a non-combined CCCH, 27 of a combined one (TS 45.002 clause 7 table 5).
bool l1s_IsRachFrame(u8 T3, bool Combined);

#ifdef __cplusplus
}
#endif
