// The framework's packet-data service end to end on osmo-sgsn and osmo-ggsn of the network on
// loopback (scripts/network/network.sh): "CFW" with the network and packet-data services, the
// real "API", MM with GMM, SM, SNDCP, LLC and "Sim" tasks, and the Gb double in the place of RLC/MAC,
// layer 1, the BTS and the PCU, the chip paced to the wall clock. The application attaches (852)
// and activates a context on APN "internet" (853); a double of the TCP/IP glue sends an ICMP echo
// with CFW_GprsSendData and takes the GGSN's answer as the downlink data event (5022); the GGSN's
// APN shut down from its VTY ends the context from the network side (5019). With
// HX_NETWORK_PDP_DETACH_CHECK the detach timer's run follows: 120 s after the last context the
// framework detaches, and osmo-sgsn no longer holds the subscriber.
//
// The Gb double stands where RR is, so RR's one duty above it is played here: MM's routing-area
// status (RR_RAUPD_STA) becomes the packet registration report to "API", as RR words it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api_msg.h"
#include "api_task.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_gprs.h"
#include "cfw_nw.h"
#include "cfw_on_stack.h"
#include "cfw_shell.h"
#include "cfw_task.h"
#include "cos.h"
#include "csw_clock.h"
#include "gb_double.h"
#include "glue_double.h"
#include "gprs_app_steps.h"
#include "gprs_live_steps.h"
#include "live_subscriber.h"
#include "llc.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_task.h"
#include "mmc_bench.h"
#include "pdp_live.h"
#include "rr_api_reports.h"
#include "rr_evt.h"
#include "rr_nas.h"
#include "sgsn_live.h"
#include "sgsn_live_stack.h"
#include "sim_task.h"
#include "sm.h"
#include "sm_itf.h"
#include "snd.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using mmc_bench::Bytes;

constexpr u32 kSim = 0;
constexpr u32 kSeconds = 1000;
constexpr UINT8 kCid = 1;
constexpr UINT16 kAttachUti = 0x31;
constexpr UINT16 kActUti = 0x32;
constexpr UINT16 kDeactUti = 0x33;
constexpr int kSgsnVty = 4245;
constexpr int kGgsnVty = 4260;
constexpr const char* kGgsnNamespace = "hx-net-ggsn";
const Bytes kLai(sgsn_live::kLai, sgsn_live::kLai + 5);

constexpr auto kTasks = task_bench::WithTasksAbove(sgsn_live::kStack, std::array{
    sxs_StackTask(SXS_TASK_API, cfw_on_stack::kApiTask),
    sxs_StackTask(SXS_TASK_CFW, cfw_TaskParse)});

// ---- The application's side and the glue double ----

std::vector<COS_EVENT>& App()
{
    static std::vector<COS_EVENT> v;
    return v;
}

const COS_EVENT* AppEvent(UINT32 id)
{
    for (const COS_EVENT& ev : App()) {
        if (ev.nEventId == id) { return &ev; }
    }
    return nullptr;
}

std::string AppHistory()
{
    std::string out;
    for (const COS_EVENT& ev : App()) { out += " " + std::to_string(ev.nEventId); }
    return out.empty() ? " nothing" : out;
}

void DefaultTask(void*)
{
    COS_EVENT ev{};
    for (;;) {
        if (COS_WaitEvent(g_hCosMmiTask, &ev, COS_WAIT_FOREVER)) { App().push_back(ev); }
    }
}

void StartFramework()
{
    App().clear();
    glue_double::Clear();
    COS_SetHeapSizeSource([](CSW_CONFIG_T* sizes) { *sizes = CSW_CONFIG_T{358400, 1228800}; });
    ASSERT_TRUE(csw_MemIint());
    g_hCosMmiTask = COS_CreateTask(DefaultTask, nullptr, nullptr, 512, 210, 0, 0, "API Main Task");
}

// ---- RR's report above the Gb double ----

// MM's updating statuses to RR, reported to "API" as RR reports them on a camped cell. Location
// area updated: normal service (the other statuses change RR's search, which the double does
// not play). Routing area updated: attached (1), not updated 4, anything else not attached with
// the status as the cause.
void RelayUpdatingStatus()
{
    for (const task_bench::Got& g : task_bench::Take(task_bench::Message(RR_LOCUP_STA, kSim))) {
        if (g.At(1) != 0) { continue; }
        api_NwCsRegStatusInd_t ind{};
        ind.Status = 1;
        std::memcpy(ind.LAI, kLai.data(), 5);
        ind.CellId[0] = 0x1B;
        ind.CellId[1] = 0x5A;
        const u8* q = reinterpret_cast<const u8*>(&ind);
        task_bench::Post(API_MBX, RR_NW_CS_REG_IND, kSim, Bytes(q, q + sizeof ind));
    }
    for (const task_bench::Got& g : task_bench::Take(task_bench::Message(RR_RAUPD_STA, kSim))) {
        rr_LocUpSta_t sta{};
        std::memcpy(&sta, g.body.data(), std::min(sizeof sta, g.body.size()));
        api_NwPsRegStatusInd_t ind{};
        ind.Status = sta.Status == 10 ? 1 : sta.Status == 11 ? 4 : 0;
        ind.Cause = ind.Status == 0 ? sta.Status : 255;
        std::memcpy(ind.RAI, kLai.data(), 5);
        ind.CellId[0] = 0x1B;
        ind.CellId[1] = 0x5A;
        ind.NwType = 1;
        const u8* q = reinterpret_cast<const u8*>(&ind);
        task_bench::Post(API_MBX, RR_NW_PS_REG_IND, kSim, Bytes(q, q + sizeof ind));
    }
}

bool Serve(const std::function<bool()>& done, u32 limitMs)
{
    return gb_double::PumpUntil([&] {
        RelayUpdatingStatus();
        return done();
    }, limitMs);
}

// ---- The elements' VTYs, on a host thread beside the paced chip ----

// The answers of a VTY session (hxnet.py), the GGSN's inside its network namespace.
std::string Vty(int port, const std::vector<std::string>& commands, bool inGgsnNamespace = false)
{
    std::string cmd = inGgsnNamespace ? std::string("ip netns exec ") + kGgsnNamespace + " " : std::string();
    cmd += "python3 " HX_NETWORK_SCRIPTS "/hxnet.py vty " + std::to_string(port) + " --enable";
    for (const std::string& c : commands) { cmd += " '" + c + "'"; }
    cmd += " 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p) != nullptr) { out += buf; }
        pclose(p);
    }
    return out;
}

// A VTY session run while the chip is served; its answers.
std::string VtyWhileServing(int port, const std::vector<std::string>& commands, bool inGgsnNamespace = false)
{
    std::atomic<bool> done{false};
    std::string answer;
    std::thread t([&] {
        answer = Vty(port, commands, inGgsnNamespace);
        done = true;
    });
    const bool finished = Serve([&] { return done.load(); }, 30 * kSeconds);
    t.join();
    EXPECT_TRUE(finished) << "VTY on port " << port;
    return answer;
}

std::string SgsnMmContext()
{
    return VtyWhileServing(kSgsnVty, {std::string("show mm-context imsi ") + live_subscriber::kImsi});
}

// ---- The scenario's steps ----

// The double's link to the SGSN (a PCU of its own beside the other live tests'), the card, the
// framework powered on with its services, the stack started with GPRS on demand and the cell
// (network mode II) indicated to MM.
void StartOnTheSgsn()
{
    sgsn_live::LinkUp(1803, 6970);
    if (testing::Test::HasFatalFailure()) { return; }
    sgsn_live::OpenSimForTheFramework();
    sgsn_live::NoPTmsi();
    // The power-on starts the services, the network service with its static procedures.
    ASSERT_EQ(CFW_ShellControl(0), ERR_SUCCESS);
    gb_double::Pump(400);
    sgsn_live::GprsOnDemand();
    mmc_bench::StartStack();
    gb_double::Pump(200);
    sgsn_live::GprsCell(0);
    gb_double::Pump(100);
}

// The application's attach: the request through "API" to GMM, the SGSN's accept, 852 with the
// attached state (type 1) and no error.
void Attach()
{
    ASSERT_EQ(CFW_GprsAtt(1, kAttachUti, CFW_SIM_0), ERR_SUCCESS);
    ASSERT_TRUE(Serve([] { return AppEvent(EV_CFW_GPRS_ATT_RSP) != nullptr; }, 40 * kSeconds))
        << "no 852; GMM state " << int(mmp_Fsm[kSim].CurState & FSM_STATE_MASK) << ", " << gb_double::UplinkCount()
        << " frames up, events" << AppHistory() << ", to API" << cfw_on_stack::ApiHistory();
    const COS_EVENT& ev = *AppEvent(EV_CFW_GPRS_ATT_RSP);
    EXPECT_EQ(ev.nParam1, 0u);
    EXPECT_EQ((ev.nParam3 >> 8) & 0xFF, 1u) << "attached";
    EXPECT_EQ(mmp_Fsm[kSim].CurState & FSM_STATE_MASK, MMP_REG);
    UINT8 state = 0;
    EXPECT_EQ(CFW_GetGprsAttState(&state, CFW_SIM_0), ERR_SUCCESS);
    EXPECT_EQ(state, 1);
    gb_double::Pump(1000);   // the ATTACH COMPLETE reaches the SGSN
}

struct Activation {
    UINT8 address[4] = {};
    pdp_live::Bytes pco;   // the PCO the GGSN answered with, as SM handed it to "API"
};

// Context 1 on APN "internet" (reliability class 3: LLC unacknowledged): 853 with the activated
// state, an address of the GGSN's pool and its DNS server.
void Activate(Activation& act)
{
    ASSERT_EQ(gprs_app::DefineInternetContext(kCid, CFW_SIM_0), ERR_SUCCESS);
    ASSERT_EQ(CFW_GprsAct(1, kCid, kActUti, CFW_SIM_0), ERR_SUCCESS);
    ASSERT_TRUE(Serve([] { return AppEvent(EV_CFW_GPRS_ACT_RSP) != nullptr; }, 30 * kSeconds))
        << "no 853; events" << AppHistory();
    const COS_EVENT& ev = *AppEvent(EV_CFW_GPRS_ACT_RSP);
    EXPECT_EQ(ev.nParam1, kCid);
    ASSERT_EQ((ev.nParam3 >> 8) & 0xFF, 1u) << "activated, cause " << ev.nParam2;
    gprs_live::ExpectGgsnAddressAndDns(kCid, act.address);
    for (const task_bench::Got& g : task_bench::Of(task_bench::Message(SM_PDP_CTXACTIVATE_CNF, kSim))) {
        api_PdpCtxActivateCnf_t cnf{};
        std::memcpy(&cnf, g.body.data(), std::min(sizeof cnf, g.body.size()));
        const UINT8 n = std::min<UINT8>(cnf.ProtocolCfgOptionLen, sizeof cnf.ProtocolCfgOption);
        act.pco.assign(cnf.ProtocolCfgOption, cnf.ProtocolCfgOption + n);
    }
    std::printf("the GGSN's PCO to the framework:");
    for (UINT8 o : act.pco) { std::printf(" %02x", o); }
    std::printf("\n");
}

// An echo request of 56 octets from the glue double, answered by the GGSN's tun and handed back
// as 5022 whole.
void Ping(const Activation& act) { gprs_live::PingThroughTheGlue(kCid, act.address, Serve); }

// The GGSN's APN shut down from its VTY: it deletes the context, the SGSN asks the module to
// deactivate it, and the application gets 5019 for the CID. The APN is brought back at once for
// the tests after this one.
void DeactivatedByTheNetwork()
{
    const std::vector<std::string> apn = {"configure terminal", "ggsn ggsn0", "apn internet"};
    std::vector<std::string> down = apn;
    down.push_back("shutdown");
    const std::string answer = VtyWhileServing(kGgsnVty, down, true);
    EXPECT_EQ(answer.find('%'), std::string::npos) << "the GGSN's VTY:\n" << answer;
    const bool got = Serve([] { return AppEvent(EV_CFW_GPRS_CXT_DEACTIVE_IND) != nullptr; }, 20 * kSeconds);
    std::vector<std::string> up = apn;
    up.push_back("no shutdown");
    const std::string restored = VtyWhileServing(kGgsnVty, up, true);
    EXPECT_EQ(restored.find('%'), std::string::npos) << "the APN back up:\n" << restored;
    ASSERT_TRUE(got) << "no 5019; events" << AppHistory();
    EXPECT_EQ(AppEvent(EV_CFW_GPRS_CXT_DEACTIVE_IND)->nParam1, kCid);
    UINT8 state = 1;
    EXPECT_EQ(CFW_GetGprsActState(kCid, &state, CFW_SIM_0), ERR_SUCCESS);
    EXPECT_EQ(state, 0) << "the context is inactive";
}

// Started, attached and context 1 active (a fatal failure otherwise).
void ToAnActiveContext(Activation& act)
{
    StartOnTheSgsn();
    if (testing::Test::HasFatalFailure()) { return; }
    Attach();
    if (testing::Test::HasFatalFailure()) { return; }
    Activate(act);
}

void RunOnTheSgsn(void (*scenario)())
{
    g_hCosMmiTask = 0;
    COS_SetSysTask(0);
    static void (*s_scenario)();
    s_scenario = scenario;
    sgsn_live::Run(kTasks, [] {
        StartFramework();
        if (testing::Test::HasFatalFailure()) { return; }
        s_scenario();
    });
}

TEST(CfwGprsOnOsmoSgsn, AttachContextEchoAndTheNetworksDeactivation)
{
    RunOnTheSgsn([] {
        static Activation s_act;
        s_act = {};
        ToAnActiveContext(s_act);
        if (testing::Test::HasFatalFailure()) { return; }
        Ping(s_act);
        DeactivatedByTheNetwork();
    });
}

// 120 s after the application let its last context go, the framework detaches: osmo-sgsn held
// the subscriber before and holds it no longer (2+ minutes of wall time).
TEST(CfwGprsOnOsmoSgsn, DetachTwoMinutesAfterTheLastContext)
{
    RunOnTheSgsn([] {
        static Activation s_act;
        s_act = {};
        ToAnActiveContext(s_act);
        if (testing::Test::HasFatalFailure()) { return; }
        ASSERT_EQ(CFW_GprsAct(0, kCid, kDeactUti, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_TRUE(Serve([] {
            int answers = 0;
            for (const COS_EVENT& ev : App()) { answers += ev.nEventId == EV_CFW_GPRS_ACT_RSP ? 1 : 0; }
            return answers == 2;
        }, 15 * kSeconds)) << "no deactivation; events" << AppHistory();
        const std::string before = SgsnMmContext();
        EXPECT_NE(before.find(std::string("MM Context for IMSI ") + live_subscriber::kImsi), std::string::npos)
            << "the SGSN holds the subscriber:\n" << before;
        // Not before 120 s: at 110 s GMM is still attached.
        (void)Serve([] { return false; }, 110 * kSeconds);
        EXPECT_EQ(mmp_Fsm[kSim].CurState & FSM_STATE_MASK, MMP_REG) << "detached before the timer ran out";
        EXPECT_TRUE(Serve([] { return (mmp_Fsm[kSim].CurState & FSM_STATE_MASK) != MMP_REG; }, 20 * kSeconds))
            << "GMM still attached 130 s after the last context";
        gb_double::Pump(2000);   // the DETACH ACCEPT comes back
        const std::string after = SgsnMmContext();
        EXPECT_NE(after.find(std::string("No MM context for IMSI ") + live_subscriber::kImsi), std::string::npos)
            << "the SGSN still holds the subscriber:\n" << after;
    });
}

}  // namespace

// libosmogb's BSSGP hands its users what it received; the double reads its PDUs itself.
struct osmo_prim_hdr;
extern "C" int bssgp_prim_cb(osmo_prim_hdr*, void*) { return 0; }

// The framework's clock requests reach the power manager, which these runs leave out.
extern "C" void csw_SetResourceActivity(CSW_LP_RESOURCE_T, CSW_SYS_FREQ_T) {}
