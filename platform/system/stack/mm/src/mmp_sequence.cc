// The N-PDU numbers of an update accept: SNDCP learns what the network received and answers
// what it received itself, in MM's own exchange mailbox. The exchange is bounded: another
// answer, or none in time, ends it without numbers, never the system.
#include <cstring>

#include "cod_mm_csn.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "mmp_proc.h"
#include "sxr_power_on.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

namespace {

constexpr u32 kGuardId = 0x4005FF01u;        // the bound, posted to the exchange mailbox
constexpr u32 kAnswerBound = 16384u * 5u;    // 5 s
constexpr u8 kNoMailbox = 0xFF;
u8 g_mbx = kNoMailbox;   // made at the first exchange of a start: a restart's kernel has none

void ForgetMailbox() { g_mbx = kNoMailbox; }
SXR_POWER_ON(ForgetMailbox);

u8 EmptyMailbox()
{
    if (g_mbx == kNoMailbox) { g_mbx = sxr_NewMailBox(); }
    u32 evt[4];
    while (sxr_SbxHot(g_mbx)) {
        void* stale = sxr_Wait(evt, g_mbx);
        if (stale != nullptr) { _sxr_HFree(&stale); }
    }
    return g_mbx;
}

}  // namespace

extern "C" bool mmp_ExchangeNpduNumbers(const c_RxNpduNumList& Received, c_RxNpduNumList& Returned)
{
    const int items = Received.Nsapi.items < Received.NpduValue.items ? Received.Nsapi.items : Received.NpduValue.items;
    if (items <= 0 || items > MMP_NPDU_LIST_LEN) {
        sxs_fprintf(MM_TRC_ERR, "MM: %d N-PDU numbers not handed to SNDCP", items);
        return false;
    }
    const u8 mbx = EmptyMailbox();
    if (!mmp_PrepMsg(&mmp_OSequenceInd, 0)) { return false; }
    mmp_SequenceInd_t ind{};
    ind.MbxRsp = mbx;
    ind.NbItems = static_cast<u8>(items);
    for (int i = 0; i < items; ++i) { ind.NpduList[i] = {Received.Nsapi.data[i], Received.NpduValue.data[i]}; }
    std::memcpy(mm_OutBody(), &ind, sizeof ind);
    mm_SendMsg(MM_SND_MBX);
    sxs_StartTimer(kAnswerBound, kGuardId, nullptr, FALSE, mbx);
    u32 evt[4];
    void* got = sxr_Wait(evt, mbx);
    (void)sxs_StopTimer(kGuardId, nullptr, mbx);
    if (got == nullptr) {
        sxs_fprintf(MM_TRC_ERR, "MM: no N-PDU numbers from SNDCP in time");
        return false;
    }
    const bool ok = sxr_GetMemSize(got) >= sizeof(MsgHead_t) + sizeof(mmp_SequenceRsp_t) &&
                    static_cast<MsgHead_t*>(got)->Id == MMP_SEQUENCE_RSP;
    if (!ok) {
        sxs_fprintf(MM_TRC_ERR, "MM: 0x%lx instead of MMP_SEQUENCE_RSP",
                    static_cast<unsigned long>(static_cast<MsgHead_t*>(got)->Id));
        _sxr_HFree(&got);
        return false;
    }
    mmp_SequenceRsp_t rsp;
    std::memcpy(&rsp, static_cast<MsgHead_t*>(got) + 1, sizeof rsp);
    _sxr_HFree(&got);
    const u8 n = rsp.NbItems < MMP_NPDU_LIST_LEN ? rsp.NbItems : MMP_NPDU_LIST_LEN;
    Returned = {};
    for (u8 i = 0; i < n; ++i) {
        Returned.Nsapi.data[i] = rsp.NpduList[i].Nsapi;
        Returned.NpduValue.data[i] = rsp.NpduList[i].NpduNum;
    }
    Returned.Nsapi.items = n;
    Returned.NpduValue.items = n;
    return true;
}

extern "C" void mmp_SndRauAccPdpStatus(const u8* Status)
{
    if (!mmp_PrepMsg(&mmp_ORauAccPdpStatusInd, 0)) { return; }
    mmp_RauAccPdpStatusInd_t ind{};
    ind.StatusNum = MMP_NSAPI_NB;
    for (u8 n = 0; n < MMP_NSAPI_NB; ++n) { ind.Status[n] = (Status[n / 8] >> (n % 8)) & 1; }
    std::memcpy(mm_OutBody(), &ind, sizeof ind);
    mm_SendMsg(MM_SM_MBX);
}
