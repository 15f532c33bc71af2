// A packet access on the live cell of the network on loopback (scripts/network/network.sh): the
// "RR" task camped through the layer-1 stand-in's Osmocom back end asks for an uplink TBF for
// RLU (a recording double, as are MM, CC and the stack interface). The cell has no PCCCH, so the
// access is a CHANNEL REQUEST on the RACH; with the one-phase access method its RA lies in
// 0x78-0x7F, which osmo-bts hands to osmo-pcu. osmo-pcu's packet IMMEDIATE ASSIGNMENT on the
// AGCH must match one of RR's requests and become the uplink TBF RR configures at layer 1, which
// the stand-in confirms at its starting time, and RLU is handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "itf_l1.h"
#include "itf_mac.h"
#include "itf_stack_cfg.h"
#include "l1_standin.h"
#include "lap.h"
#include "osmo_trx_air.h"
#include "osmo_trx_downlink.h"
#include "rr_cell_fsm.h"
#include "rr_evt.h"
#include "rr_harness.h"
#include "rr_live_cell.h"
#include "rr_nas.h"
#include "rr_rrd.h"
#include "rr_rrd_fixture.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "sap_cust.h"
#include "sim/chip.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using rr_test::Got;

constexpr u8 kBands = L1_BAND_PGSM900 | L1_BAND_EGSM900 | L1_BAND_DCS1800;
constexpr u32 kSeconds = 1000;
constexpr u8 kOnePhase = 1;   // GprsAccessMeth: one-phase access on the RACH

l1_standin::OsmoTrxDownlink* g_downlink;

bool CellOnAir() { return rr_test::LiveCellOnAir(*g_downlink); }

// The channel requests layer 1 was asked to send, and the packet IMMEDIATE ASSIGNMENTs the
// network sent on the CCCH (page mode octet, then message type 0x3F with the TBF bit set).
struct Seen {
    std::vector<u16> rachInfo;
    size_t tbfConfigs = 0;
    l1_TBFCfgReq_t lastConfig{};
};
Seen LayerOneSaw()
{
    Seen s;
    for (const auto& req : l1_standin::Requests()) {
        if (req.id == L1_RACHON_REQ && req.body.size() >= 2) { s.rachInfo.push_back(static_cast<u16>(req.body[0] | req.body[1] << 8)); }
        if (req.id == L1_TBF_CFG_REQ) {
            ++s.tbfConfigs;
            std::memcpy(&s.lastConfig, req.body.data(), std::min(sizeof s.lastConfig, req.body.size()));
        }
    }
    return s;
}

void Scenario()
{
    task_bench::Sleep(1);
    sap_StackCfg[0] = sap_StackCfgDefal;
    sap_StackDynCfg[0].GprsAccessMeth = kOnePhase;
    rr_test::InsertLiveSim();
    ASSERT_TRUE(task_bench::WaitUntil(CellOnAir, 60 * kSeconds, 100)) << "the cell did not come on the air within 60 s";
    task_bench::Post(RR_TASK_MBX, STK_START_REQ, 0, {kBands, 0xFF, 0xFF, 0xFF, 0});
    const auto cellInd = task_bench::WaitFor([](const Got& g) {
        return g.id == RR_CELL_IND && (g.At(offsetof(rr_CellInd_t, Arfcn)) | g.At(offsetof(rr_CellInd_t, Arfcn) + 1) << 8) == rr_test::kLiveArfcn;
    }, 90 * kSeconds, 20);
    ASSERT_TRUE(cellInd.has_value()) << "RR did not camp on the carrier";
    task_bench::Post(RR_TASK_MBX, RR_CELL_RSP, 0, {static_cast<u8>(rr_test::kLiveArfcn), static_cast<u8>(rr_test::kLiveArfcn >> 8)});
    // SI13 gives the cell's GPRS parameters.
    ASSERT_TRUE(task_bench::WaitUntil([] {
        const rr_Cell_t* c = rr_Data[0].MainCell;
        return c != nullptr && c->ReselP != nullptr && (c->ReselP->GprsStatus & 0x02) != 0;
    }, 20 * kSeconds, 20)) << "no GPRS parameters from SI13";

    // RLU's request: uplink data, radio priority 1, acknowledged mode.
    task_bench::Post(RR_TASK_MBX, RRP_CONNECT_REQ, 0, {0x10, 0x00, 0x40, 1, 255, 0, 0, 255});
    const bool assigned = task_bench::WaitUntil([] { return LayerOneSaw().tbfConfigs > 0; }, 20 * kSeconds, 20);
    const Seen seen = LayerOneSaw();
    ASSERT_FALSE(seen.rachInfo.empty()) << "no access";
    EXPECT_EQ(seen.rachInfo.back(), 0x78) << "one-phase packet access: 01111 and three random bits";
    ASSERT_TRUE(assigned) << "no uplink TBF from osmo-pcu's answer; RR state " << +rr_test::State();
    // The stand-in confirms the configuration at its starting time: RLU has its TBF.
    const bool confirmed = task_bench::WaitUntil([] { return rr_test::State() == RRD_COND; }, 5 * kSeconds, 5);
    EXPECT_TRUE(confirmed) << "RR state " << +rr_test::State();
    const std::vector<Got> cnf = rr_test::TakeId(RR_RLU_MBX, RRP_ULCONNECT_CNF);
    ASSERT_EQ(cnf.size(), 1u);
    rrp_UlConnectCnf_t u{};
    std::memcpy(&u, cnf[0].body.data(), std::min(sizeof u, cnf[0].body.size()));
    EXPECT_EQ(u.NTS, 1);
    EXPECT_EQ(u.ContResOn, 1) << "one-phase: the TLLI goes in the blocks until contention resolution";
    // An uplink TBF on one of the cell's PDCHs (timeslots 6 and 7), dynamic allocation.
    const l1_TBFCfgReq_t& c = seen.lastConfig;
    EXPECT_EQ(c.TBFBitmap & 0x01, 0x01);
    EXPECT_TRUE(c.CmnAssgt.TsAlloc[0] == 0x02 || c.CmnAssgt.TsAlloc[0] == 0x01) << +c.CmnAssgt.TsAlloc[0];
    EXPECT_EQ(c.CmnAssgt.MacMode, RRP_MAC_DYNAMIC);
    std::printf("uplink TBF: TFI %u, timeslots 0x%02x, USF %u, TA %u\n", c.CmnAssgt.TFI[0], c.CmnAssgt.TsAlloc[0],
                c.MacDyn.USF[c.CmnAssgt.TsAlloc[0] == 0x02 ? 6 : 7], c.CmnAssgt.GPTimAdv.TAValue);

    l1_standin::Stop();
    task_bench::Post(RR_TASK_MBX, STK_STOP_REQ, 0, {0});
    task_bench::Sleep(2);
    task_bench::Post(RR_TASK_MBX, RR_REINIT_REQ, 0, {});
    task_bench::Sleep(2);
    sap_StackDynCfg[0].GprsAccessMeth = 2;
}

TEST(RrPacketLive, OnePhaseAccessIsAnsweredByThePcuAndBecomesAnUplinkTbf)
{
    std::string error;
    auto trx = l1_standin::OsmoTrxAir::Open("127.0.0.1:5700", rr_test::kLiveBsic, error);
    ASSERT_NE(trx, nullptr) << error;
    l1_standin::OsmoTrxDownlink downlink(*trx);
    g_downlink = &downlink;
    l1_standin::Install(downlink, {.arfcn = rr_test::kLiveArfcn});
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, l1_standin::kTaskParse),
        sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
        sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
        sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<RR_RLU_MBX>),
        sxs_StackTask(SXS_TASK_RLD, task_bench::kRecorder<13>),
        sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<RR_MM_MBX>),
        sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<rr_test::kCcMbx>),
        sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<RR_API_MBX>),
    };
    const sim::RunResult r = rr_test::RunOnLiveCell(*trx, kStack, Scenario);
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    g_downlink = nullptr;
    std::printf("stand-in: %u uplink bursts, %u refused\n", trx->UplinkBursts(), trx->RefusedBursts());
}

}  // namespace
