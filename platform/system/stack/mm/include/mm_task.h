// The "MM" task (mailbox 5): mobility management of both SIMs. A received message or timer
// expiry selects the SIM's context (mm_ctx.h), becomes an event descriptor (mm_evt.h) and, after
// the descriptor's pre-handler, goes to the SIM's circuit-switched machine, its GPRS machine or
// both; while one machine of a SIM runs a procedure the other's events wait in the SIM's saved
// queue, and while one SIM holds the radio the other SIM's items wait in "MmSavedDulQ".
#pragma once

#include "cs_types.h"
#include "fsm.h"
#include "mm_ctx.h"
#include "sxs_task.h"

extern "C" {

extern const sxs_TaskParse_t mm_TaskParse;

void mm_Init(void);
// Every message for mailbox 5; MM owns the block from then on.
void mm_MsgParse(void* Msg);
// Timer expiries: {identifier with the SIM in bits 29 and 31, data, 0, 0}.
void mm_SignalParse(u32* Event);
// The dispatch of one message (IsEvent FALSE) or 4-word event.
void mm_Parse(void* Data, bool IsEvent);

// Hands pMMCtx->IEvtDsc to the SIM's machines, the CS one first unless the cell is in network
// mode I; an event for a machine whose sibling runs a procedure is saved instead.
void mm_HandleEvt(void);
void mm_mmcHandleEvt(void);
void mm_mmpHandleEvt(void);
// Saves the item in hand for the other machine of the SIM (EvtId its identifier).
void mm_SaveIEvt(u32 EvtId);
// The machine(s) of ActiveEntity (MM_ACTIF_ bits) end their procedure: their bits clear and the
// SIM's saved events run through the other machine.
void mm_BackInact(u8 ActiveEntity);
// Frees the input message unless a handler kept it (then only the keep flag clears).
void mm_ReleaseMsg(void);

// Builds a message of Evt for the current SIM: a plain body of the descriptor's size, or with
// IsIL an IlBody_t with head room for the data link and room for Len octets of layer-3 message.
// FALSE when no block could be had (traced): nothing is built.
[[nodiscard]] bool mmc_PrepMsg(const OutEvtDsc_t* Evt, bool IsIL, u16 Len);
// A GPRS message: for an IL descriptor MsgLen octets after LLC's head room, else the body.
[[nodiscard]] bool mmp_PrepMsg(const OutEvtDsc_t* Evt, u16 MsgLen);
// The body of the message being built.
u8* mm_OutBody(void);
// Posts the message being built to Mbx, for the current SIM or for SimId.
void mm_SendMsg(u8 Mbx);
void mm_SendOtherSimMsg(u8 Mbx, u32 SimId);

}
