/*
 * Runs a test body as a kernel task on a new simulated chip and turns what waits for layer 1 into
 * plain copies. The body itself has to call TakeL1, since the mailbox lives only as long as that
 * kernel. Failed runs show up as a gtest expectation once the kernel stops.
 */
#include "rr_l1_capture.h"

#include <gtest/gtest.h>

#include "itf_l1.h"
#include "rr_ba.h"
#include "rr_cell.h"
#include "rr_ctx.h"
#include "sim_kernel.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"

namespace rr_test {

std::vector<Sent> TakeL1()
{
    std::vector<Sent> out;
    while (sxr_SbxHot(L1_MBX)) {
        void* msg = sxr_Wait(nullptr, L1_MBX);
        const auto* head = static_cast<const MsgHead_t*>(msg);
        const auto* body = static_cast<const u8*>(msg) + sizeof(MsgHead_t);
        // The body length comes from the block's own size, less the header.
        out.push_back({head->Id, head->SimId, std::vector<u8>(body, body + sxr_GetMemSize(msg) - sizeof(MsgHead_t))});
        _sxr_HFree(&msg);
    }
    return out;
}

void InRrTask(u32 sim, void (*body)())
{
    // Statics carry the arguments, because the lambdas capture nothing.
    static void (*current)();
    static u32 currentSim;
    current = body;
    currentSim = sim;
    sim::Board board;
    sim::Chip chip{board};
    const sim::RunResult r = sx_sim::RunKernel(chip, [] {
        for (int i = 0; i <= RR_MBX; ++i) { (void)sxr_NewMailBox(); }
        sx_sim::StartTask("RR", 25, [](void*) {
            rr_Data[currentSim] = {};
            rr_Data[currentSim].SimIndex = currentSim;
            pRRCtx = &rr_Data[currentSim];
            pRRCtx->Rri.SynchQ = _sxr_NewQueue("SynchQ", nullptr);
            current();
            rri_DelSynchQ();
            sxr_FreeQueue(pRRCtx->Rri.SynchQ);
            rri_FreeCell(pRRCtx->MainCell);
            pRRCtx->MainCell = nullptr;
        });
    });
    EXPECT_TRUE(sx_sim::WentQuiet(r)) << r.message;
}

}  // namespace rr_test
