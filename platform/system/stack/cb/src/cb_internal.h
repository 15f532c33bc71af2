// The cell-broadcast task's contexts, states and the operations its handlers share.
#pragma once

#include "cb_msg.h"
#include "fsm.h"
#include "msg_head.h"
#include "sxs_io.h"

// A message block: MsgHead_t, then the body (reached through cb_Body).
struct Msg_t;

#define CB_TRC     SXS_TRC_MODULE(11)
#define CB_TRC_ERR (CB_TRC | SXS_TRC_LEVEL(0))
#define CB_TRC_IN  (CB_TRC | SXS_TRC_LEVEL(4))
#define CB_TRC_OUT (CB_TRC | SXS_TRC_LEVEL(5))

#define CB_SIM_COUNT 2
#define CB_RR_MBX    3
#define CB_L1_MBX    2
#define CB_API_MBX   10

// The CBCH block (TS 44.012 3.3): the block type octet, then 22 octets of the page.
#define CB_BLOCK_OCTETS 23
#define CB_BLOCK_DATA   22

// cb_Data_t.Flags.
#define CB_FLG_CBCH     0x01   // the serving cell offers a CBCH
#define CB_FLG_ACTIVE   0x02   // activated by the framework
#define CB_FLG_SCHED_RX 0x04   // a schedule message is being received

#define CB_HISTORY_NB  20
#define CB_MSG_CTX_NB  8
#define CB_PAGE_MAX    15
#define CB_SCHED_SLOTS 48
// Slot counts: one message slot is 8 multiframes of 51 frames; they wrap with the hyperframe.
#define CB_FRAMES_PER_SLOT 408u
#define CB_SLOT_WRAP       6656u

// Slot marks of a schedule.
#define CB_SLOT_SKIP 0x00
#define CB_SLOT_READ 0x40
#define CB_SLOT_REPT 0xC0   // + the slot of the first transmission

enum : u8 { CB_ST_GENE, CB_ST_NULL, CB_ST_IDLE, CB_ST_RXBLK, CB_ST_NB };

typedef struct {
    u16 Arfcn;
    u8 Bsic;
    u8 Lai[5];   // MCC/MNC in octets 0-2, LAC in 3-4
} cb_CellPar_t;

typedef struct {
    bool InUsed;
    u8 DCS;
    u16 MId;
    u16 SerNum;
    cb_CellPar_t Cell;
} cb_SmsCbHist_t;

typedef struct {
    Msg_t* Page[CB_PAGE_MAX];   // CB_PAGREC_IND of page n at n - 1
} cb_PageList_t;

typedef struct {
    u16 SerNum;
    u16 MId;
    u8 DCS;
    u16 Pages;                  // bit n - 1 set while page n is missing
    cb_PageList_t* PageList;    // NULL: the context is free
} cb_SmsCbCtx_t;

typedef struct {
    u8 FirstPos;                // first and last slot of the period, 0 to 47
    u8 LastPos;
    u16 BeginSlot;              // slot count of the schedule message: the slot before FirstPos
    u16 EndSlot;                // slot count of LastPos
    u8 Slot[CB_SCHED_SLOTS];    // CB_SLOT_ marks
} cb_SchedCtx_t;

typedef struct {
    Msg_t* IMsg;
    Msg_t* OMsg;
    const OutEvtDsc_t* OEvtDsc;
    bool KeepMsg;
    u8 Flags;
    u8 ItfType;
    u8 SimId;
    cb_CellPar_t CellPar;
    api_SmsCBActivateReq_t* CfgList;   // NULL: every message wanted
    u8 NextBlk;
    u16 CurMId;
    u16 CurSerNum;
    u8 CurDCS;
    u8* CbMsg;                         // the page being received, CB_PAGE_OCTETS
    cb_SmsCbHist_t History[CB_HISTORY_NB];
    cb_SmsCbCtx_t SmsCbCtx[CB_MSG_CTX_NB];
    cb_SchedCtx_t* SchedCtx;
    u8 CurSlot;
} cb_Data_t;

extern cb_Data_t cb_Data[CB_SIM_COUNT];
extern cb_Data_t* gp_cb_Data;
extern Fsm_t cb_Fsm[CB_SIM_COUNT];

extern "C" {

// ---- Descriptors and messages (cb_task.cc) ----
extern const InEvtDsc_t cb_RrCellInd, cb_ApiActivateReq, cb_ApiDeactivateReq, cb_L1DataInd;
extern const OutEvtDsc_t cb_CbMsgRecInd, cb_CbPageRecInd, cb_RrCbchReq, cb_L1CbchSkipReq;
extern const FsmState_t cb_States[CB_ST_NB];

// A message of the descriptor's body size plus ExtraLen, stamped with the SIM; NULL (traced)
// when there is no memory.
Msg_t* cb_NewMsg(const OutEvtDsc_t* Dsc, u16 ExtraLen);
u8* cb_Body(Msg_t* Msg);
void cb_SendMsg(Msg_t* Msg, u8 Mbx);
void cb_Free(void* Block);
void cb_SndCbchReq(u8 Status);

// ---- The received block (cb_block.cc) ----
// The 23 octets of the L1_DATA_IND in hand and its frame number.
const u8* cb_Block(void);
u32 cb_BlockFn(void);
u16 cb_SlotCount(void);
u8 cb_InitNull(void);
u8 cb_InitIdle(void);
u8 cb_TrsDoNothing(void);
u8 cbIdle_DataInd(void);
u8 cbRxBlk_DataInd(void);
void cb_SndSkipReq(void);

// ---- Schedules (cb_sched.cc) ----
void cb_FreeSched(void);
// Drops the schedule when the block's slot lies outside its period.
void cb_CheckSchedValidity(void);
// The block's slot within the schedule period.
u8 cb_GetRelSlot(void);
// The mark of slot i, CB_SLOT_SKIP outside the 48 slots.
u8 cb_SlotMark(u32 i);
bool cb_StopRcvSchedMsg(const u8* Block);
void cb_ProcessSched(void);
void cb_UpdtSchedCtx(void);

// ---- Pages, messages and history (cb_page.cc) ----
void cb_ProcessCbMsg(void);
bool cb_StopRcvSmsCbMsg(u8 PagePar);
void cb_FreeCtx(u32 Idx);
void cb_FreeAllCtx(void);
bool cb_IsWantedMId(u16 MId);
bool cb_IsWantedDCS(u8 DCS);
// Unpacks Octets octets of GSM 7-bit packing into Octets * 8 / 7 characters at Out.
u16 cb_7To8bitsData(const u8* In, u16 Octets, u8* Out);
// The geographical scope of a serial number (bits 15-14).
static inline u8 cb_Scope(u16 SerNum) { return static_cast<u8>(SerNum >> 14); }
#define CB_SCOPE_CELL_IMM 0
#define CB_SCOPE_PLMN     1
#define CB_SCOPE_LA       2
#define CB_SCOPE_CELL     3

// ---- Cell, activation and filters (cb_cell.cc) ----
u8 cbGene_CellInd(void);
u8 cbGene_ActivateReq(void);
u8 cbGene_DeactivateReq(void);
u8 cbNull_CellInd(void);
u8 cbNull_ActivateReq(void);

}

static_assert(sizeof(cb_CellPar_t) == 8, "compared as a whole");
