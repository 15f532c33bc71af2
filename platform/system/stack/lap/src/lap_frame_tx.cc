// Building the frames LAPDm sends and handing them to layer 1's transmit queues; the frame
// guarded by T200; the purges of a link.
#include <cstring>

#include "hal_critical_section.h"
#include "lap_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_tim.h"

namespace {

// Control octets by FrameType_t, P/F clear and N(R), N(S) zero (TS 44.006 3.8).
constexpr u8 kControlField[] = {0x2F, 0x63, 0x0F, 0x43, 0x01, 0x09, 0x03, 0x00};
// Transmissions of an I frame after the first, by channel (SDCCH, FACCH half rate, FACCH full rate,
// SACCH): TS 44.006 5.8.2.
constexpr u8 kN200[LAP_NB_CHAN] = {23, 29, 34, 5};
// Cursor of the transmit queues LAPDm peeks with; layer 1 takes frames from the head.
constexpr u8 kPeekUser = 1;

constexpr bool CarriesNr(FrameType_t type) { return type == RR_FRAME || type == REJ_FRAME || type == I_FRAME; }
constexpr bool ControlCarriesNr(u8 c) { return (c & 0x01) == 0 || (c & 0x0F) == 0x01 || (c & 0x0F) == 0x09; }
constexpr bool IsRrWithoutPf(u8 c) { return (c & 0x1F) == 0x01; }

u8 TxQueue() { return lap_SapiIdx == LAP_SAPI0_IDX ? l1_Sapi0FacchQueue : l1_Sapi3Queue; }

u8 AddressOctet(u8 commandResponse)
{
    return static_cast<u8>((lap_SapiIdx == LAP_SAPI0_IDX ? LAP_ADDR_SAPI0 : LAP_ADDR_SAPI3) |
                           (commandResponse != 0 ? LAP_ADDR_CR : 0));
}

// Where the address octet sits in a block: after layer 1's header on the SACCH.
u8 FrameStart(FrameType_t type)
{
    return type == UI_FRAME || pLapCtx->Chan == LAP_CHAN_SACCH ? LAP_SACCH_L1_HDR : 0;
}

// Frame octets from the address octet: 21 on the SACCH, 23 otherwise; the block is 23 either way.
u8 FrameLength(u8 frameStart) { return LAP_FRAME_SIZE - frameStart; }

u32 DataCapacity(void* msg) { return sxr_GetMemSize(msg) - IL_MSG_DATA_START; }

void* NewBlock(u32 size, u8 dataOffset)
{
    void* block = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memset(block, 0, IL_MSG_DATA_START);
    il_Head(block)->SimId = pLapCtx->SimIndex;
    il_Body(block)->DataOffset = dataOffset;
    il_Body(block)->DataLen = dataOffset;
    return block;
}

// A block with 3 octets of head room in front of the payload and room for the whole frame:
// the request's own block when it has them, else a copy (the request is then freed).
void* FrameBlock(Msg_t* ptMsg, u8 frameStart)
{
    const u8 headRoom = frameStart + LAP_HEADER_SIZE;
    if (ptMsg == nullptr) { return NewBlock(LAP_NEW_FRAME_BLOCK, headRoom); }
    IlBody_t* body = il_Body(ptMsg);
    if (body->DataOffset >= headRoom &&
        static_cast<u32>(body->DataOffset - LAP_HEADER_SIZE + FrameLength(frameStart)) <= DataCapacity(ptMsg)) {
        il_Head(ptMsg)->SimId = pLapCtx->SimIndex;
        return ptMsg;
    }
    void* copy = NewBlock(LAP_NEW_FRAME_BLOCK, headRoom);
    const u16 length = body->DataLen - body->DataOffset;
    std::memcpy(il_Body(copy)->Data + headRoom, body->Data + body->DataOffset, length);
    il_Body(copy)->DataLen = headRoom + length;
    lap_Free(ptMsg);
    return copy;
}

// The frame in `block` guarded by T200 from now on; layer 1 reports its transmissions.
void Guard(void* block)
{
    sxr_Link(block);
    lap_Free(pLapCtx->PtT200Frame);
    pLapCtx->PtT200Frame = static_cast<Msg_t*>(block);
    il_Hdr<l1_DataReq_t>(block)->TxIndReq = 1;
}

void SetTxHeader(void* block)
{
    l1_DataReq_t* req = il_Hdr<l1_DataReq_t>(block);
    req->Id = lap_SapiIdx;
    req->Mbx = LAP_MBX;
    req->TxIndReq = 0;
    req->Cs = L1_CS1;
    req->Pad = 0;
}

void Fill(IlBody_t* body, u8 frameEnd)
{
    if (body->DataLen < frameEnd) { std::memset(body->Data + body->DataLen, LAP_FILL, frameEnd - body->DataLen); }
    body->DataLen = frameEnd;
}

}  // namespace

lap_Frame_t lap_FrameOf(Msg_t* Msg)
{
    IlBody_t* body = il_Body(Msg);
    const u32 end = std::min<u32>(body->DataLen, DataCapacity(Msg));
    return {body->Data + body->DataOffset, static_cast<u16>(end > body->DataOffset ? end - body->DataOffset : 0)};
}

u8 lap_N201(void) { return pLapCtx->Chan == LAP_CHAN_SACCH ? u8{LAP_N201_SACCH} : u8{LAP_N201}; }
u8 lap_N200(void) { return kN200[pLapCtx->Chan < LAP_NB_CHAN ? pLapCtx->Chan : u8{LAP_CHAN_SDCCH}]; }

// A frame carrying N(R) is about to be queued: the frame waiting last in the link's queue gets
// the current N(R) too, and an RR without P/F there is dropped, since the new frame carries a
// newer acknowledgement. Layer 1 takes frames at frame time, hence the critical section.
static void RefreshWaitingAck(void)
{
    void* dropped = nullptr;
    {
        CriticalSection cs;
        void* last = sxr_QueueGetLast(kPeekUser, TxQueue());
        if (last == nullptr) { return; }
        const lap_Frame_t frame = lap_FrameOf(static_cast<Msg_t*>(last));
        if (frame.Avail < LAP_HEADER_SIZE || !ControlCarriesNr(frame.Ctrl())) { return; }
        if (IsRrWithoutPf(frame.Ctrl())) {
            dropped = sxr_QueueRmvLast(TxQueue());
        } else {
            frame.Octets[1] = static_cast<u8>((frame.Ctrl() & 0x1F) | (pLapCtx->VR << 5));
        }
    }
    lap_Free(static_cast<Msg_t*>(dropped));
}

// SAPI 3 answers with the acknowledgement of a frame still waiting in the queue where it can.
// TRUE when no new RR frame is needed.
static bool MergeRrIntoWaitingFrame(u8 pollFinal)
{
    CriticalSection cs;
    void* last = sxr_QueueGetLast(kPeekUser, l1_Sapi3Queue);
    if (last == nullptr) { return false; }
    const lap_Frame_t frame = lap_FrameOf(static_cast<Msg_t*>(last));
    if (frame.Avail < LAP_HEADER_SIZE || !ControlCarriesNr(frame.Ctrl())) { return false; }
    frame.Octets[1] = static_cast<u8>((frame.Ctrl() & 0x1F) | (pLapCtx->VR << 5));
    if (pollFinal == 0) { return true; }
    if ((frame.Ctrl() & 0x0F) == 0x01) {
        frame.Octets[1] |= 0x10;
        return true;
    }
    return false;
}

void lap_SendFrame(FrameType_t FrameType, Msg_t* PtMsg, u8 PollFinal, u8 CommandResponse)
{
    lap_Data_t& link = *pLapCtx;
    if (lap_SapiIdx == LAP_SAPI3_IDX && FrameType == RR_FRAME && MergeRrIntoWaitingFrame(PollFinal)) { return; }

    const u8 frameStart = FrameStart(FrameType);
    void* block = FrameBlock(PtMsg, frameStart);
    IlBody_t* body = il_Body(block);
    u8* octets = body->Data + body->DataOffset - LAP_HEADER_SIZE;
    u8 control = static_cast<u8>(kControlField[FrameType] | (PollFinal != 0 ? 0x10 : 0));
    if (CarriesNr(FrameType)) { control = static_cast<u8>((control & 0x1F) | (link.VR << 5)); }
    if (FrameType == I_FRAME) {
        control = static_cast<u8>(control | (link.VS << 1));
        link.VS = (link.VS + 1) & 7;
    }
    if (CarriesNr(FrameType)) { RefreshWaitingAck(); }
    octets[0] = AddressOctet(CommandResponse);
    octets[1] = control;
    octets[2] = static_cast<u8>(((body->DataLen - body->DataOffset) << 2) | LAP_LEN_EL);
    body->DataOffset -= LAP_HEADER_SIZE;
    Fill(body, static_cast<u8>(body->DataOffset + FrameLength(frameStart)));

    SetTxHeader(block);
    if (FrameType == I_FRAME) { link.RetransmissionCounter = lap_N200(); }
    if (FrameType == I_FRAME || FrameType == SABM_FRAME || FrameType == DISC_FRAME) {
        Guard(block);
    } else if ((FrameType == UA_FRAME || FrameType == DM_FRAME) && link.SendRRMsg) {
        il_Hdr<l1_DataReq_t>(block)->TxIndReq = 1;
    }
    if (FrameType == UI_FRAME) {
        lap_SendUIL1DataReq(static_cast<Msg_t*>(block));
    } else {
        lap_SendL1DataReq(static_cast<Msg_t*>(block));
    }
}

void lap_SendL1DataReq(Msg_t* PtMsg)
{
    il_Hdr<l1_DataReq_t>(PtMsg)->Id = lap_SapiIdx;
    if (!_sxr_QueueLast(PtMsg, TxQueue(), TRUE)) {
        sxs_Raise(LAP_TRC, "LAPDm: transmit queue full, frame lost");
        lap_Free(PtMsg);
    }
}

void lap_SendUIL1DataReq(Msg_t* PtMsg)
{
    if (lap_SapiIdx != LAP_SAPI0_IDX) { sxs_Raise(LAP_TRC | SXS_TRC_FATAL, "LAPDm: UI frame on SAPI 3"); }
    void* previous;
    {
        CriticalSection cs;   // layer 1's SACCH job takes the pointer at frame time
        previous = l1_Sapi0SacchPtr;
        l1_Sapi0SacchPtr = PtMsg;
    }
    lap_Free(static_cast<Msg_t*>(previous));
}

// One segment of the message in progress, from `offset` on; M = 1 unless it is the last.
static void SendSegment(void)
{
    lap_Data_t& link = *pLapCtx;
    IlBody_t* message = il_Body(link.SegmentedLapDataReqInProcess);
    const u16 total = message->DataLen - message->DataOffset;
    const u8 n201 = lap_N201();
    const u16 remaining = total - link.LapDataReqNbTxByte;
    const u8 length = remaining > n201 ? n201 : static_cast<u8>(remaining);
    const u8 start = link.Chan == LAP_CHAN_SACCH ? LAP_SACCH_L1_HDR : 0;

    void* block = NewBlock(LAP_SEGMENT_BLOCK, start);
    IlBody_t* body = il_Body(block);
    u8* octets = body->Data + start;
    std::memcpy(octets + LAP_HEADER_SIZE, message->Data + message->DataOffset + link.LapDataReqNbTxByte, length);
    link.LapDataReqNbTxByte += length;
    link.LapDataReqTxComplete = link.LapDataReqNbTxByte == total ? TRUE : FALSE;
    octets[0] = AddressOctet(LAP_COMMAND);
    octets[1] = static_cast<u8>((link.VR << 5) | (link.VS << 1));
    link.VS = (link.VS + 1) & 7;
    octets[2] = static_cast<u8>((length << 2) | (link.LapDataReqTxComplete ? 0 : LAP_LEN_M) | LAP_LEN_EL);
    body->DataLen = start + LAP_HEADER_SIZE + length;
    Fill(body, LAP_FRAME_SIZE);

    RefreshWaitingAck();
    SetTxHeader(block);
    link.RetransmissionCounter = lap_N200();
    Guard(block);
    lap_SendL1DataReq(static_cast<Msg_t*>(block));
}

void lap_SendFirstSegmentIFrame(void)
{
    pLapCtx->LapDataReqNbTxByte = 0;
    SendSegment();
}

void lap_SendSubsequentSegmentIFrame(void) { SendSegment(); }

void lap_SendAgainLastFrame(void)
{
    lap_Data_t& link = *pLapCtx;
    if (link.PtT200Frame == nullptr) {
        sxs_fprintf(LAP_TRC | SXS_TRC_LEVEL(1), "No frame to be sent\n");
        return;
    }
    const lap_Frame_t frame = lap_FrameOf(link.PtT200Frame);
    if ((frame.Ctrl() & 0x01) == 0) {   // an I frame asks for an answer and carries the latest N(R)
        frame.Octets[1] = static_cast<u8>((frame.Ctrl() & 0x0F) | 0x10 | (link.VR << 5));
    }
    sxr_Link(link.PtT200Frame);
    lap_SendL1DataReq(link.PtT200Frame);
}

static u32 T200Id(bool last)
{
    const u32 id = lap_SapiIdx == LAP_SAPI0_IDX ? (last ? LAP_SAPI0_LAST_T200_EXP : LAP_SAPI0_T200_EXP)
                                                : (last ? LAP_SAPI3_LAST_T200_EXP : LAP_SAPI3_T200_EXP);
    return sxs_TimerIdForSim(id, pLapCtx->SimIndex);
}

void lap_StartT200(u16 frames)
{
    lap_Data_t& link = *pLapCtx;
    link.LastT200 = link.RetransmissionCounter == 0 ? TRUE : FALSE;
    if (link.RetransmissionCounter != 0) { --link.RetransmissionCounter; }
    // One TDMA frame lasts 60/13 ms: 983040/13000 ticks of 1/16384 s.
    const u32 period = static_cast<u32>(frames) * 983040u / 13000u;
    (void)sxs_StopTimer(T200Id(!link.LastT200), nullptr, LAP_MBX);
    sxs_StartTimer(period, T200Id(link.LastT200), nullptr, TRUE, LAP_MBX);
}

void lap_StopT200Timer(void)
{
    (void)sxs_StopTimer(T200Id(false), nullptr, LAP_MBX);
    (void)sxs_StopTimer(T200Id(true), nullptr, LAP_MBX);
}

void lap_StopT200(void)
{
    if (pLapCtx->PtT200Frame == nullptr) { return; }
    lap_StopT200Timer();
    lap_Free(pLapCtx->PtT200Frame);
    pLapCtx->PtT200Frame = nullptr;
}

static BOOL FreeElement(void*, void* msg) { return l1s_QueuePurge(0, msg); }

void lap_PurgeL1Queue(void)
{
    if (lap_SapiIdx == LAP_SAPI0_IDX) {
        void* sacch;
        {
            CriticalSection cs;
            sacch = l1_Sapi0SacchPtr;
            l1_Sapi0SacchPtr = nullptr;
        }
        lap_Free(static_cast<Msg_t*>(sacch));
    }
    (void)sxr_QueuePurge(nullptr, FreeElement, TRUE, TxQueue());
}

void lap_PurgeDataReqQueue(void) { (void)sxr_QueuePurge(nullptr, FreeElement, TRUE, pLapCtx->DataReqQueue); }

void lap_PurgeLapQueue(void)
{
    lap_Data_t& link = *pLapCtx;
    lap_PurgeDataReqQueue();
    lap_Free(link.SegmentedLapDataReqInProcess);
    link.SegmentedLapDataReqInProcess = nullptr;
    link.LapDataReqNbTxByte = 0;
    link.LapDataReqTxComplete = TRUE;
    lap_Free(link.ConcatMsg);
    link.ConcatMsg = nullptr;
    link.VR = link.VS = link.VA = 0;
    link.LastT200 = FALSE;
}

u8 lap_TestNRSequenceError(u8 NR) { return NR != pLapCtx->VA && NR != pLapCtx->VS ? 1 : 0; }
