// Packet assignments turned into layer-1 TBF configurations (L1_TBF_CFG_REQ) and RLC connect
// messages: the allocation forms, the multislot check, starting times, timing advance and
// power control. They run in the "RR" task on the current SIM's context.
#pragma once

#include "cs_types.h"
#include "cod_rr_msgs.h"
#include "itf_l1.h"
#include "rr_ctx.h"
#include "itf_mac.h"
#include "rr_mac_cod.h"

// ParamBitmap of l1_CmnAssgt_t (and, 8 bits wide, of L1_PWRCTRL_TA_REQ).
#define RRP_PB_DL_PWR   0x0001u
#define RRP_PB_FREQ     0x0002u
#define RRP_PB_TA       0x0004u
#define RRP_PB_ST       0x0008u
#define RRP_PB_PWR      0x0010u
#define RRP_PB_GPWR     0x0020u
#define RRP_PB_UL_TFI   0x0080u
#define RRP_PB_DL_TFI   0x0100u

// TBFBitmap of L1_TBF_CFG_REQ.
#define RRP_TBF_UL      0x01u
#define RRP_TBF_DL      0x02u
#define RRP_TBF_DYN     0x04u
#define RRP_TBF_FIXED   0x08u
#define RRP_TBF_DL_REPLACE 0x10u

// Entries of a fixed allocation's bitmap: one per block period, as many as the IE's 128 bits.
#define RRP_MAX_ALLOC 128

typedef struct {
    u8 Rx, Tx, Sum;
} rr_MultislotCap_t;
extern const rr_MultislotCap_t rr_MultislotCap[12];

typedef struct {
    BOOL BlockPeriod;     // the received bitmap counts block periods
    u8 OrigLen;           // its bits
    u8 TsBitmap;          // the allocation's timeslots, bit 7 = timeslot 0
    u8 NbTs;              // their count
    const u8* Orig;       // the received bitmap, first bit the most significant of Orig[0]
    u8* Dest;             // RRP_MAX_ALLOC entries
} rrp_FixedBitmap_t;

// An L1_TBF_CFG_REQ with room for a fixed allocation's bitmap after it, which
// MacFixed.AllocationBitmap points at.
typedef struct {
    l1_TBFCfgReq_t Req;
    u8 Bitmap[RRP_MAX_ALLOC];
} rrp_TBFCfg_t;

// The multislot check of a set of receive and transmit timeslots for a class (1 to 12).
BOOL rrp_MultislotOk(u8 MsClass, u8 Rx, u8 Tx);
// The multislot check of a configuration against the configured class.
BOOL rrp_Allocation(const l1_TBFCfgReq_t* TBFCfgReq);
// Expands a fixed allocation's bitmap into Cfg->Dest; the blocks it grants go to AllocLen of
// L1ConI (ConI) or L1ConN. The number of entries.
u8 rrp_BuildAllocBitmap(const rrp_FixedBitmap_t* Cfg, BOOL ConI);
// Starting time of the configuration: absolute, or relative to the frame Timestamp of the block
// that carried the message.
void rrp_HdleST(const c_SFN_Desc_IE* SfnDesc, l1_CmnAssgt_t* CmnAssgt, u32 Timestamp);
// Timing advance of direction Type (0 uplink, 1 downlink); TRUE when the IE held anything.
BOOL rrp_HdlePTimAdv(const c_PTiming_Advance_IE* Src, l1_GPTimAdv_t* Dest, u8 Type);
// Frequency parameters of an assignment into the configuration: 0 usable, 1 an empty list or
// a band the mobile does not support, 2 any other failure.
u8 rrp_HdleFreqParam(const c_Freq_Param_IE* Freq, l1_CmnAssgt_t* CmnAssgt);
void rrp_HdlePwrCtrlParam(const c_Pwr_Ctrl_Param_IE* Src, l1_PwrCtrl_t* PwrCtrl);

// The allocation forms of an uplink assignment into the prepared configuration and connect
// message; Timestamp is the frame of the block that carried the message.
void rrp_HdleDynamic(const c_Dynamic_Alloc_struct* Dyn, l1_TBFCfgReq_t* Cfg, BOOL ConI, rrp_UlConnectCnf_t* Cnf,
                     u32 Timestamp);
void rrp_HdleFixed(const c_Fixed_Alloc_struct* Fix, rrp_TBFCfg_t* Cfg, BOOL ConI, rrp_UlConnectCnf_t* Cnf, u32 Timestamp);
// PACKET UPLINK ASSIGNMENT (the MAC_CTRLDATA_IND in hand) for L1ConI (ConI) or L1ConN: the
// configuration prepared in the connection's L1Param and RRP_ULCONNECT_CNF in RlcCon. FALSE,
// with nothing prepared, when it is refused.
BOOL rrp_HdlePUlAss(BOOL ConI);
// PACKET DOWNLINK ASSIGNMENT (the MAC_CTRLDATA_IND in hand): the configuration goes to layer 1 and
// RRP_DLCONNECT_IND to RLD. FALSE, with nothing sent, when it is refused (a refused frequency set
// also releases the TBFs).
BOOL rrp_HdlePDlAss(void);

// The packet forms of the IMMEDIATE ASSIGNMENT (decoded). FillCmnAssgt: the packet channel and
// the timing advance into a configuration of direction TBFType (0 uplink, 1 downlink) of L1ConI
// (ConI) or L1ConN. FillUlAssgt: an uplink TBF or single block prepared with RRP_ULCONNECT_CNF.
// FillDlAssgt: a downlink TBF or single block for our TLLI prepared in L1ConI with
// RRP_DLCONNECT_IND. HdlePImmAssDl: a downlink assignment, one message or the first or second of
// two; RRP_IMMASS_CMPLT follows when it is complete. FALSE leaves nothing prepared.
BOOL rrp_FillCmnAssgt(const c_IMM_ASS& Ia, l1_CmnAssgt_t& CmnAss, u8 TBFType, BOOL ConI);
BOOL rrp_FillUlAssgt(const c_IMM_ASS& Ia, BOOL ConI);
BOOL rrp_FillDlAssgt(const c_IMM_ASS& Ia);
BOOL rrp_HdlePImmAssDl(const c_IMM_ASS& Ia);
