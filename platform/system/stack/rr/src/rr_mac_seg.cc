// Control messages sent in two segments: the first kept under T3200 until its second comes,
// then both joined into one message that is decoded again.
#include <cstring>

#include "itf_l1.h"
#include "rr_evt.h"
#include "rr_mac_internal.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace {

constexpr u8 kT3200Count = 8;

// T3200 in TDMA frames: four times the time between two blocks the network may send us.
u32 T3200Frames()
{
    const rr_ServPar_t* sp = pRRCtx->MainCell != nullptr ? pRRCtx->MainCell->ServP : nullptr;
    if (Mac().RrState == 1 || pRRCtx->Rri.NonDrxMode != 0) {
        const u8 cv = sp != nullptr ? sp->BsCvMax : 0;
        return 4u * (cv == 0 ? 1u : cv);
    }
    if (sp != nullptr && sp->BsPccChans != 0 && psap_StackCfg != nullptr) { return 4u * psap_StackCfg->SplitPgCycle; }
    return 4u * ((sp != nullptr ? sp->BsPaMfrms : 0) + 2u);
}

u32 FramesToTicks(u32 frames) { return frames * 16384u * 60u / 13000u; }   // 60/13 ms a frame

void StopAndFree(mac_CtrlQ_t& e)
{
    rr_StopTimer(MAC_T3200A_EXP + e.T3200Idx, nullptr, RR_TASK_MBX);
    Mac().T3200FreeIdx = static_cast<u8>(Mac().T3200FreeIdx & ~(1u << e.T3200Idx));
    mac_Free(e.SvMsg);
    e.SvMsg = nullptr;
}

void RemoveAt(u8 i)
{
    mac_Data_t& m = Mac();
    for (u8 k = i; k + 1 < m.CtrlQNb; ++k) { m.CtrlQ[k] = m.CtrlQ[k + 1]; }
    m.CtrlQ[--m.CtrlQNb] = mac_CtrlQ_t{};
}

void KeepFirstSegment(void* msg, const c_MacCtrlHder& hdr, u8 tn)
{
    mac_Data_t& m = Mac();
    m.PollingStatus = 0x21;
    // Two kept in packet transfer mode, eight (one per T3200) otherwise: the oldest makes room.
    const u8 limit = m.RrState == 1 ? 2 : 8;
    while (m.CtrlQNb >= limit) {
        StopAndFree(m.CtrlQ[0]);
        RemoveAt(0);
    }
    u8 idx = 0;
    while (idx < kT3200Count && (m.T3200FreeIdx & (1u << idx)) != 0) { ++idx; }
    if (idx == kT3200Count || m.CtrlQNb == MAC_CTRLQ_MAX) {
        sxs_fprintf(RR_TRC_ERR, "MAC: every T3200 in use, first segment dropped");
        return;
    }
    m.T3200FreeIdx = static_cast<u8>(m.T3200FreeIdx | (1u << idx));
    m.CtrlQ[m.CtrlQNb++] = mac_CtrlQ_t{.T3200Idx = idx, .RTI = hdr.RTI, .TN = tn, .SvMsg = static_cast<Msg_t*>(msg)};
    rr_StartTimer(FramesToTicks(T3200Frames()), MAC_T3200A_EXP + idx, nullptr, TRUE, RR_TASK_MBX);
    pRRCtx->KeepMsg = TRUE;
}

// The first segment's block, then the second's octets after its two header octets, under the
// first one's header with the final-segment bit set and RBSN cleared.
void* Join(void* first, void* second)
{
    const IlBody_t* a = il_Body(first);
    const IlBody_t* b = il_Body(second);
    const u16 tail = b->DataLen > 2 ? static_cast<u16>(b->DataLen - 2) : 0;
    const u16 len = static_cast<u16>(a->DataLen + tail);
    void* msg = _sxr_HMalloc(IL_MSG_DATA_START + len, SXR_POOL_IDX);
    if (msg == nullptr) { return nullptr; }
    std::memcpy(msg, second, IL_MSG_DATA_START);   // the second block's frame, timeslot and channel
    IlBody_t* c = il_Body(msg);
    std::memcpy(c->Data, a->Data, a->DataLen);
    std::memcpy(c->Data + a->DataLen, b->Data + 2, tail);
    c->Data[0] = b->Data[0];
    c->Data[1] = static_cast<u8>((c->Data[1] & ~0x80u) | 0x02u);   // RBSN 0, FS 1
    c->DataOffset = 0;
    c->DataLen = len;
    return msg;
}

}  // namespace

void* mac_HdleSegmentation(void* Msg, c_MacCtrlHder& Hdr)
{
    mac_Data_t& m = Mac();
    const u8 tn = il_Hdr<l1_DataInd_t>(Msg)->TN;
    if (Hdr.RBSN == 0) {
        KeepFirstSegment(Msg, Hdr, tn);
        return nullptr;
    }
    for (u8 i = 0; i < m.CtrlQNb; ++i) {
        mac_CtrlQ_t& e = m.CtrlQ[i];
        if (e.RTI != Hdr.RTI || e.TN != tn) { continue; }
        m.PollingStatus = 1;
        rr_StopTimer(MAC_T3200A_EXP + e.T3200Idx, nullptr, RR_TASK_MBX);
        m.T3200FreeIdx = static_cast<u8>(m.T3200FreeIdx & ~(1u << e.T3200Idx));
        void* joined = Join(e.SvMsg, Msg);
        mac_Free(e.SvMsg);
        RemoveAt(i);
        if (joined == nullptr) { return nullptr; }
        // The joined message takes the received one's place: RR frees it after the event.
        mac_Free(pRRCtx->RecMsg);
        pRRCtx->RecMsg = static_cast<Msg_t*>(joined);
        return joined;
    }
    m.PollingStatus = 0x11;
    sxs_fprintf(RR_TRC_CONN, "MAC: second segment of RTI %u without its first", Hdr.RTI);
    return nullptr;
}

extern "C" void mac_T3200Exp(void)
{
    const u8 idx = static_cast<u8>((pRRCtx->IEvtDsc->Id - MAC_T3200A_EXP) & 0xFF);
    mac_Data_t& m = Mac();
    for (u8 i = 0; i < m.CtrlQNb; ++i) {
        if (m.CtrlQ[i].T3200Idx == idx) {
            m.T3200FreeIdx = static_cast<u8>(m.T3200FreeIdx & ~(1u << idx));
            mac_Free(m.CtrlQ[i].SvMsg);
            RemoveAt(i);
            return;
        }
    }
    sxs_fprintf(RR_TRC_ERR, "MAC: T3200 number %u expired without a kept segment", idx);
}

extern "C" void mac_PurgeCtrlQ(void)
{
    mac_Data_t& m = Mac();
    while (m.CtrlQNb > 0) {
        StopAndFree(m.CtrlQ[m.CtrlQNb - 1]);
        --m.CtrlQNb;
    }
    m.T3200FreeIdx = 0;
}
