// The framework's network service end to end on the network on loopback, as an application uses
// it: the framework powered on as the image powers it (the shell, the SIM service over the card
// model, the network service's stack start) above the real stack interface task, the "Sim", MM,
// RR, CC and SS tasks, LAPDm and the layer-1 stand-in as osmo-bts-trx's transceiver. RR scans,
// finds and camps on the cell by itself; MM registers on osmo-msc with the card of the HLR's
// subscriber 1004 (a USIM without PIN). Then the operator list, a manual selection, flight mode off
// and on, and a band change, each seen by the application and by osmo-msc. The packet layers are
// recorders here, so the module runs without the automatic GPRS attach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "api_cap.h"
#include "cfw_cfg.h"
#include "cfw_cs_live.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_nw.h"
#include "cfw_shell.h"
#include "cfw_task.h"
#include "cos.h"
#include "itf_stack_cfg.h"
#include "l1_standin.h"
#include "mm_ctx.h"
#include "mm_fsm.h"
#include "mm_task.h"
#include "network_log.h"
#include "osmo_trx_air.h"
#include "osmo_trx_downlink.h"
#include "rr_live_cell.h"
#include "rr_task.h"
#include "sms_dm.h"
#include "sms_params.h"
#include "task_bench.h"

namespace {

using cs_live::kSeconds;

constexpr const char* kImsi = "001010000000004";
constexpr UINT8 kHome[6] = {0, 0, 1, 0, 1, 0x0F};   // 001-01
constexpr UINT8 kRegisteredHome = 1;                 // the registration report's status
constexpr UINT8 kRegistrationReport = 2;             // its type
constexpr UINT8 kClassStartDone = 32, kClassNetwork = 64;
constexpr UINT16 kListUti = 0x41, kSelectUti = 0x42, kCommUti = 0x43, kBandUti = 0x44;
// The cell is on DCS 1800: a band set without GSM 850 and PCS 1900 still holds it.
constexpr UINT8 kBandsWithTheCell = API_BAND_PGSM900 | API_BAND_EGSM900 | API_BAND_DCS1800;

// osmo-msc's lines for a location update it confirmed and for the IMSI detach.
const std::string kUpdated = std::string("VLR: update for IMSI=") + kImsi;
const std::string kDetached = std::string("IMSI DETACH for IMSI-") + kImsi;

struct Step {
    bool done = false;
    UINT32 request = ~0u;         // the request's answer
    cfw_on_stack::Event result{};
    size_t updates = 0;           // osmo-msc's confirmed location updates when the step ended
    sim::Time at = 0;
    std::string machines;         // the stack's machines when the step ended
};

// What the scenario saw, checked once the chip is gone.
struct Outcome {
    bool onAir = false;
    bool startDone = false;           // EV_CFW_INIT_IND class 32
    cfw_on_stack::Event network{};    // EV_CFW_INIT_IND class 64
    bool networkReported = false;
    bool registered = false;          // 5005 type 2, registered home
    std::vector<UINT32> statusesBeforeRegistered;
    bool qualityReported = false;     // 5003
    UINT8 level = 0, bitError = 0;
    CFW_NW_STATUS_INFO status{};
    size_t updatesBefore = 0, updatesAtStart = 0;
    std::vector<CFW_NW_OPERATOR_INFO> operators;
    Step list, select, off, on, band;
    size_t detachesBefore = 0, detachesAfterOff = 0;
    std::string mscAfterOff, mscAfterOn;
    UINT8 storedBand = 0;
};
Outcome g_outcome;
std::string g_trail;   // the events the waits took: id/type/p1/p2, for a failure's message

// The first event of `id` within `limitMs`, noted in the trail.
bool Take(UINT32 id, u32 limitMs, cfw_on_stack::Event* got)
{
    cfw_on_stack::Event e{};
    if (!cfw_on_stack::AwaitEvent(id, limitMs, &e)) { return false; }
    char one[64];
    std::snprintf(one, sizeof one, " %u/%u/0x%x/0x%x", static_cast<unsigned>(e.id), e.type, static_cast<unsigned>(e.p1),
                  static_cast<unsigned>(e.p2));
    g_trail += one;
    if (got != nullptr) { *got = e; }
    return true;
}

size_t Updates() { return cs_live::NetworkLogCount("msc", kUpdated); }
size_t Detaches() { return cs_live::NetworkLogCount("msc", kDetached); }

std::string MscSubscriber() { return cs_live::AskMsc({std::string("show subscriber imsi ") + kImsi}); }

// The framework's power-on as the SDK's main task makes it, the SMS module store over the tests'
// RAM file system; the shell then starts the card and the network service the stack.
void PowerOn()
{
    cfw_on_stack::StartApplicationSide();
    // The packet layers of this run are recorders: an automatic GPRS attach would never end, and
    // the circuit-switched machine waits behind a GPRS procedure that runs.
    sap_StackCfg[0].AutoGprsAttach = FALSE;
    sms_test::BringUpSettings();
    ASSERT_EQ(SMS_DM_Init(), 0);
    ASSERT_EQ(CFW_CfgInit(), ERR_SUCCESS);
    // The application asks for the registration reports (+CREG=1).
    ASSERT_EQ(CFW_CfgSetNwStatus(1, CFW_SIM_0), ERR_SUCCESS);
    ASSERT_EQ(CFW_ShellControl(CFW_CONTROL_CMD_POWER_ON), ERR_SUCCESS);
}

// A registration report of registered home within `limitMs`; the statuses of earlier reports
// go to `before` when given.
bool AwaitRegisteredHome(u32 limitMs, std::vector<UINT32>* before = nullptr)
{
    return task_bench::WaitUntil([before] {
        cfw_on_stack::Event e{};
        while (Take(EV_CFW_NW_REG_STATUS_IND, 0, &e)) {
            if (e.type != kRegistrationReport) { continue; }
            if (e.p1 == kRegisteredHome) { return true; }
            if (before != nullptr) { before->push_back(e.p1); }
        }
        return false;
    }, limitMs, 100);
}

// The states of RR's PLMN and cell machines and of MM's circuit-switched machine, for a failure's
// message.
std::string Machines()
{
    char text[96];
    std::snprintf(text, sizeof text, "RR plmn %u cell %u, MM cs %u", rri_PFsm[0].CurState & FSM_STATE_MASK,
                  rri_CFsm[0].CurState & FSM_STATE_MASK, mmc_Fsm[0].CurState & FSM_STATE_MASK);
    return text;
}

// The request's result event within `limitMs`, and osmo-msc's count of updates then.
void Await(Step& step, UINT32 id, u32 limitMs)
{
    if (step.request != ERR_SUCCESS) { return; }
    step.done = Take(id, limitMs, &step.result);
    step.at = sim::Chip::Current().Now();
    step.machines = Machines();
}

// Registered again after a restart of the stack: the report and osmo-msc's confirmed update.
void AwaitRegisteredAgain(Step& step, size_t updatesBefore)
{
    if (!step.done) { return; }
    (void)AwaitRegisteredHome(40 * kSeconds);
    (void)task_bench::WaitUntil([updatesBefore] { return Updates() > updatesBefore; }, 10 * kSeconds, 200);
    step.updates = Updates();
}

void Scenario()
{
    g_outcome.updatesBefore = Updates();
    g_outcome.detachesBefore = Detaches();
    g_outcome.onAir = task_bench::WaitUntil([] { return rr_test::LiveCellOnAir(); }, 60 * kSeconds, 100);
    if (!g_outcome.onAir) { return; }
    PowerOn();

    // 1. The start: the card's start ends (class 32), the network milestone (class 64) is
    // registered home after osmo-msc's location update, the quality follows the carrier.
    cfw_on_stack::Event e{};
    g_outcome.startDone = task_bench::WaitUntil([&] {
        while (Take(EV_CFW_INIT_IND, 0, &e)) {
            if (e.type == kClassNetwork) {
                g_outcome.network = e;
                g_outcome.networkReported = true;
            }
            if (e.type == kClassStartDone) { return true; }
        }
        return false;
    }, 60 * kSeconds, 100);
    g_outcome.registered = AwaitRegisteredHome(60 * kSeconds, &g_outcome.statusesBeforeRegistered);
    if (!g_outcome.networkReported) {
        g_outcome.networkReported = task_bench::WaitUntil([&] {
            while (Take(EV_CFW_INIT_IND, 0, &e)) {
                if (e.type == kClassNetwork) {
                    g_outcome.network = e;
                    return true;
                }
            }
            return false;
        }, 10 * kSeconds, 100);
    }
    g_outcome.qualityReported = Take(EV_CFW_NW_SIGNAL_QUALITY_IND, 10 * kSeconds, nullptr);
    (void)CFW_NwGetSignalQuality(&g_outcome.level, &g_outcome.bitError, CFW_SIM_0);
    (void)CFW_NwGetStatus(&g_outcome.status, CFW_SIM_0);
    (void)task_bench::WaitUntil([] { return Updates() > g_outcome.updatesBefore; }, 10 * kSeconds, 200);
    g_outcome.updatesAtStart = Updates();
    if (!g_outcome.registered) { return; }

    // 2. The operator list, then a manual selection of 001-01.
    g_outcome.list.request = CFW_NwGetAvailableOperators(kListUti, CFW_SIM_0);
    Await(g_outcome.list, EV_CFW_NW_GET_AVAIL_OPERATOR_RSP, 60 * kSeconds);
    if (g_outcome.list.done && g_outcome.list.result.type == 0 && g_outcome.list.result.p1 != 0) {
        const auto* ops = reinterpret_cast<const CFW_NW_OPERATOR_INFO*>(static_cast<uintptr_t>(g_outcome.list.result.p1));
        g_outcome.operators.assign(ops, ops + g_outcome.list.result.p2);
        (void)CSW_Free(const_cast<CFW_NW_OPERATOR_INFO*>(ops));
    }
    UINT8 home[6];
    std::copy(std::begin(kHome), std::end(kHome), home);
    g_outcome.select.request = CFW_NwSetRegistration(home, 1, kSelectUti, CFW_SIM_0);
    Await(g_outcome.select, EV_CFW_NW_SET_REGISTRATION_RSP, 20 * kSeconds);
    if (g_outcome.select.done && g_outcome.select.result.type == 0 && g_outcome.select.result.p1 != 0) {
        (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(g_outcome.select.result.p1)));
    }
    g_outcome.select.updates = Updates();

    // 3. Flight mode: off detaches the IMSI on osmo-msc; on registers again.
    g_outcome.off.request = CFW_SetComm(CFW_DISABLE_COMM, 1, kCommUti, CFW_SIM_0);
    Await(g_outcome.off, EV_CFW_SET_COMM_RSP, 20 * kSeconds);
    (void)task_bench::WaitUntil([] { return Detaches() > g_outcome.detachesBefore; }, 10 * kSeconds, 200);
    g_outcome.detachesAfterOff = Detaches();
    g_outcome.mscAfterOff = MscSubscriber();
    const size_t beforeOn = Updates();
    g_outcome.on.request = CFW_SetComm(CFW_ENABLE_COMM, 1, kCommUti + 1, CFW_SIM_0);
    Await(g_outcome.on, EV_CFW_SET_COMM_RSP, 30 * kSeconds);
    AwaitRegisteredAgain(g_outcome.on, beforeOn);
    g_outcome.mscAfterOn = MscSubscriber();

    // 4. A band change that keeps the cell's band: answered, and registered again.
    const size_t beforeBand = Updates();
    g_outcome.band.request = CFW_NwSetFrequencyBand(kBandsWithTheCell, kBandUti, CFW_SIM_0);
    Await(g_outcome.band, EV_CFW_NW_SET_BAND_RSP, 60 * kSeconds);
    AwaitRegisteredAgain(g_outcome.band, beforeBand);
    (void)CFW_CfgNwGetFrequencyBand(&g_outcome.storedBand, CFW_SIM_0);

    // The switch-off's deregistration, as the application's power key gives it.
    (void)CFW_ShellControl(CFW_CONTROL_CMD_POWER_OFF);
    (void)Take(EV_CFW_NW_DEREGISTER_RSP, 20 * kSeconds, nullptr);
    task_bench::Sleep(500);
    l1_standin::Stop();
}

void InsertCard(sim::Chip& chip) { cfw_cs_live::InsertCard(HX_NET_CARD_1004, chip); }

std::string Seconds(sim::Time t) { return std::to_string(static_cast<double>(t) / sim::Seconds(1)); }

TEST(CfwNwLive, RegistersListsSelectsGoesIntoFlightModeAndBackAndChangesBand)
{
    g_outcome = {};
    g_trail.clear();
    const sim::RunResult r = rr_test::RunWithStandIn(cfw_cs_live::kStack, Scenario, InsertCard);
    ASSERT_TRUE(g_outcome.onAir) << "the cell did not come on the air within 60 s: " << r.message;
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    const std::string events = "\nevents:" + cfw_on_stack::History() + "\ntaken:" + g_trail + "\nAPI:" + cfw_on_stack::ApiHistory();

    // 1. The power-on: class 32, the network milestone registered home from a real update.
    EXPECT_TRUE(g_outcome.startDone) << events;
    ASSERT_TRUE(g_outcome.registered) << events;
    ASSERT_TRUE(g_outcome.networkReported) << events;
    EXPECT_EQ(g_outcome.network.p1, 2u) << "class 64 says registered home";
    EXPECT_GT(g_outcome.updatesAtStart, g_outcome.updatesBefore) << "osmo-msc confirmed the location update";
    // Camping before the card is ready is no refusal by the network.
    EXPECT_EQ(std::count(g_outcome.statusesBeforeRegistered.begin(), g_outcome.statusesBeforeRegistered.end(), 3u), 0)
        << "denied before registered" << events;
    EXPECT_TRUE(g_outcome.qualityReported) << events;
    EXPECT_GT(g_outcome.level, 0) << "a carrier on loopback is strong";
    EXPECT_LE(g_outcome.level, 31);
    EXPECT_EQ(g_outcome.status.nStatus, kRegisteredHome);
    EXPECT_EQ(std::vector<UINT8>(g_outcome.status.nAreaCode, g_outcome.status.nAreaCode + 5),
              (std::vector<UINT8>{0x00, 0xF1, 0x10, 0x00, 0x01}));

    // 2. The list holds 001-01 as the current operator; the manual selection of it is answered
    // with the operator and the manual mode.
    ASSERT_TRUE(g_outcome.list.done) << events;
    EXPECT_EQ(g_outcome.list.result.type, 0) << "0x" << std::hex << g_outcome.list.result.p1;
    EXPECT_EQ(g_outcome.list.result.uti, kListUti);
    const auto home = std::find_if(g_outcome.operators.begin(), g_outcome.operators.end(), [](const CFW_NW_OPERATOR_INFO& op) {
        return std::equal(std::begin(kHome), std::end(kHome), op.nOperatorId);
    });
    ASSERT_NE(home, g_outcome.operators.end()) << g_outcome.operators.size() << " operators";
    EXPECT_EQ(home->nStatus, 2) << "current";
    EXPECT_TRUE(g_outcome.select.done) << g_outcome.select.machines << events;
    EXPECT_EQ(g_outcome.select.result.type, 0) << "0x" << std::hex << g_outcome.select.result.p1;
    EXPECT_EQ(g_outcome.select.result.p2, 1u) << "manual";
    EXPECT_EQ(g_outcome.select.result.uti, kSelectUti);

    // 3. Flight mode: the IMSI detach reached osmo-msc; enabled again, a new location update.
    EXPECT_TRUE(g_outcome.off.done) << g_outcome.off.machines << events;
    EXPECT_EQ(g_outcome.off.result.type, 0) << "0x" << std::hex << g_outcome.off.result.p1;
    EXPECT_GT(g_outcome.detachesAfterOff, g_outcome.detachesBefore) << g_outcome.mscAfterOff;
    // osmo-msc marks the subscriber detached or, once detached, forgets it.
    EXPECT_TRUE(g_outcome.mscAfterOff.find("IMSI detached:                  true") != std::string::npos ||
                g_outcome.mscAfterOff.find("No subscriber found") != std::string::npos)
        << g_outcome.mscAfterOff;
    EXPECT_TRUE(g_outcome.on.done) << g_outcome.on.machines << events;
    EXPECT_EQ(g_outcome.on.result.type, 0);
    EXPECT_EQ(g_outcome.on.result.p1, static_cast<UINT32>(CFW_ENABLE_COMM));
    EXPECT_GT(g_outcome.on.updates, g_outcome.select.updates) << "registered again on osmo-msc";
    EXPECT_NE(g_outcome.mscAfterOn.find("IMSI detached:                  false"), std::string::npos) << g_outcome.mscAfterOn;

    // 4. The band change: 501 with the bands, kept in NV, and registered again on the cell.
    EXPECT_TRUE(g_outcome.band.done) << g_outcome.band.machines << events;
    EXPECT_EQ(g_outcome.band.result.type, 0) << "0x" << std::hex << g_outcome.band.result.p1;
    EXPECT_EQ(g_outcome.band.result.p1, kBandsWithTheCell);
    EXPECT_EQ(g_outcome.storedBand, kBandsWithTheCell);
    EXPECT_GT(g_outcome.band.updates, g_outcome.on.updates) << "registered again on osmo-msc";
    std::printf("list at %s s, selection at %s s, flight mode off at %s s, on at %s s, band at %s s\n",
                Seconds(g_outcome.list.at).c_str(), Seconds(g_outcome.select.at).c_str(), Seconds(g_outcome.off.at).c_str(),
                Seconds(g_outcome.on.at).c_str(), Seconds(g_outcome.band.at).c_str());
}

}  // namespace
