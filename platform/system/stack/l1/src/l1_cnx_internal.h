// What the connection's files share inside layer 1.
#pragma once

#include "cs_types.h"
#include "l1_dedicated.h"
#include "msg_head.h"
#include "sxr_mem.h"

// The requests' message blocks: their SIM, their body, their release.
inline u32 l1_SimOf(const Msg_t* Msg) { return reinterpret_cast<const MsgHead_t*>(Msg)->SimId; }
template <typename T>
T& l1_BodyOf(Msg_t* Msg)
{
    return *reinterpret_cast<T*>(reinterpret_cast<u8*>(Msg) + sizeof(MsgHead_t));
}
inline void l1_FreeMsg(Msg_t* Msg)
{
    void* block = Msg;
    _sxr_HFree(&block);
}

// The context of the connection job of Req: the running channel's, or for a new channel beside
// it the other one. It serves the request until the job ends.
l1s_CnxCtx_t& l1_CnxCtxFor(const l1_ConnectReq_t* Req);
// The timing-offset control ends with the connection.
void l1_StopTimingOffsetControl();
// A cipher request still waiting for its frame boundary is dropped with the connection.
void l1_DropCipherReq();
// The second frequency set comes into use in `Frames` frames (at once below 2), replacing a
// switch still planned.
void l1_SwitchFrequencySetIn(l1_ConnectReq_t* Req, u16 Frames);
// The frequency sets of L1_FREQ_REDEF_REQ: the one no longer in use is freed once the second set
// moved into the first; all go with the connection.
void l1_FreqSetsMoved(const l1_ConnectReq_t& Req);
void l1_DropFreqRedef();
// The cell's frame number of the channel's timeslot minus the layer's frame number: a timeslot
// that lies past the layer's frame end belongs to the cell's next frame.
u32 l1_ChannelFnOf(const l1_Cell_t& Cell, u8 Tn);
// Downlink power control counts on a hopping channel only: PwrC of the serving measurements.
void l1_UpdatePwrC(u32 Sim, const l1_ConnectReq_t& Req);

// The uplink blocks of the connection jobs. A frame taken from a transmit queue (or the SACCH
// pointer) for one block: Octets points to the 23 octets to encode; Msg is the message to free
// after encoding, NULL for the fill frame.
struct l1_UlFrame {
    u8* Octets;
    void* Msg;
};
// The SACCH frame LAPDm left, with layer 1's header (power level, timing advance) in front, or
// the fill frame with that header.
l1_UlFrame l1_TakeSacchFrame(u8 PowerLevel, u8 Ta);
// The first frame of "Sapi0 Facch", else of "Sapi3", else the fill frame. A frame whose producer
// asked for it gets L1_TX_IND with T200 t200Sapi0 / t200Sapi3.
l1_UlFrame l1_TakeMainFrame(u16 T200Sapi0, u16 T200Sapi3, u8 EndTxDueDate);
// Encodes the frame into buffer BufIdx and frees its message (PAL_CDATA_CHN: a circuit-data
// frame, whose size the channel's data rate gives).
void l1_EncodeFrame(const l1_UlFrame& Frame, u8 BufIdx, u8 Tsc, u8 ChannelType);

// The channel a connection job runs on: its SIM, request, context and serving cell.
struct l1_CnxChannel {
    u32 Sim;
    l1_ConnectReq_t* Req;
    l1s_CnxCtx_t* Ctx;
    l1_Cell_t* Cell;
};
// The radio's band and the SIM's oscillator offsets for its windows of the next frame.
void l1_SetRadioOf(u32 Sim);
// The carrier of the next frame: the hopping sequence's, or the request's single channel.
u16 l1_CnxCarrier(const l1_ConnectReq_t& Req);
// Programs one burst of the channel's timeslot in the next frame, receiving into Win and
// buffer BufIdx, or sending buffer BufIdx at the current power and timing advance; false when
// the frame's half-slots are taken (nothing programmed).
bool l1_CnxRxWindow(const l1_CnxChannel& Ch, pal_NBurstRxWin_t& Win, u8 BstIdx, u8 BufIdx);
// HoldRest keeps the rest of the frame from other windows: the BCPU program sends a frame's
// burst only once the receive work of the frame before is done, and a window late in that frame
// delays the traffic channel's burst past its time.
bool l1_CnxTxWindow(const l1_CnxChannel& Ch, u8 BstIdx, u8 BufIdx, bool HoldRest);
// The power level and timing advance the downlink SACCH's layer-1 header orders for the next
// period, and their coming into use at a SACCH period's end.
void l1_TakeSacchOrders(const l1_CnxChannel& Ch, const u8* Header);
void l1_RotateSacchPeriod(const l1_CnxChannel& Ch);
// The first frame of "Sapi0 Facch" only, for the FACCH; when none waits the fill frame (without
// header) with Fill, else {NULL, NULL}.
l1_UlFrame l1_TakeFacchFrame(u16 T200, u8 EndTxDueDate, bool Fill);
// The first frame of "Csd", or {NULL, NULL}.
l1_UlFrame l1_TakeCsdFrame(void);
// The next SACCH frame of a traffic channel, SAPI 0 and SAPI 3 in turn when both wait
// (Sapi3Last: the previous one was SAPI 3; set to what this one is), behind layer 1's header.
l1_UlFrame l1_TakeTchSacchFrame(u8 PowerLevel, u8 Ta, bool& Sapi3Last);
