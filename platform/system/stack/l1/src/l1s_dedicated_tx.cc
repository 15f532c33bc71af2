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
constexpr u8 kCsdDumpSize = 30;   // a circuit-data frame as the trace shows it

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

namespace {

// The first frame of a transmit queue, announced with L1_TX_IND when its producer asked for it.
l1_UlFrame takeQueued(u8 queue, u16 t200, u8 endTxDueDate)
{
    void* msg = sxr_QueueRmvFirst(queue);
    if (msg == nullptr) { return {nullptr, nullptr}; }
    if (il_Hdr<l1_DataReq_t>(msg)->TxIndReq) { l1s_SendTxInd(msg, t200, endTxDueDate); }
    IlBody_t* body = il_Body(msg);
    return {body->Data + body->DataOffset, msg};
}

// A SAPI 3 frame for the SACCH (21 octets), copied behind layer 1's header.
constexpr u8 kSacchFrameSize = 21;
u8 g_sacchSapi3[kL1HeaderSize + kSacchFrameSize];

}  // namespace

l1_UlFrame l1_TakeMainFrame(u16 T200Sapi0, u16 T200Sapi3, u8 EndTxDueDate)
{
    l1_UlFrame frame = takeQueued(l1_Sapi0FacchQueue, T200Sapi0, EndTxDueDate);
    if (frame.Msg == nullptr) { frame = takeQueued(l1_Sapi3Queue, T200Sapi3, EndTxDueDate); }
    if (frame.Msg == nullptr) { return {fillFrame(false, 0, 0), nullptr}; }
    return frame;
}

l1_UlFrame l1_TakeFacchFrame(u16 T200, u8 EndTxDueDate, bool Fill)
{
    const l1_UlFrame frame = takeQueued(l1_Sapi0FacchQueue, T200, EndTxDueDate);
    if (frame.Msg == nullptr && Fill) { return {fillFrame(false, 0, 0), nullptr}; }
    return frame;
}

l1_UlFrame l1_TakeCsdFrame(void)
{
    void* msg = sxr_QueueRmvFirst(l1_CsdQueue);
    if (msg == nullptr) { return {nullptr, nullptr}; }
    IlBody_t* body = il_Body(msg);
    return {body->Data + body->DataOffset, msg};
}

l1_UlFrame l1_TakeTchSacchFrame(u8 PowerLevel, u8 Ta, bool& Sapi3Last)
{
    // SAPI 3's frames (short messages) share the SACCH with SAPI 0's, which go first after one.
    constexpr u16 kT200Sapi3 = 416;
    constexpr u8 kEndTxDueDate = 80;
    if (!Sapi3Last) {
        const l1_UlFrame sapi3 = takeQueued(l1_Sapi3Queue, kT200Sapi3, kEndTxDueDate);
        if (sapi3.Msg != nullptr) {
            Sapi3Last = true;
            g_sacchSapi3[0] = PowerLevel;
            g_sacchSapi3[1] = Ta;
            std::copy_n(sapi3.Octets, kSacchFrameSize, g_sacchSapi3 + kL1HeaderSize);
            return {g_sacchSapi3, sapi3.Msg};
        }
    }
    Sapi3Last = false;
    return l1_TakeSacchFrame(PowerLevel, Ta);
}

void l1_EncodeFrame(const l1_UlFrame& Frame, u8 BufIdx, u8 Tsc, u8 ChannelType)
{
    pal_NBlockDesc_t desc {.BufIdx = BufIdx, .Tsc = Tsc, .Cs = L1_CS1, .ChannelType = ChannelType, .Data = Frame.Octets};
    pal_NblockEncoding(&desc);
    if (Frame.Msg == nullptr) { return; }
    sxs_Dump(L1S_TRC, "%2x", Frame.Octets, ChannelType == PAL_CDATA_CHN ? kCsdDumpSize : l1s_BlkSize[L1_CS1]);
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
