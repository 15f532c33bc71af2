// The READY timer and the STANDBY state (TS 24.008 4.7.2.1): RLU runs the READY timer on GMM's
// commands and reports its start and expiry; GMM keeps the state, tells RR, and runs T3312 in
// STANDBY.
#include <cstring>

#include "itf_llc.h"
#include "itf_rlu.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "mmp_fsm.h"
#include "mmp_proc.h"

namespace {

constexpr mmp_Timer_t kReadyDefault{0, 22};   // 44 s
constexpr u8 kDeactivated = 7;
// RLU_TREADY_REQ commands: bit 0 take the value, bit 1 stop the running timer.
constexpr u8 kCmdValue = 1;
constexpr u8 kCmdStop = 2;
constexpr u8 kCmdClear = 3;

bool Deactivated() { return P().ReadyTim.Unit == kDeactivated; }
bool ZeroValue() { return P().ReadyTim.Value == 0 && !Deactivated(); }

void SendTReadyReq(u8 cmd)
{
    const mmp_Timer_t t = P().ReadyTim;
    const rlu_TReadyReq_t req{cmd, static_cast<u8>(t.Unit != kDeactivated), {0, 0}, mmp_HdleGPRSTimer(t.Unit, t.Value)};
    if (!mmp_PrepMsg(&mmp_ORluTReadyReq, 0)) { return; }
    std::memcpy(mm_OutBody(), &req, sizeof req);
    mm_SendMsg(MM_RLU_MBX);
}

}  // namespace

extern "C" void mmp_ChgReadyStateTo(bool Ready)
{
    mmp_Ctxt_t& p = P();
    p.Flags = static_cast<u8>(Ready ? p.Flags | MMP_FLAG_READY : p.Flags & ~MMP_FLAG_READY);
    mmp_SndRrMmReadyStInd(Ready, ZeroValue());
}

extern "C" void mmp_HdleReadyTimer(bool TReadyPres, mmp_Timer_t Tim)
{
    mmp_Ctxt_t& p = P();
    const mmp_Timer_t value = TReadyPres ? mmp_Timer_t{static_cast<u8>(Tim.Unit & 7), static_cast<u8>(Tim.Value & 0x1F)}
                                         : kReadyDefault;
    if (value.Unit != p.ReadyTim.Unit || value.Value != p.ReadyTim.Value) {
        p.ReadyTim = value;
        SendTReadyReq(kCmdValue);
    }
    if (Deactivated()) {
        // Without a READY timer the MS stays READY and never updates periodically.
        mmp_StopTimer(MMP_T3312_IDX);
        mmp_ChgReadyStateTo(true);
    } else if (value.Value == 0) {
        mmp_ChgReadyStateTo(false);
        SendTReadyReq(kCmdStop);
    }
}

extern "C" void mmp_ClearReady(void)
{
    P().ReadyTim = {0, 0};
    SendTReadyReq(kCmdClear);
    mmp_ChgReadyStateTo(false);
}

extern "C" void mmp_HdleForceToStdby(u8 ForceToStdby)
{
    if ((ForceToStdby & 0x07) != 1 || (P().Flags & MMP_FLAG_READY) == 0 || Deactivated()) { return; }
    mmp_ChgReadyStateTo(false);
    SendTReadyReq(kCmdStop);
}

extern "C" void mmp_ChkInitCellUpd(u8 ForceToStdby)
{
    if (((ForceToStdby & 0x07) != 1 && P().ReadyTim.Value != 0) || Deactivated()) {
        mmp_SndLlcTriggerReq(LLC_CAUSE_CELL_UPDATE, false);
    }
}

extern "C" void mmp_StartT3312(void)
{
    if (P().PeriodicRauTimVal != 0) { mmp_StartTimer(MMP_T3312_IDX, P().PeriodicRauTimVal); }
}

extern "C" void mmp_StartT3312IfStandby(void)
{
    if (ZeroValue()) { mmp_StartT3312(); }
}

extern "C" u8 mmp_RluTReadyInd(void)
{
    if (Deactivated() || P().ReadyTim.Value == 0) { return 0; }
    const rlu_TReadyInd_t ind = mmp_In<rlu_TReadyInd_t>();
    if (ind.Status == 0) {
        mmp_ChgReadyStateTo(true);
        mmp_StopTimer(MMP_T3312_IDX);
    } else {
        mmp_ChgReadyStateTo(false);
        mmp_StartT3312();
    }
    return 0;
}
