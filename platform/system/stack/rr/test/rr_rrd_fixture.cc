/*
 * Scenarios steer the connection machine from outside. Setup functions write straight into the
 * per-SIM globals of RR, message builders and senders post to the RR task's mailbox, and readers
 * take what the doubles recorded or look at the machine's state. The machine and a serving cell
 * have to be in place before a message is posted, and the task must get time to run before a
 * result is read.
 */
#include "rr_rrd_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "itf_l1.h"
#include "rr_cell.h"
#include "rr_classmark.h"
#include "rr_evt.h"
#include "rr_rrd.h"
#include "rr_task.h"
#include "sap_cust.h"
#include "rr_task_internal.h"
#include "sxr_tim.h"

namespace rr_test {

void UseConnectionMachine()
{
    for (u32 sim = 0; sim < RR_SIM_COUNT; ++sim) {
        rrd_Fsm[sim].StateList = rrd_FSM;
        rrd_Fsm[sim].StateNb = RRD_STATE_NB;
        rrd_Fsm[sim].CurState = RRD_STATE_VOID;
    }
}

void Serve(u32 sim, const CellSetup& setup, std::vector<u8> simAcc)
{
    rr_Data_t& ctx = rr_Data[sim];
    rr_Cell_t* cell = rri_NewCell(TRUE, setup.arfcn, 60, 255, TRUE);
    // ASSERT_NE leaves just this function, so the caller runs on; ServeGprsCell therefore checks
    // MainCell again.
    ASSERT_NE(cell, nullptr);
    rr_ServPar_t& s = *cell->ServP;
    s.MmAcked = setup.mmAcked ? TRUE : FALSE;
    s.TxInteger = setup.txIntegerCode;
    s.MaxRetrans = setup.maxRetransCode;
    s.CcchConf = setup.ccchConf;
    s.Neci = setup.neci;
    s.Ac[0] = setup.ac[0];
    s.Ac[1] = setup.ac[1];
    s.BsAgBlksRes = 1;
    s.BsPaMfrms = 2;
    s.Rlt = 3;
    s.Dtx = 2;
    cell->ReselP->MsTxPwrMaxCcch = 5;
    std::memcpy(cell->ReselP->Lai, setup.lai, sizeof setup.lai);
    cell->Bsic = 0x21;
    // The old pointer is overwritten, so a cell served earlier has to be dropped first, as
    // NextCase does.
    ctx.MainCell = cell;
    ctx.SimPresent = TRUE;
    // The high classes come first: {0x00, 0x01} sets bit 0 of the second octet, class 0. A vector
    // shorter than two makes at() throw.
    ctx.Rrd.SimAcc[0] = simAcc.at(0);
    ctx.Rrd.SimAcc[1] = simAcc.at(1);
    // BCD with swapped digits: 62 F2 10 reads 2-6-2, filler F, 0-1.
    const u8 home[3] = {0x62, 0xF2, 0x10};
    std::memcpy(ctx.Rri.HPlmn, home, sizeof home);
}

void ServeGprsCell(u32 sim, const CellSetup& setup)
{
    Serve(sim, setup);
    rr_Data_t& ctx = rr_Data[sim];
    rr_Cell_t* cell = ctx.MainCell;
    ASSERT_NE(cell, nullptr);
    cell->ReselP->GprsStatus = 0x02;
    cell->ReselP->PcchStatus = 0;
    rr_ServPar_t& s = *cell->ServP;
    s.GprsAcc.S = 217;
    s.GprsAcc.TxInteger = 32;
    for (u8 i = 0; i < 4; ++i) {
        s.GprsAcc.MaxRetrans[i] = 4;
        s.GprsAcc.PersLev[i] = 0;
    }
    s.T3168Dur = 500;
    s.PrioAccThr = 6;
    ctx.GprsWanted = TRUE;
    // These settings outlive the cell: DropServingCells does not reset them.
    sap_StackCfg[sim].MSClass = 10;
    sap_StackDynCfg[sim].GprsAccessMeth = 1;
}

Bytes Classmark2(u32 sim)
{
    // The computation takes no argument and works on the current-SIM pointers, which stay on this
    // SIM afterwards.
    pRRCtx = &rr_Data[sim];
    psap_StackCfg = &sap_StackCfg[sim];
    rr_ComputeMsClassMark();
    return Bytes(rr_Data[sim].MsCm2, rr_Data[sim].MsCm2 + sizeof rr_Data[sim].MsCm2);
}

void DropServingCells()
{
    for (rr_Data_t& ctx : rr_Data) {
        if (ctx.MainCell != nullptr) { rri_FreeCell(ctx.MainCell); }
        ctx.MainCell = nullptr;
    }
}

void NextCase()
{
    task_bench::Received().clear();
    DropServingCells();
}

void Abort(u32 sim)
{
    Post(RR_TASK_MBX, RR_ABORT_REQ, sim, {1});
    // Gives the task time to handle the abort before returning; the other senders leave the wait
    // to the caller.
    Sleep(1);
}

void ConnectReq(u32 sim, u8 cause, const Bytes& l3) { Post(RR_TASK_MBX, RR_CONNECT_REQ, sim, Il({cause}, l3, 3)); }

void RachInd(u32 sim, u16 info, u16 rfn)
{
    Post(RR_TASK_MBX, L1_RACH_IND, sim,
         {static_cast<u8>(info), static_cast<u8>(info >> 8), static_cast<u8>(rfn), static_cast<u8>(rfn >> 8)});
}

void Ccch(u32 sim, Bytes block)
{
    // The max pads short blocks but never cuts a longer one.
    block.resize(std::max<size_t>(block.size(), 23), 0x2B);
    Post(RR_TASK_MBX, L1_DATA_IND, sim,
         Il({static_cast<u8>(kServingArfcn), static_cast<u8>(kServingArfcn >> 8), L1_CCCH_ID}, block));
}

Bytes ImmAss(u8 ra, u32 fn, u8 ta)
{
    // L2 pseudo length, RR, IMMEDIATE ASSIGNMENT, page mode 0 with dedicated mode, SDCCH/8
    // subchannel 0 on TN 1, TSC 7 on ARFCN 0x20, the reference, TA, empty mobile allocation.
    Bytes b{0x2D, 0x06, 0x3F, 0x00, 0x41, 0xE0, 0x20};
    // The pseudo length 0x2D is 11 << 2 | 1: six octets above, three of reference, TA and the
    // empty allocation.
    const Bytes ref = ReqRef(ra, fn);
    b.insert(b.end(), ref.begin(), ref.end());
    b.push_back(ta);
    b.push_back(0x00);
    return b;
}

Bytes ImmAssRej(u8 ra, u32 fn, u8 wait)
{
    // 0x4D is 19 << 2 | 1: three header octets and four groups of reference plus wait, all filled
    // with the same request.
    Bytes b{0x4D, 0x06, 0x3A, 0x00};
    for (int i = 0; i < 4; ++i) {
        const Bytes ref = ReqRef(ra, fn);
        b.insert(b.end(), ref.begin(), ref.end());
        b.push_back(wait);
    }
    return b;
}

std::vector<Got> TakeId(u8 mbx, u32 id)
{
    return task_bench::Take([&](const Got& g) { return g.mbx == mbx && g.id == id; });
}

std::vector<u32> Ids(u8 mbx)
{
    std::vector<u32> ids;
    // Takes the whole mailbox, so use TakeId first where single messages matter.
    for (const Got& g : Take(mbx)) { ids.push_back(g.id); }
    return ids;
}

std::vector<u8> ReleaseCauses(u32 sim)
{
    std::vector<u8> causes;
    for (const Got& g : task_bench::Take([&](const Got& g) {
             return g.mbx == RR_MM_MBX && g.id == RR_RELEASE_IND && (sim == task_bench::kAnySim || g.sim == sim);
         })) {
        causes.push_back(g.At(0));
    }
    return causes;
}

std::vector<std::string> IdleEvents()
{
    std::vector<std::string> out;
    for (const Ran& r : TakeRan()) { out.push_back(r.machine + " " + r.event); }
    return out;
}

u32 TimerLeft(u32 id, u32 sim) { return sxs_ExistTimer(sxs_TimerIdForSim(id, sim)); }

u8 State(u32 sim) { return rrd_Fsm[sim].CurState & FSM_STATE_MASK; }

}  // namespace rr_test
