// Mobility management's common tools, shared by its two machines and the pre-handlers: timers
// per SIM, the forbidden location areas, the SIM's files and its authentication, the identities
// MM puts into messages, the test-SIM rule and the relay of the network's information. Each
// works on the context of the SIM being served (pMMCtx) unless it takes a SIM index.
#pragma once

#include "cs_types.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_sim_io.h"
#include "itf_mm.h"
#include "msg_head.h"

// ---- Timers: stack timers posting {Id with the SIM bits, Data, 0} to mailbox 5 ----

// Periods of the circuit-switched timers (identifiers in mm_evt.h) in ticks of 1/16384 s.
#define MMC_T3210_PERIOD 0x50000u            // 20 s
#define MMC_T3211_PERIOD 0x3C000u            // 15 s
#define MMC_T3213_PERIOD 0x10000u            // 4 s
#define MMC_T3230_PERIOD 0x3C000u            // 15 s
#define MMC_TWNKC_PERIOD 0x28000u            // 10 s
#define MMC_TWNKC_ATTACH_PERIOD 0x4000u      // 1 s, after an IMSI attach of an ordinary SIM
#define MMC_TWNKC_DETACH_PERIOD 81920u       // 5 s, after an IMSI detach
#define MMC_DETACH_PERIOD 0x28000u           // 10 s
#define MMC_STOPPED_LU_PERIOD 0x78000u       // 30 s: re-arm while a test SIM has updating stopped
// What a switch-off gives both machines' detaches together (IMSI detach and power-off GPRS
// detach). TS 24.008 lets a switched-off mobile try for 5 s to send its DETACH REQUEST; the
// framework waits 5 s for the whole stop, RR's included, and looks only every 100 ms, so the
// stack takes a second less.
#define MM_SWITCH_OFF_PERIOD 65536u          // 4 s
// T3212 comes in units of 6 minutes (TS 44.018 10.5.2.11); 0 means no periodic updating.
#define MMC_T3212_UNIT 0x5A0000u
// GPRS timers MMP_TIMER_BASE + index; their running bits in mmp_Ctxt_t.TimFlag are 1 << index.
enum : u8 { MMP_T3302_IDX, MMP_T3310_IDX, MMP_T3311_IDX, MMP_T3312_IDX, MMP_T3314_IDX, MMP_T3321_IDX, MMP_T3330_IDX };

extern "C" {
void mm_StartTimer(u32 Period, u32 Id, void* Data, BOOL ReStart);
BOOL mm_StopTimer(u32 Id, void* pdata);
u32 mm_ExistTimer(u32 Id);                  // ticks left, 0xFFFFFFFF when not running
// The switch-off's time for the detaches starts when its stop arrives (once) and ends with the
// next stack start. A detach timer of a switch-off runs at most the time left (at least a tick);
// once it is over no detach starts.
void mm_SwitchOffBegin(void);
void mm_SwitchOffClear(void);
u32 mm_SwitchOffBound(u32 Period);
bool mm_SwitchOffOver(void);
// The same for the CS machine's IMSI detach, which leaves the attached GPRS machine its share.
u32 mm_SwitchOffBoundCs(u32 Period);
bool mm_SwitchOffOverCs(void);
// A GPRS timer IE (TS 24.008 10.5.7.3) in ticks: unit 0 counts 2 s, 2 decihours, 7 means
// deactivated (0), and every other unit minutes.
u32 mmp_HdleGPRSTimer(u8 Unit, u8 Value);

// ---- Forbidden location areas (5-octet LAIs), at most MM_FLAI_MAX per SIM ----
}
#define MM_FLAI_MAX 10
extern "C" {
u8* mm_GiveFLaiPtr(const u8* Lai);          // the entry equal to Lai, or NULL
void mm_InsFLai(const u8* Lai);             // once only; when full the oldest goes
void mm_DelFLai(const u8* Lai);
void mm_DelAllFLai(void);

// ---- Identities ----
// Mobile identity value octets (TS 24.008 10.5.1.4) into Dest; the result is its length in bits.
u8 mm_BuildIMEI(u8* Dest);                  // 8 octets, 64 bits
u8 mm_AnswerIdReq(u8 IdType, u8* BufOut);   // at most 9 octets; 0 for an unknown type
u8 mmc_FillUpMobId(u8* MbId);               // at most 8 octets
}

// ---- Authentication through the "Sim" task (file access: mm_sim_io.h) ----

extern "C" {
// Runs the SIM's algorithm for RAND (16 octets), with AUTN (16 octets or NULL) on a USIM;
// Gsm TRUE for the circuit-switched domain. The SIM's answer message (the caller frees it) with
// status 90 00 or an authentication error (98 04, 98 62); NULL after any other failure, which
// has then been reported as error 17 and leaves the SIM invalid.
void* mm_AuthenticationReq(u8 CKSN, const u8* RAND, const u8* AUTN, BOOL Gsm);
}

extern "C" {
// Relays the network's names and time of the decoded MM INFORMATION or GMM INFORMATION
// (pMMCtx->IRadioMsg) to the stack interface task as MM_NWKINFO_IND.
void mm_HdleInformation(void);
}

extern "C" {
// ---- Small tests on the context ----
bool mm_StkStoped(void);           // both machines in their NULL state
bool mm_StkStopingOrStoped(void);  // stopped, or GMM detaching for a power-off or stop
// 3 when the LAI of the last two cell indications differs, 1 when only ARFCN or BSIC does, else 0;
// mm_CellChanged also gives 2 when only the routing area code differs.
u8 mm_MmcCellChanged(void);
u8 mm_CellChanged(void);
// Normal service, or GPRS, came or went between the last two cell indications.
bool mm_CellAccessClassChanged(void);
}
