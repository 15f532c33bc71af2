// Paging pre-handling: the identities a paging block carries, and whether one of them
// addresses a SIM, for RR's task (mm_PagingCheckFun, itf_mm.h) and for MM's own dispatch.
#pragma once

#include "cs_types.h"
#include "mm_ctx.h"

struct TCSN1Context;

// One identity of a paging message.
struct mm_Paging_t {
    u8 Id[8];     // a mobile identity's value (type octet first), or a bare TMSI/P-TMSI
    u8 Len;       // octets of Id in use; 9 for an identity longer than Id (it matches nothing)
    u8 IdType;    // MM_PAGING_ bits; 0xFF ends the list
    u8 CN;        // channel needed, 0..3
};
#define MM_PAGING_ENTRIES 4
#define MM_PAGING_END     0xFFu
#define MM_ID_IMSI        1u
#define MM_ID_TMSI        4u
#define MM_PAGING_TYPE    0x07u   // type of identity
#define MM_PAGING_PS      0x08u   // for the packet domain
#define MM_PAGING_BARE    0x80u   // a 4-octet TMSI/P-TMSI without type octet

// The identities of a paging (RR_PAGING_IND: Data the block from its L2 pseudo length, Len
// octets; RR_PPAGING_IND: the RLC/MAC block of Len octets, the message from bit BitOffset),
// decoded on Ctx. Entries past the last are MM_PAGING_END. Never reads past Len octets.
void mm_DecodePaging(TCSN1Context& Ctx, u32 MsgId, const u8* Data, u16 Len, u16 BitOffset,
                     mm_Paging_t (&Entries)[MM_PAGING_ENTRIES]);
// The first entry that addresses the SIM of Ctx, or NULL; a P-TMSI match comes back with
// MM_PAGING_PS set in Match.
const mm_Paging_t* mm_MatchPaging(const mm_Ctxt_t& Ctx, const mm_Paging_t (&Entries)[MM_PAGING_ENTRIES],
                                  mm_Paging_t& Match);

extern "C" {
// The paging check on MM's current message (the dispatch's, before parking a paging for a SIM
// that may not act now): TRUE when it addresses the current SIM.
bool mm_PagingCheck(void);
}
