#include "gprs_air.h"

#include <gtest/gtest.h>

#include <cstring>

#include "api_cap.h"
#include "itf_stack_cfg.h"
#include "live_subscriber.h"
#include "mm_ctx.h"
#include "mm_fsm.h"
#include "mmc_bench.h"
#include "rr_ctx.h"
#include "rr_evt.h"
#include "rr_live_cell.h"
#include "rr_rrd.h"
#include "rr_rrd_fixture.h"

namespace gprs_air {
namespace {

constexpr u32 kSim = 0;
constexpr u32 kSeconds = 1000;   // in the waits' milliseconds
constexpr u8 kBands = L1_BAND_PGSM900 | L1_BAND_EGSM900 | L1_BAND_DCS1800;
constexpr u8 kOnePhase = 1, kTwoPhase = 2;   // GprsAccessMeth: access on the RACH
const mmc_bench::Bytes kLai{0x00, 0xF1, 0x10, 0x00, 0x01};   // 001-01, LAC 1
constexpr u32 kSettleMs = 5 * kSeconds;

bool Wait(const std::function<bool()>& done, u32 maxMs) { return task_bench::WaitUntil(done, maxMs, 20); }

}  // namespace

void OpenTheCard()
{
    task_bench::Sleep(1);
    sap_StackCfg[kSim] = sap_StackCfgDefal;
    sap_StackCfg[kSim].AutoGprsAttach = FALSE;
    sap_StackDynCfg[kSim].GprsAccessMeth = kOnePhase;
    api_BuildMsNwkCap(kSim, &sap_StackCfg[kSim]);
    (void)api_BuildMsRACap(kSim, &sap_StackCfg[kSim], API_DEFAULT_BANDS);
    ASSERT_TRUE(Wait([] { return rr_test::LiveCellOnAir(); }, 60 * kSeconds)) << "the cell is not on the air";
    rr_test::InsertLiveSim();
    rr_Data[kSim].Rri.ImsiMod1000 = 2;   // the subscriber's IMSI ends in 002
    mmc_bench::OpenSim(live_subscriber::kEfImsi, false, kLai, true, {0xFF, 0xFF, 0xFF, 0xFF});
    mm_sim_t& s = mmCtx[kSim].mmsimIf;
    std::memset(s.PTmsi, 0xFF, sizeof s.PTmsi);
    std::memset(s.PTmsiSign, 0xFF, sizeof s.PTmsiSign);
    s.GPRSCKSN = 7;
}

void StartAndCamp()
{
    mmc_bench::PostMm(STK_START_REQ, {kBands, 0xFF, 0xFF, 0xFF, 0});
    ASSERT_TRUE(Wait([] {
        const rr_Cell_t* c = rr_Data[kSim].MainCell;
        return c != nullptr && c->ReselP != nullptr && (c->ReselP->GprsStatus & 0x02) != 0;
    }, 40 * kSeconds)) << "RR did not camp on the cell with its GPRS parameters";
    // The cell asks for the IMSI attach: MM's location update goes first, then the start's work
    // is done (an emulated chip lags the wall clock for a while after it, and an uplink TBF whose
    // USFs go by before the chip reaches them is given up by osmo-pcu).
    EXPECT_TRUE(Wait([] { return (mmc_Fsm[kSim].CurState & FSM_STATE_MASK) == MMC_IDLE && rr_test::State() == RRD_VOID; },
                     30 * kSeconds)) << "MM's location update did not end";
    task_bench::Sleep(kSettleMs);
}

void StopStack()
{
    EXPECT_EQ(l1_standin::UncodedBlocks(), 0u) << "blocks the stand-in could not code";
    mmc_bench::PostMm(mmc_bench::kStkStopReq, {0});
    task_bench::Sleep(2000);
    l1_standin::Stop();
    sap_StackDynCfg[kSim].GprsAccessMeth = kTwoPhase;
}

}  // namespace gprs_air
