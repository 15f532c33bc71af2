/*
 * Runs a test body inside an RR task on a simulated board and builds the cells it works on.
 * OnKernel zeroes one SIM's context and points pRRCtx at it; SetBaList, Serving and Neighbour
 * reach the context through that pointer, so they belong inside the body. SetBaList comes before
 * the other two, which look their carrier up in the list. Take drains what the code under test
 * sent.
 */
#include "rr_idle_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "rr_mm_sim.h"
#include "rr_ba.h"
#include "rr_idle.h"
#include "rr_plmn.h"
#include "rr_si.h"
#include "sim_kernel.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"

namespace rr_idle_test {

namespace {
constexpr u8 kLai[5] = {0x00, 0xF1, 0x10, 0x00, 0x01};
constexpr u8 kLastMbx = 17;
}  // namespace

void OnKernel(u32 sim, const std::function<void()>& body)
{
    // The lambdas below capture nothing, so the body and the SIM reach the task through statics.
    static const std::function<void()>* current;
    static u32 currentSim;
    current = &body;
    currentSim = sim;
    sim::Board board;
    sim::Chip chip{board};
    const sim::RunResult r = sx_sim::RunKernel(chip, [] {
        for (int i = 0; i <= kLastMbx; ++i) { (void)sxr_NewMailBox(); }
        sx_sim::StartTask("RR", 25, [](void*) {
            rr_test::ResetMmSims();
            rr_Data[currentSim] = {};
            rr_Data[currentSim].SimIndex = currentSim;
            rr_Data[currentSim].BandList = RR_BAND_LIST_DEFAULT;
            pRRCtx = &rr_Data[currentSim];
            rri_InitPlmnLists();
            pRRCtx->Rri.SynchQ = _sxr_NewQueue("SynchQ", nullptr);
            rri_Init();
            (*current)();
            // An ASSERT that fails in the body returns from the body alone, so this clean-up still
            // runs.
            rri_DelSynchQ();
            rri_FreeCell(pRRCtx->MainCell);
            pRRCtx->MainCell = nullptr;
            rri_FreeBaL();
        });
    });
    EXPECT_TRUE(sx_sim::WentQuiet(r)) << r.message;
}

void SetBaList(std::initializer_list<u16> arfcns)
{
    rri_Data_t& rri = pRRCtx->Rri;
    rri_FreeBaL();
    rri.BaNb = static_cast<u8>(arfcns.size());
    rri.BaL = static_cast<rri_BaElem_t*>(_sxr_HMalloc(sizeof(rri_BaElem_t) * rri.BaNb, SXR_POOL_IDX));
    u8 i = 0;
    // The order given sets the index: {10, 20} puts carrier 20 at BaL[1]. Cell stays null until
    // Neighbour links one.
    for (u16 a : arfcns) { rri.BaL[i++] = rri_BaElem_t{.Arfcn = a, .SynchErr = 20, .Status = 0, .AsleepRla = 0, .Cell = nullptr}; }
}

rr_Cell_t* MakeCell(bool main, u16 arfcn, u8 rla, u8 idxBa)
{
    rr_Cell_t* c = rri_NewCell(main ? TRUE : FALSE, arfcn, rla, idxBa, TRUE);
    std::memcpy(c->ReselP->Lai, kLai, sizeof kLai);
    c->ReselP->SameArea = 1;
    c->Status = RR_CELL_SYNCHRONISED;
    // A neighbour's SI3 and SI4 fill its parameters; only the serving cell's schedule counts types.
    c->RcvSi = main ? RR_SI1 | RR_SI2 | RR_SI3 | RR_SI4 : 0;
    c->RecInfo = RR_REC_RACH | RR_REC_SI3_SI4 | RR_REC_CELL_SEL;
    return c;
}

rr_Cell_t* Serving(u16 arfcn, u8 rla)
{
    const rri_Data_t& rri = pRRCtx->Rri;
    rr_Cell_t* c = MakeCell(true, arfcn, rla, rri_GiveIdxBa(arfcn, rri.BaL, rri.BaNb));
    pRRCtx->MainCell = c;
    return c;
}

rr_Cell_t* Neighbour(u16 arfcn, u8 rla)
{
    rri_Data_t& rri = pRRCtx->Rri;
    const u8 idx = rri_GiveIdxBa(arfcn, rri.BaL, rri.BaNb);
    rr_Cell_t* c = MakeCell(false, arfcn, rla, idx);
    EXPECT_TRUE(_sxr_QueueLast(c, rri.SynchQ, FALSE));
    // 255 means the carrier is not in the BA list: the cell is queued all the same, but no element
    // points to it.
    if (idx != 255) { rri.BaL[idx].Cell = c; }
    return c;
}

std::vector<Msg> Take(u8 mbx)
{
    std::vector<Msg> out;
    // Testing the mailbox first keeps sxr_Wait from blocking once the last message is taken.
    while (sxr_SbxHot(mbx)) {
        void* msg = sxr_Wait(nullptr, mbx);
        const auto* head = static_cast<const MsgHead_t*>(msg);
        const auto* body = static_cast<const u8*>(msg) + sizeof(MsgHead_t);
        // The body is what remains of the message's size after the header, copied out before the
        // message is freed.
        out.push_back({head->Id, std::vector<u8>(body, body + sxr_GetMemSize(msg) - sizeof(MsgHead_t))});
        _sxr_HFree(&msg);
    }
    return out;
}

}  // namespace rr_idle_test
