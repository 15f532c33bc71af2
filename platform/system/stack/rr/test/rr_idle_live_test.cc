// The "RR" task idle on the live cell of the network on loopback (scripts/network/network.sh):
// RR, LAPDm and the layer-1 stand-in as tasks of the booted firmware, the stand-in as
// osmo-bts-trx's transceiver answering from the live downlink, MM, CC, RLU and the stack
// interface as recording doubles (MM's paging check is MM's own). Nothing of the cell is set up
// by the test: from the stack's start RR scans, finds osmo-bts-trx's carrier among those of three
// bands, synchronises on its BSIC, reads its system information and camps. What osmo-bsc
// broadcasts decodes to its configuration and to tshark's reading of the same blocks. Then a
// location update through RR's connection machine, the return to camping, and a short message
// queued in osmo-msc's VTY makes the network page: the paging reaches MM for this SIM.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "itf_l1.h"
#include "itf_stack_cfg.h"
#include "l1_standin.h"
#include "lap.h"
#include "mm_ctx.h"
#include "network_vty.h"
#include "osmo_trx_downlink.h"
#include "rr_cell_fsm.h"
#include "rr_evt.h"
#include "rr_harness.h"
#include "rr_live_cell.h"
#include "rr_nas.h"
#include "rr_plmn_fsm.h"
#include "rr_rrd.h"
#include "rr_rrd_fixture.h"
#include "rr_si_fields.h"
#include "rr_si.h"
#include "rr_task.h"
#include "sim/chip.h"
#include "standin_rr.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"
#include "tshark_peer.h"

namespace {

using l1_standin::Block;
using l1_standin::Channel;
using rr_test::Bytes;
using rr_test::Got;

constexpr u16 kArfcn = rr_test::kLiveArfcn;
constexpr u8 kBsic = rr_test::kLiveBsic;
constexpr u32 kSeconds = 1000;
constexpr const char* kImsi = rr_test::kLiveImsi;

l1_standin::OsmoTrxDownlink* g_downlink;
// What the camped cell's records held, for tshark's reading after the run (tshark takes seconds,
// which the chip paced to the wall clock cannot wait).
rr_ServPar_t g_serv;
rr_ReselPar_t g_resel;

// A VTY session's commands on the element at `port`, in the enable node. From inside the run it
// goes in the background: the chip keeps pace with the BTS's clock meanwhile, which stops the BTS
// when it stays away for two seconds.
bool Vty(int port, std::initializer_list<std::string> commands, bool background = false)
{
    // A session in the background is waited for at the end of the test program.
    static std::vector<std::future<std::string>> pending;
    if (background) {
        pending.push_back(std::async(std::launch::async, [port, c = std::vector<std::string>(commands)] {
            return network_vty::Ask(port, c);
        }));
        return true;
    }
    return !network_vty::Failed(network_vty::Ask(port, commands));
}
constexpr int kMscVty = 4254;

bool CellOnAir() { return rr_test::LiveCellOnAir(*g_downlink); }

// How far the chip lags behind the wall clock, from the first call on.
void Lag(const char* what)
{
    static std::chrono::steady_clock::time_point wall0;
    static sim::Time sim0;
    const auto wall = std::chrono::steady_clock::now();
    const sim::Time now = sim::Chip::Current().Now();
    if (sim0 == 0) {
        wall0 = wall;
        sim0 = now;
    }
    const double wallMs = std::chrono::duration<double, std::milli>(wall - wall0).count();
    const double simMs = static_cast<double>(now - sim0) / static_cast<double>(sim::Seconds(1)) * 1000;
    std::printf("lag at %s: %.0f ms\n", what, wallMs - simMs);
}

// The first system information block of each type that reached RR, by message type.
std::map<u8, Block> SystemInformation()
{
    std::map<u8, Block> si;
    for (const auto& d : l1_standin::Downlink()) {
        if (d.slot.channel == Channel::Bcch && d.block[1] == 0x06) { si.emplace(d.block[2], d.block); }
    }
    return si;
}

// RR's records of the camped cell against osmo-bsc's configuration, and each field tshark reads
// in SI1 to SI4 and SI13 against the record that keeps it.
void CheckSystemInformation()
{
    const rr_Cell_t* cell = rr_Data[0].MainCell;
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->ReselP, nullptr);
    ASSERT_NE(cell->ServP, nullptr);
    const rr_ReselPar_t& r = *cell->ReselP;
    const rr_ServPar_t& s = *cell->ServP;
    EXPECT_EQ(cell->Arfcn, kArfcn);
    const u8 lai[5] = {0x00, 0xF1, 0x10, 0x00, 0x01};
    EXPECT_EQ(0, std::memcmp(r.Lai, lai, 5)) << "001-01, LAC 1";
    EXPECT_EQ(cell->CellId[0] << 8 | cell->CellId[1], 6969);
    EXPECT_EQ(s.CcchConf, 1) << "CCCH combined with SDCCH/4";
    EXPECT_EQ(s.BsAgBlksRes, 1);
    EXPECT_EQ(s.BsPaMfrms + 2, 5);
    EXPECT_EQ(s.TxInteger, 9) << "rach tx integer 9";
    EXPECT_EQ(s.MaxRetrans, 3) << "rach max transmission 7";
    EXPECT_EQ(s.Neci, 1);
    EXPECT_NE(r.Si13Pos, 255) << "GPRS indicator: the cell has GPRS";

    g_serv = s;
    g_resel = r;
}

// Each field tshark reads in SI1 to SI4 and SI13 as they reached RR, against the record that
// keeps it.
void CompareWithTshark()
{
    const rr_ServPar_t& s = g_serv;
    const rr_ReselPar_t& r = g_resel;
    const auto si = SystemInformation();
    const std::map<u8, const char*> wanted = {{0x19, "SI1"}, {0x1A, "SI2"}, {0x1B, "SI3"}, {0x1C, "SI4"}, {0x00, "SI13"}};
    for (const auto& [type, name] : wanted) { EXPECT_TRUE(si.contains(type)) << name << " read"; }
    for (const auto& [type, block] : si) {
        std::printf("BCCH type 0x%02x:", type);
        for (u8 o : block) { std::printf(" %02x", o); }
        std::printf("\n");
    }
    if (!TsharkAvailable()) { return; }
    const auto stored = rr_test::SiFieldsStored(s, r);
    std::vector<std::string> fields = {"gsm_a.rr.acc", "gsm_a.bssmap.cell_ci", "e212.lai.mcc", "e212.lai.mnc", "gsm_a.lac"};
    for (const auto& f : stored) { fields.push_back(f.first); }
    int compared = 0;
    for (const auto& [type, block] : si) {
        if (!wanted.contains(type)) { continue; }
        SCOPED_TRACE(wanted.at(type));
        const TsharkReading t = TsharkFieldsOfPdu("gsm_a_ccch", std::vector<UINT8>(block.begin(), block.end()), fields);
        for (const auto& [key, value] : stored) {
            const auto it = t.find(key);
            if (it == t.end()) { continue; }
            ++compared;
            EXPECT_EQ(std::strtol(it->second.c_str(), nullptr, 0), value) << key << " " << it->second;
        }
        if (t.contains("gsm_a.rr.acc")) { EXPECT_EQ(std::strtol(t.at("gsm_a.rr.acc").c_str(), nullptr, 16), s.Ac[0] << 8 | s.Ac[1]); }
        if (t.contains("gsm_a.bssmap.cell_ci")) { EXPECT_EQ(std::strtol(t.at("gsm_a.bssmap.cell_ci").c_str(), nullptr, 16), 6969); }
        if (t.contains("gsm_a.lac")) { EXPECT_EQ(std::strtol(t.at("gsm_a.lac").c_str(), nullptr, 16), 1); }
        if (t.contains("e212.lai.mcc")) { EXPECT_EQ(t.at("e212.lai.mcc"), "1"); }
    }
    EXPECT_GE(compared, 20) << "tshark read the blocks";
}

// osmo-msc's LOCATION UPDATING ACCEPT; with a new TMSI it is the SIM's from now on, confirmed
// with TMSI REALLOCATION COMPLETE before the network releases the channel.
void AcceptTheUpdate()
{
    const auto accept = task_bench::WaitFor([](const Got& g) { return g.id == RR_DATA_IND && g.mbx == RR_MM_MBX; }, 20 * kSeconds, 5);
    ASSERT_TRUE(accept.has_value()) << "no answer to the LOCATION UPDATING REQUEST";
    const u16 end = static_cast<u16>(accept->At(16) | accept->At(17) << 8);
    const u8 offset = accept->At(18);
    ASSERT_GE(end, offset + 2);
    const Bytes l3(accept->body.begin() + 20 + offset, accept->body.begin() + 20 + end);
    ASSERT_EQ(l3[0] & 0x0F, 0x05);
    ASSERT_EQ(l3[1] & 0x3F, 0x02) << "LOCATION UPDATING ACCEPT";
    if (l3.size() >= 14 && l3[7] == 0x17 && (l3[9] & 0x07) == 0x04) {
        std::memcpy(mmCtx[0].mmsimIf.Tmsi, &l3[10], 4);
        rr_test::Post(RR_TASK_MBX, RR_DATA_REQ, 0, rr_test::Il({}, {0x05, 0x5B}, 3));   // N(SD) 1
    }
    EXPECT_NE(rr_test::WaitFor(RR_RELEASE_IND, 0, 20 * kSeconds).id, 0u) << "the network released the channel";
}

void Scenario()
{
    task_bench::Sleep(1);
    sap_StackCfg[0] = sap_StackCfgDefal;   // as the stack interface task sets it at its start
    rr_test::InsertLiveSim();
    // The BTS restarts after an earlier transceiver's end before it powers this one on, and the
    // BSC then brings the cell up.
    Lag("boot");
    ASSERT_TRUE(task_bench::WaitUntil(CellOnAir, 60 * kSeconds, 100)) << "the cell did not come on the air within 60 s";
    Lag("on air");

    // From the stack's start: the carrier found among three bands' carriers, its BSIC, its SI.
    // (A BTS that restarts meanwhile leaves a scan without the carrier: RR reports no service to
    // MM and searches again.) MM takes the cell: its answer lets RR grant MM's connections there.
    Lag("start");
    const bool camped = rr_test::CampOnLiveCell();
    Lag("camped");
    ASSERT_TRUE(camped) << "RR did not camp on the carrier";
    EXPECT_EQ(rri_CFsm[0].CurState & FSM_STATE_MASK, RRI_CCAMPED);
    EXPECT_EQ(rri_PFsm[0].CurState & FSM_STATE_MASK, RRI_PCAMP) << "RR_PLMN_FOUND_IND taken";
    size_t scanned = 0;
    for (const auto& req : l1_standin::Requests()) {
        if (req.id == L1_POWER_REQ) { scanned += req.body[0] | req.body[1] << 8; }
    }
    EXPECT_GT(scanned, 400u) << "GSM 900 and DCS 1800 carriers scanned";
    EXPECT_GT(g_downlink->SchDecoded(), 0u);
    EXPECT_EQ(g_downlink->SchFnMismatches(), 0u) << "the SCH's frame number is the link's";
    // SI13 has its own place in the BCCH schedule and may come after RR camped.
    EXPECT_TRUE(task_bench::WaitUntil([] {
        const rr_Cell_t* cell = rr_Data[0].MainCell;
        return cell != nullptr && (cell->RcvSi & RR_SI13) != 0;
    }, 10 * kSeconds, 20)) << "SI13 read";
    CheckSystemInformation();

    // A location update through RR's connection machine (MM's part played here), so that the
    // network knows where to page; RR camps again after the release.
    rr_test::ConnectReq(0, RRD_EST_LOCUP, l1_standin::rr::kLocationUpdate);
    if (rr_test::WaitFor(RR_CONNECT_CNF, 0, 20 * kSeconds).id != RR_CONNECT_CNF) {
        std::string l1;
        for (const auto& req : l1_standin::Requests()) { l1 += " " + std::to_string(req.id & 0xFF); }
        std::string mm;
        for (u32 id : rr_test::Ids(RR_MM_MBX)) { mm += " " + std::to_string(id & 0xFF); }
        FAIL() << "no connection; layer 1 got" << l1 << ", MM" << mm << "; RR state " << +rr_test::State() << ", cell machine "
               << +(rri_CFsm[0].CurState & FSM_STATE_MASK);
    }
    AcceptTheUpdate();
    Lag("updated");
    ASSERT_TRUE(task_bench::WaitUntil([] { return (rri_CFsm[0].CurState & FSM_STATE_MASK) == RRI_CCAMPED; }, 20 * kSeconds, 20))
        << "not camped again after the connection";

    // A short message for the subscriber: osmo-msc pages it, and the paging reaches MM.
    (void)task_bench::Take(task_bench::Message(RR_PAGING_IND));
    ASSERT_TRUE(Vty(kMscVty, {"subscriber imsi " + std::string(kImsi) + " sms sender msisdn 1002 send paging test"}, true));
    const auto paging = task_bench::WaitFor([](const Got& g) { return g.id == RR_PAGING_IND && g.mbx == RR_MM_MBX; }, 30 * kSeconds, 20);
    EXPECT_TRUE(paging.has_value()) << "no paging reached MM";

    rr_test::StopOnStandin();
}

TEST(RrIdleLive, FindsReadsAndCampsOnTheLiveCellAndTheNetworksPagingReachesMm)
{
    // No short message waits for the subscriber from an earlier run, before and after.
    ASSERT_TRUE(Vty(kMscVty, {"subscriber imsi " + std::string(kImsi) + " sms delete-all"}));
    std::string error;
    auto trx = l1_standin::OsmoTrxAir::Open("127.0.0.1:5700", kBsic, error);
    ASSERT_NE(trx, nullptr) << error;
    l1_standin::OsmoTrxDownlink downlink(*trx);
    g_downlink = &downlink;
    l1_standin::Install(downlink, {.arfcn = kArfcn});
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, l1_standin::kTaskParse),
        sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
        sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
        sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<RR_RLU_MBX>),
        sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<RR_MM_MBX>),
        sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<rr_test::kCcMbx>),
        sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<RR_API_MBX>),
    };
    const sim::RunResult r = rr_test::RunOnLiveCell(*trx, kStack, Scenario);
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    g_downlink = nullptr;
    EXPECT_TRUE(Vty(kMscVty, {"subscriber imsi " + std::string(kImsi) + " sms delete-all"}));
    CompareWithTshark();
    std::printf("stand-in: %u uplink bursts, %u refused, %u frames run late\n%s", trx->UplinkBursts(), trx->RefusedBursts(),
                l1_standin::MissedFrames(), sim::FormatTrxLinkStats(trx->Link().Stats()).c_str());
}

}  // namespace
