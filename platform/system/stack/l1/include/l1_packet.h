// Packet transfer: the TBF context of one SIM's uplink and downlink TBF, the requests of RR's GPRS
// MAC that configure, change and end them, the TBF set-up and release jobs, the PDCH job that
// drives the packet data channels frame by frame on the 52-multiframe, and its uplink block
// selection.
#pragma once

#include "cs_types.h"
#include "itf_l1.h"
#include "l1_tbf_ctx.h"
#include "pal_frame.h"
#include "sxr_jbsd.h"

struct Msg_t;

// l1_TBFCfgReq_t.TBFBitmap bits.
#define L1_TBF_UL      0x01u
#define L1_TBF_DL      0x02u
#define L1_TBF_DYN     0x04u   // the dynamic parameters (MacDyn) are given
// l1_CmnAssgt_t.ParamBitmap bits: what the request carries.
#define L1_TBF_PAR_DL_PWR   0x0001u
#define L1_TBF_PAR_FREQ     0x0002u   // frequency set and training sequence
#define L1_TBF_PAR_TA       0x0004u
#define L1_TBF_PAR_ST       0x0008u   // starting time
#define L1_TBF_PAR_PWR      0x0010u
#define L1_TBF_PAR_PMEAS    0x0020u   // L1_PWRCTRL_TA_REQ: packet measurement parameters
#define L1_TBF_PAR_UL_TFI   0x0080u
#define L1_TBF_PAR_DL_TFI   0x0100u
// l1_TBFCtx_t.MacMode values.
enum : u8 {
    L1_MAC_FIXED_BLOCKS = 1,   // a fixed number of blocks
    L1_MAC_DYNAMIC = 2,
    L1_MAC_EXT_DYNAMIC = 3,
    L1_MAC_FIXED_ALLOC = 4,
};
#define L1_SUBSTATE_FIXED_BLOCKS 0x0200u   // packet transfer of a fixed number of blocks
#define L1_TA_UNKNOWN 255u
#define L1_USF_UNUSED 0xFFu

#ifdef __cplusplus
extern "C" {
#endif

extern const sxr_JbDesc_t l1s_TBFSetUpJbDesc;
extern const sxr_JbDesc_t l1s_TBFReleaseJbDesc;
extern const sxr_JbDesc_t l1s_PdchJbDesc;
extern const sxr_JbDesc_t l1s_PTCchJbDesc;

// Frames from a position (T2 mod 13) to the next radio-block boundary of the 52-multiframe.
extern const u8 l1s_PdchDist[13];
// Air-interface timeslot bitmap (MSB timeslot 0) to layer 1's (bit n timeslot n), and back.
u8 l1s_MsbToLsb(u8 Bitmap);
// The multislot check of a configuration (class 12): 1 when acceptable, the allocation filled.
u8 l1s_Allocation(const l1_TBFCfgReq_t* Req, l1_TBFAlloc_t* Alloc);
// Merges new power parameters over the old (255 keeps an old Alpha or Gamma); Old may be NULL.
void l1s_PacketPwrCtrlCfg(const l1_PwrCtrl_t* New, const l1_PwrCtrl_t* Old, l1_PwrCtrl_t* Out);

// Requests of the GPRS MAC.
void l1a_TBFCfgReq(struct Msg_t* Msg);
void l1a_TBFRelReq(struct Msg_t* Msg);
void l1a_PDCHRelReq(struct Msg_t* Msg);
void l1a_PwrCtrlTAReq(struct Msg_t* Msg);
void l1a_MacFixedUpdtReq(struct Msg_t* Msg);
void l1a_GetGPTimAdv(const l1_GPTimAdv_t* GPTimAdv);

// The jobs.
void l1s_TBFSetUpJob(void* Msg);
void l1s_TBFSetUpExit(void* Msg, u8 JobNb, u8 Mode);
void l1s_TBFReleaseJob(void* Bitmap);
void l1s_TBFReleaseExit(void* Bitmap, u8 JobNb, u8 Mode);
void l1s_PdchJob(void* Unused);
void l1s_ExitPdch(void* Unused, u8 JobNb, u8 Mode);
void l1s_PTCchJob(void* Unused);
void l1s_ExitPTCch(void* Unused, u8 JobNb, u8 Mode);

// The receive gain of a PDCH burst off the serving cell's BCCH carrier.
u8 l1s_GetPdchGain(void);
// Runs the pending discards of RLU and the MAC's purge of the data queue.
void l1s_PDataQueuePurgeReq(void);

// A PACKET MEASUREMENT REPORT taken out of the control queue and held for the next uplink block.
extern void* l1_PacketMeasurementReportPtr;
// The last PDCH receive window programmed.
extern pal_NBurstRxWin_t g_NBurstRxWin;

// Uplink power of the four timeslots from the base one into the SIM's TxPower.
void l1s_PacketTxPowerUpdate(l1_PwrCtrl_t* PwrCtrl, u16 Arfcn);
// L1_CHN_QUALITY_REQ: the TBF's channel quality, at the head of RR's mailbox.
void l1a_ChnQualityReq(struct Msg_t* Msg);

// L1_PS_DATA_REQ, its encode timer and its answer; the PDCH job's end drops the sends pending.
void l1a_PSDataReq(struct Msg_t* Msg);
void l1s_PSEncodeTimer(struct Msg_t* Msg);
void l1s_SendPSDataInd(u8 Index);
void l1s_DropPacketSends(u32 SimId);
// 1 while the last packet send answers a downlink poll.
extern u8 DlPollingRsp;

// Frees the TBF context and what it holds; the SIM's jobs are gone already.
void l1s_FreeTBFCtx(void);

// The uplink grant of a block period as absolute timeslots, for base timeslot Tn: Usf holds one
// decoded USF per received timeslot (RxBitMap, from Tn), in timeslot order, NULL when none was
// read; RxHistory is 15 when all four bursts of the block were received. Counts the fixed
// allocation and the USF granularity on and sets SendUsfInd on a USF match; EndOfPeriod gets 0,
// or 1 + Repeat when this block ended a fixed allocation's period.
u8 l1s_TxGrantOf(l1_TBFCtx_t* Tbf, u8 Tn, u8 RxBitMap, u8 RxHistory, const u8* Usf, u8* EndOfPeriod);
// The absolute bitmap of uplink timeslots granted for the next block period (reads the USFs).
u8 l1s_GetTxBitMap(u8 RxBitMap, u8 RxHistory);

#ifdef __cplusplus
}
#endif
