// The frames the connection jobs send: LAPDm's SACCH frame behind layer 1's header, the SAPI 0
// and SAPI 3 frames of the transmit queues, the fill frame when nothing waits, and L1_TX_IND to
// the producer of a frame sent under its T200.
#include <algorithm>

#include "hal_critical_section.h"
#include "l1.h"
#include "l1_cnx_internal.h"
#include "l1_sync_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace {

constexpr u8 kL1HeaderSize = 2;

// The fill frame of the block in preparation, with its header when it goes on the SACCH.
u8 g_fill[sizeof l1s_L2FillFrame];

u8* fillFrame(bool header, u8 power, u8 ta)
{
    std::copy(std::begin(l1s_L2FillFrame), std::end(l1s_L2FillFrame), g_fill);
    if (!header) { return g_fill + kL1HeaderSize; }
    g_fill[0] = power;
    g_fill[1] = ta;
    return g_fill;
}

}  // namespace

l1_UlFrame l1_TakeSacchFrame(u8 PowerLevel, u8 Ta)
{
    void* msg = nullptr;
    {
        CriticalSection cs;   // LAPDm replaces the pointer from its task
        msg = l1_Sapi0SacchPtr;
        l1_Sapi0SacchPtr = nullptr;
    }
    if (msg == nullptr) { return {fillFrame(true, PowerLevel, Ta), nullptr}; }
    IlBody_t* body = il_Body(msg);
    u8* octets = body->Data + body->DataOffset - kL1HeaderSize;
    octets[0] = PowerLevel;
    octets[1] = Ta;
    return {octets, msg};
}

l1_UlFrame l1_TakeMainFrame(u16 T200Sapi0, u16 T200Sapi3, u8 EndTxDueDate)
{
    u16 t200 = T200Sapi0;
    void* msg = sxr_QueueRmvFirst(l1_Sapi0FacchQueue);
    if (msg == nullptr) {
        msg = sxr_QueueRmvFirst(l1_Sapi3Queue);
        t200 = T200Sapi3;
    }
    if (msg == nullptr) { return {fillFrame(false, 0, 0), nullptr}; }
    if (il_Hdr<l1_DataReq_t>(msg)->TxIndReq) { l1s_SendTxInd(msg, t200, EndTxDueDate); }
    IlBody_t* body = il_Body(msg);
    return {body->Data + body->DataOffset, msg};
}

void l1_EncodeFrame(const l1_UlFrame& Frame, u8 BufIdx, u8 Tsc, u8 ChannelType)
{
    pal_NBlockDesc_t desc {.BufIdx = BufIdx, .Tsc = Tsc, .Cs = L1_CS1, .ChannelType = ChannelType, .Data = Frame.Octets};
    pal_NblockEncoding(&desc);
    if (Frame.Msg == nullptr) { return; }
    sxs_Dump(L1S_TRC, "%2x", Frame.Octets, l1s_BlkSize[L1_CS1]);
    void* block = Frame.Msg;
    _sxr_HFree(&block);
}

extern "C" void l1s_SendTxInd(void* DataReq, u16 T200, u8 EndTxDueDate)
{
    const l1_DataReq_t& req = *il_Hdr<l1_DataReq_t>(DataReq);
    void* msg = l1sync::NewMsg(L1_TX_IND, il_Head(DataReq)->SimId, sizeof(l1_TxInd_t));
    *l1sync::MsgBody<l1_TxInd_t>(msg) = {.Id = req.Id, .T200 = T200, .Timestamp = l1_Ctx.RFn, .EndTxDueDate = EndTxDueDate,
                                         .Pad = {}};
    sxr_Send(msg, req.Mbx, 0);
}
