// The two machines of each SIM: the circuit-switched machine mmc_Fsm and the GPRS machine
// mmp_Fsm. Each state list holds, at index 0, the transitions valid in every state.
#pragma once

#include "cs_types.h"
#include "fsm.h"

// States of the circuit-switched machine.
enum : u8 {
    MMC_GENE,
    MMC_NULL,
    MMC_IDLE,
    MMC_WRRCX,    // waiting for the RR connection
    MMC_WNKRSP,   // waiting for the network's answer
    MMC_CNTD,     // MM connection active
    MMC_WNKCMD,   // waiting for the network to release
    MMC_STATE_NB
};
// States of the GPRS machine.
enum : u8 {
    MMP_GENE,
    MMP_NULL,     // not attached, no GPRS wanted or no SIM
    MMP_DREG,     // deregistered, GPRS wanted
    MMP_PIP,      // attach, update or detach in progress
    MMP_REG,      // registered
    MMP_NDET,     // network or local detach in progress
    MMP_PEND,     // suspended while the CS side is dedicated
    MMP_STATE_NB
};

// State bytes (Fsm_t.CurState) the dispatch and the arbitration look at: the state with the
// re-post bit the last change left.
#define MMC_STATE_BYTE_NULL 0x01u
#define MMC_STATE_BYTE_IDLE 0x82u
#define MMP_STATE_BYTE_NULL 0x81u

extern "C" {
extern const FsmState_t mmc_FsmDec[MMC_STATE_NB];
extern const FsmState_t mmp_FsmDec[MMP_STATE_NB];
}
