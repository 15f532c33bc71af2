// A run of the stack on osmo-sgsn through the Gb double (see sgsn_live.h).
#include "sgsn_live.h"

#include <gtest/gtest.h>

#include <cstring>

#include "api_cap.h"
#include "gb_double.h"
#include "itf_stack_cfg.h"
#include "live_subscriber.h"
#include "mm_ctx.h"
#include "mmc_bench.h"
#include "rr_evt.h"
#include "rr_nas.h"
#include "sim/chip.h"
#include "sim/models/sim_if_model.h"
#include "sim_task.h"
#include "task_bench.h"

namespace sgsn_live {

namespace {

// Runs one scenario of the stack against the live SGSN and takes it down again. Run keeps the
// scenario here, because the callback it hands the bench captures nothing, and follows it with
// Stop. The other functions are steps for a scenario to call: they bring up the double's link, set
// the stack's configuration, fill MM's copy of the card and announce a cell to MM.
std::function<void()> g_scenario;

void Stop()
{
    mmc_bench::PostMm(mmc_bench::kStkStopReq, {0});
    // The stack confirms its stop once its power-off detach is on its way; a moment more lets it
    // reach the SGSN. Where no test task records the confirmation, three seconds do.
    const auto confirmed = [] { return !task_bench::Of(task_bench::Message(mmc_bench::kStkStopCnf)).empty(); };
    if (gb_double::PumpUntil(confirmed, 3000)) { gb_double::Pump(500); }
    gb_double::Stop();
    // Cleared last, since the wait above looks for the confirmation among these messages.
    task_bench::Received().clear();
}

}  // namespace

// A failed assertion returns from this function alone: a scenario that cannot go on without the
// link has to check for the failure after the call.
void LinkUp(u16 nsei, u16 cellId)
{
    gb_double::Config cfg;
    cfg.nsei = cfg.nsvci = cfg.bvci = nsei;
    cfg.lac = 1;
    cfg.rac = 0;
    cfg.cellId = cellId;
    cfg.ipaccess = true;
    ASSERT_TRUE(gb_double::Start(cfg));
    ASSERT_TRUE(gb_double::PumpUntil(gb_double::BvcsUp, 20000)) << "Gb link stage " << gb_double::Stage();
}

void GprsOnDemand()
{
    sap_StackCfg[0] = sap_StackCfgDefal;
    // Set after the defaults are copied, which would overwrite it, and before the capabilities are
    // built from this configuration.
    sap_StackCfg[0].AutoGprsAttach = FALSE;
    api_BuildMsNwkCap(0, &sap_StackCfg[0]);
    (void)api_BuildMsRACap(0, &sap_StackCfg[0], API_DEFAULT_BANDS);
}

void OpenSimForTheFramework()
{
    const sim_ResetReq_t reset{SIM_API_MBX, 0};
    const u8* r = reinterpret_cast<const u8*>(&reset);
    task_bench::Post(SIM_MBX, SIM_RESET_REQ, 0, task_bench::Bytes(r, r + sizeof reset));
    gb_double::Pump(3000);
    const sim_VerifyCHVReq_t verify{SIM_API_MBX, 1, {'1', '2', '3', '4', 0xFF, 0xFF, 0xFF, 0xFF}};
    const u8* v = reinterpret_cast<const u8*>(&verify);
    task_bench::Post(SIM_MBX, SIM_VERIFY_CHV_REQ, 0, task_bench::Bytes(v, v + sizeof verify));
    gb_double::Pump(1000);
    // MM's copy is filled by hand once both waits are over; no answer of the card is checked here.
    mm_sim_t& s = mmCtx[0].mmsimIf;
    std::memcpy(s.Imsi, live_subscriber::kEfImsi.data(), live_subscriber::kEfImsi.size());
    const u8 tmsi[] = {0x01, 0x02, 0x03, 0x04};
    std::memcpy(s.Tmsi, tmsi, 4);
    std::memcpy(s.Lai, kLai, sizeof kLai);
    s.LocUpStatus = MM_LOCUP_UPDATED;
    s.SimStatus = static_cast<u8>(MM_SIM_VALID_CS | MM_SIM_READ);
    s.CKSN = 7;
}

void NoPTmsi()
{
    mm_sim_t& s = mmCtx[0].mmsimIf;
    std::memset(s.PTmsi, 0xFF, sizeof s.PTmsi);
    std::memset(s.PTmsiSign, 0xFF, sizeof s.PTmsiSign);
    s.GPRSCKSN = 7;
}

// A `rac` of 0 agrees with the RAC that LinkUp gives the double. Fields not set here stay zero.
void GprsCell(u8 rac)
{
    rr_CellInd_t cell{};
    cell.Arfcn = 871;
    cell.Bsic = 63;
    std::memcpy(cell.Lai, kLai, sizeof kLai);
    cell.Rac = rac;
    cell.NMO = 1;
    cell.PrioAccThr = 6;
    cell.AvailableServ = 0x82;
    const u8* p = reinterpret_cast<const u8*>(&cell);
    mmc_bench::PostMm(RR_CELL_IND, mmc_bench::Bytes(p, p + sizeof cell));
}

void Run(std::span<const sxs_TaskCfg_t> stack, const std::function<void()>& scenario)
{
    g_scenario = scenario;
    sim::Board board;
    board.paced = true;
    sim::Chip chip{board};
    chip.Model<sim::SimIfModel>().Insert(0, live_subscriber::Card());
    const sim::RunResult r = task_bench::Run(chip, {.stack = stack, .scenario = [] {
                                                      // A fatal gtest failure in the scenario only returns
                                                      // from it, so Stop still runs and the stack is taken
                                                      // down.
                                                      g_scenario();
                                                      Stop();
                                                  },
                                                  .limit = sim::Seconds(300), .leakCheck = false});
    g_scenario = nullptr;
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
}

}  // namespace sgsn_live
