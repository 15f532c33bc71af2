// The connection machine in the "RR" task of a booted kernel: a serving cell set up as the idle
// machines would leave it, MM's requests and layer 1's and LAPDm's answers posted as they would
// come, and readers of what reaches the recording doubles.
#pragma once

#include <vector>

#include "cs_types.h"
#include "rr_harness.h"
#include "rr_pcu_blocks.h"

namespace rr_test {

inline constexpr u16 kServingArfcn = 0x20;
inline constexpr u8 kCcMbx = 6;

// The serving cell's random-access and access-control parameters.
struct CellSetup {
    u8 txIntegerCode = 4;   // Tx-integer 7
    u8 maxRetransCode = 2;  // M = 4
    u8 ccchConf = 0;        // 1: combined with SDCCHs
    u8 neci = 0;
    u8 ac[2] = {0, 0};      // barred classes 15-8 and 7-0
    u8 lai[5] = {0x62, 0xF2, 0x10, 0x00, 0x01};   // 262-01
    bool mmAcked = true;
    u16 arfcn = kServingArfcn;
};

// The real connection machine for both SIMs instead of the harness's recording one.
void UseConnectionMachine();
// A serving cell for `sim` (home PLMN 262-01, SIM access class 0 unless `simAcc` is given).
void Serve(u32 sim, const CellSetup& setup = {}, std::vector<u8> simAcc = {0x00, 0x01});
// The serving cell of `sim` with GPRS: no PCCCH, one-phase access on the RACH (persistence level
// 0, M = 4, Tx-integer 32), T3168 500 ms, the GPRS service wanted, multislot class 10.
void ServeGprsCell(u32 sim, const CellSetup& setup = {});
// Classmark 2 as RR computes it for the serving cell of `sim` with the SIM's stack configuration:
// what RR's cell indication gives MM.
Bytes Classmark2(u32 sim);
// Frees the serving cells; the scenario's last step.
void DropServingCells();
// Between the cases of a table: what the doubles got is forgotten, the serving cells freed.
void NextCase();
// MM aborts the connection of `sim` (domain 1).
void Abort(u32 sim = 0);

// MM asks for a connection with an establishment cause and an initial message.
void ConnectReq(u32 sim, u8 cause, const Bytes& l3 = {0x05, 0x08, 0x70});
// Layer 1 reports a channel request sent.
void RachInd(u32 sim, u16 info, u16 rfn);
// A CCCH block of 23 octets (padded with 0x2B) from layer 1.
void Ccch(u32 sim, Bytes block);
// The IMMEDIATE ASSIGNMENT of an SDCCH/8 on timeslot 1 (TSC 7, ARFCN 0x20) answering {ra, fn}.
Bytes ImmAss(u8 ra, u32 fn, u8 ta = 5);
// The IMMEDIATE ASSIGNMENT REJECT of {ra, fn} with a wait indication.
Bytes ImmAssRej(u8 ra, u32 fn, u8 wait);

// The messages that reached a double since the last take, with identifier `id`.
std::vector<Got> TakeId(u8 mbx, u32 id);
// The identifiers of what reached a double since the last take, in order.
std::vector<u32> Ids(u8 mbx);
// The causes of the RR_RELEASE_IND MM got since the last take.
std::vector<u8> ReleaseCauses(u32 sim = task_bench::kAnySim);
// The events the recording idle machines took since the last take, as "machine EVENT".
std::vector<std::string> IdleEvents();
// Time left of a timer of RR for `sim`; 0xFFFFFFFF when it does not run.
u32 TimerLeft(u32 id, u32 sim = 0);
// The connection machine's state of `sim` without the retrieve bit.
u8 State(u32 sim = 0);

}  // namespace rr_test
