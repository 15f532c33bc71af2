// What the parts of the RR task share beside its public entries.
#pragma once

#include <span>

#include "rr_ctx.h"

#define RR_NO_ARFCN 0xFFFFu

// Points pRRCtx and psap_StackCfg at a SIM's context.
void rr_SelectSim(u32 Sim);
// Selects a SIM's context for a received message: RecMsg set, nothing kept, no ARFCN yet.
rr_Data_t& rr_SelectMsg(u32 Sim, void* Msg);
// What is left of an event once it has been processed: the received block unless kept, the
// decoded message, a message built and never sent.
void rr_EndEvent(rr_Data_t& Ctx);
// Runs the current event through a machine of the current SIM, when it is built.
void rr_RunMachine(Fsm_t& Fsm);
// Frees the decoded dedicated-channel message of a context.
void rr_FreeDecOut(rr_Data_t& Ctx);

// The layer-3 octets a received IlBody_t message carries, from DataOffset to DataLen; empty when
// the window does not lie inside the block.
std::span<const u8> rr_IlPayload(void* Msg);
// Traces the header and the payload of a received IlBody_t message.
void rr_DumpIlIn(void* Msg);
// The body octets of a message block and their count.
std::span<const u8> rr_MsgBody(void* Msg);
