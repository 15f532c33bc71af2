// The synchronous exchange with the "Sim" task that file reads and authentication share, and
// the requests MM sends it.
#pragma once

#include "cs_types.h"
#include "fsm.h"

extern "C" {
extern const OutEvtDsc_t mm_OSimReadBinaryReq, mm_OSimUpdateBinaryReq, mm_OSimElemFileStatusReq,
    mm_OSimRunGsmAlgoReq, mm_OSimRunUmtsAlgoReq;
}

// Sends the request being built (mmc_PrepMsg; its body's first octet becomes the answer
// mailbox) and returns the answer if its identifier is one of awaited; NULL, after a trace, for
// another answer or none within MM_SIM_ANSWER_BOUND. The caller frees the answer.
void* mm_SimExchange(const u32* awaited, unsigned awaitedCount);
