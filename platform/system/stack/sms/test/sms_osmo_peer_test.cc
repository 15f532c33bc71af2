// The SMS task against libosmocore's connection and relay layers in the network's role
// (gsm411_smc, gsm411_smr), live in the same process. A double at MM's mailbox plays MM's
// circuit-switched connections and GMM's relay: it confirms connections at once, carries CP
// messages both ways between the task and the network's instances, and can lose some on the
// way. libosmocore's timers run on the simulated clock.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

extern "C" {
#include <osmocom/core/msgb.h>
#include <osmocom/core/timer.h>
#include <osmocom/gsm/gsm0411_smc.h>
#include <osmocom/gsm/gsm0411_smr.h>
#include <osmocom/gsm/gsm0411_utils.h>
}

#include "hal_timers.h"
#include "il_window.h"
#include "itf_mm.h"
#include "sms_test_support.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "task_bench.h"

using namespace sms_test;
using Lines = std::vector<std::string>;

namespace {

// One transaction of the network: keyed by who opened it and its TI.
struct NetTrans {
    bool used;
    bool mobileOpened;   // TI flag 0 in the mobile's messages
    u8 ti;
    u8 path;
    gsm411_smc_inst smc;
    gsm411_smr_inst smr;
};

std::array<NetTrans, 16> g_trans;
Lines g_net;              // what the network's relay layer and MM saw
int g_loseUplink;         // CP messages of the mobile lost before the network
int g_loseDownlink;       // CP messages of the network lost before the mobile
bool g_answerRpData;      // the network answers an RP-DATA or RP-SMMA with RP-ACK at once
bool g_connectionUp;
const msgb* g_passedUp;   // the message MnRecv hands the relay layer, its sender's to free

NetTrans* TransOf(const void* inst)
{
    for (NetTrans& t : g_trans) {
        if (t.used && (static_cast<const void*>(&t.smc) == inst || static_cast<const void*>(&t.smr) == inst)) { return &t; }
    }
    return nullptr;
}

// libosmocore's timers on the simulated clock.
void Pump()
{
    const u32 ticks = hal_TimGetUpTime();
    osmo_gettimeofday_override = true;
    osmo_gettimeofday_override_time.tv_sec = ticks / 16384;
    osmo_gettimeofday_override_time.tv_usec = static_cast<suseconds_t>((ticks % 16384) * 1000000ull / 16384);
    osmo_timers_prepare();
    osmo_timers_update();
}

void SleepPumping(u32 ms)
{
    for (u32 done = 0; done < ms; done += 100) {
        task_bench::Sleep(100);
        Pump();
    }
}

void PostToSms(u32 id, const Bytes& body)
{
    void* msg = task_bench::NewMessage(id, 0, body);
    sxr_Send(msg, SMS_MBX, 0);
}

// ---- The network's side of libosmocore ----

int MmSend(gsm411_smc_inst* inst, int type, msgb* msg, int cpType)
{
    NetTrans* t = TransOf(inst);
    switch (type) {
    case GSM411_MMSMS_EST_REQ:   // the network's connection to the mobile exists at once
        gsm411_smc_recv(inst, GSM411_MMSMS_EST_CNF, msg, 0);
        msgb_free(msg);
        return 0;
    case GSM411_MMSMS_DATA_REQ: {
        const u8 flag = t->mobileOpened ? 0x8 : 0x0;   // the TI flag, bit 4 of the TI nibble
        gsm411_push_cp_header(msg, 0x09, static_cast<u8>(flag | t->ti), static_cast<u8>(cpType));
        const Bytes cp(msg->data, msg->data + msg->len);
        msgb_free(msg);
        if (g_loseDownlink > 0) {
            --g_loseDownlink;
            g_net.push_back("lost " + Hex(cp));
            return 0;
        }
        PostToSms(t->path == 0 ? MM_DATA_IND : MMP_DATA_IND, il_BodyBytes({}, cp, 3));
        return 0;
    }
    case GSM411_MMSMS_REL_REQ:
        msgb_free(msg);
        g_net.push_back("network released");
        return 0;
    default: msgb_free(msg); return 0;
    }
}

int MnRecv(gsm411_smc_inst* inst, int type, msgb* msg)
{
    NetTrans* t = TransOf(inst);
    if (type == GSM411_MNSMS_ERROR_IND) { g_net.push_back("CP error"); }
    g_passedUp = msg;
    const int rc = gsm411_smr_recv(&t->smr, type, msg);
    g_passedUp = nullptr;
    return rc;
}

int MnSend(gsm411_smr_inst* inst, int type, msgb* msg) { return gsm411_smc_send(&TransOf(inst)->smc, type, msg); }

// The RP message a received CP-DATA carries: octets after the CP-User-Data length.
Bytes RpOf(msgb* msg)
{
    const u8* l3 = static_cast<const u8*>(msgb_l3(msg));
    const u8 len = l3[2];
    return Bytes(l3 + 3, l3 + 3 + len);
}

int RlRecv(gsm411_smr_inst* inst, int type, msgb* msg)
{
    switch (type) {
    case GSM411_SM_RL_DATA_IND:
    case GSM411_SM_RL_MEM_AVAIL_IND: {
        const Bytes rp = RpOf(msg);
        g_net.push_back(((rp.at(0) & 7) == 6 ? "RP-SMMA " : "RP-DATA ") + Hex(rp));
        if (g_answerRpData) {
            msgb* ack = gsm411_msgb_alloc();
            gsm411_push_rp_header(ack, GSM411_MT_RP_ACK_MT, rp.at(1));
            gsm411_smr_send(inst, GSM411_SM_RL_REPORT_REQ, ack);
        }
        return 0;
    }
    case GSM411_SM_RL_REPORT_IND:
        g_net.push_back(msg != nullptr && msgb_l3(msg) != nullptr ? "report " + Hex(RpOf(msg)) : "report failure");
        // The report the relay layer makes itself when its timer expires is handed over for good.
        if (msg != nullptr && msg != g_passedUp) { msgb_free(msg); }
        return 0;
    default: g_net.push_back("RL " + std::to_string(type)); return 0;
    }
}

NetTrans& Open(bool mobileOpened, u8 ti, u8 path)
{
    NetTrans& t = g_trans[(mobileOpened ? 8 : 0) + ti];
    if (t.used) {
        gsm411_smc_clear(&t.smc);
        gsm411_smr_clear(&t.smr);
    }
    t = NetTrans{};
    t.used = true;
    t.mobileOpened = mobileOpened;
    t.ti = ti;
    t.path = path;
    const u64 id = (mobileOpened ? 8u : 0u) + ti;
    gsm411_smc_init(&t.smc, id, 1, MnRecv, MmSend);
    gsm411_smr_init(&t.smr, id, 1, RlRecv, MnSend);
    return t;
}

void CloseAll()
{
    for (NetTrans& t : g_trans) {
        if (!t.used) { continue; }
        gsm411_smc_clear(&t.smc);
        gsm411_smr_clear(&t.smr);
        t.used = false;
    }
}

// A CP message of the mobile reaching the network.
void Uplink(const Bytes& cp, u8 path)
{
    if (cp.size() < 2) { return; }
    if (g_loseUplink > 0) {
        --g_loseUplink;
        g_net.push_back("lost " + Hex(cp));
        return;
    }
    const bool mobileOpened = (cp[0] & 0x80) == 0;
    const u8 ti = (cp[0] >> 4) & 7;
    NetTrans* t = &g_trans[(mobileOpened ? 8 : 0) + ti];
    bool fresh = false;
    if (!t->used || (mobileOpened && cp[1] == GSM411_MT_CP_DATA && t->smc.cp_state == GSM411_CPS_IDLE)) {
        if (!mobileOpened) { return; }
        t = &Open(true, ti, path);
        fresh = true;
    }
    msgb* msg = gsm411_msgb_alloc();
    std::memcpy(msgb_put(msg, static_cast<u16>(cp.size())), cp.data(), cp.size());
    msg->l3h = msg->data;
    gsm411_smc_recv(&t->smc, fresh ? GSM411_MMSMS_EST_IND : GSM411_MMSMS_DATA_IND, msg, cp[1]);
    msgb_free(msg);
}

// ---- MM's and GMM's double ----

void MmParse(void* msg)
{
    Pump();
    const MsgHead_t head = *static_cast<MsgHead_t*>(msg);
    Bytes body(static_cast<u8*>(msg) + sizeof(MsgHead_t), static_cast<u8*>(msg) + sxr_GetMemSize(msg));
    _sxr_HFree(&msg);
    switch (head.Id) {
    case MM_ESTAB_REQ:
        // A second connection while one is up: the service is accepted at once.
        if (g_connectionUp) { PostToSms(MM_SERVREQ_ACK, {body.at(0)}); }
        PostToSms(MM_ESTAB_CNF, {body.at(0)});
        g_connectionUp = true;
        break;
    case MM_RELEASE_REQ:
        g_net.push_back("RELEASE_REQ " + Hex({body.at(0)}));
        g_connectionUp = false;
        break;
    case MM_DATA_REQ: Uplink(il_WindowOf(body).data, 0); break;
    case MMP_DATA_REQ: Uplink(il_WindowOf(body).data, 1); break;
    default: break;
    }
}

constexpr sxs_TaskParse_t kMm{nullptr, MmParse, [](u32*) {}, MM_MBX};

void RunWithNetwork(const std::function<void()>& scenario, bool testSim = false)
{
    g_net.clear();
    g_loseUplink = g_loseDownlink = 0;
    g_answerRpData = true;
    g_connectionUp = false;
    RunSmsWithMm(
        kMm,
        [&scenario] {
            scenario();
            SleepPumping(2000);
            CloseAll();
        },
        testSim, 3600);
}

// The network delivers an SMS-DELIVER in its transaction `ti` on `path`.
void Deliver(u8 ti, u8 path, u8 ref)
{
    static const Bytes kRp = FromHex("0791338609400" "0f00017040b913306000000f000007101911172758004d4f29c0e");
    NetTrans& t = Open(false, ti, path);
    msgb* msg = gsm411_msgb_alloc();
    // Originator address, destination address length 0, then RP-User-Data (from the corpus).
    std::memcpy(msgb_put(msg, static_cast<u16>(kRp.size())), kRp.data(), kRp.size());
    gsm411_push_rp_header(msg, GSM411_MT_RP_DATA_MT, ref);
    gsm411_smr_send(&t.smr, GSM411_SM_RL_DATA_REQ, msg);
    SleepPumping(200);
}

Lines Net() { return std::exchange(g_net, {}); }

const std::string kRpSubmit = "00010007913386094000f010" + Hex(kSubmit);

}  // namespace

TEST(SmsOsmoPeer, MobileOriginatedTransfersOnBothPaths)
{
    RunWithNetwork([] {
        Send(kSubmit);
        SleepPumping(500);
        EXPECT_EQ(Net(), (Lines{"RP-DATA " + kRpSubmit, "network released", "RELEASE_REQ 09"}));
        EXPECT_EQ(Log(), (Lines{"ACK_IND "}));
        Send(kSubmit, 1);
        SleepPumping(500);
        EXPECT_EQ(Net(), (Lines{"RP-DATA 00020007913386094000f010" + Hex(kSubmit), "network released"}));
        EXPECT_EQ(Log(), (Lines{"ACK_IND "}));
        // A memory-available notification.
        SendMma(0);
        SleepPumping(500);
        EXPECT_EQ(Net(), (Lines{"RP-SMMA 0603", "network released", "RELEASE_REQ 19"}));
        EXPECT_EQ(Log(), (Lines{"ACK_IND "}));
    });
}

TEST(SmsOsmoPeer, MobileTerminatedTransfersAreReportedToTheNetwork)
{
    RunWithNetwork([] {
        for (u8 path = 0; path < 2; ++path) {
            Deliver(0, path, 0x42);
            EXPECT_EQ(Log(), (Lines{"RECEIVE_IND 913386094000f0 040b913306000000f000007101911172758004d4f29c0e"}));
            Ack(path);
            SleepPumping(500);
            const Lines net = Net();
            ASSERT_FALSE(net.empty());
            EXPECT_EQ(net[0], "report 0242");
        }
        // A report of RP-ERROR 22.
        Deliver(1, 0, 0x43);
        Log();
        Error(0, 1, 22);
        SleepPumping(500);
        EXPECT_EQ(Net().at(0), "report 04430116");
    });
}

TEST(SmsOsmoPeer, LostCpMessagesAreRecoveredByTheTimersOfBothSides)
{
    RunWithNetwork([] {
        // The mobile's CP-DATA is lost: TC1M sends it again 18 s later.
        g_loseUplink = 1;
        Send(kSubmit);
        SleepPumping(17'000);
        EXPECT_EQ(Net(), (Lines{"lost 09011c" + kRpSubmit}));
        SleepPumping(2'000);
        EXPECT_EQ(Net(), (Lines{"RP-DATA " + kRpSubmit, "network released", "RELEASE_REQ 09"}));
        EXPECT_EQ(Log(), (Lines{"ACK_IND "}));
        // The network's CP-DATA with the RP-ACK is lost: the network's own timer sends it again,
        // while the relay layer waits.
        g_loseDownlink = 2;   // the CP-ACK and the RP-ACK
        Send(kSubmit);
        SleepPumping(60'000);
        const Lines net = Net();
        ASSERT_GE(net.size(), 3u);
        EXPECT_EQ(net[0].substr(0, 5), "lost ");
        EXPECT_EQ(net.back(), "RELEASE_REQ 19");
        EXPECT_EQ(Log(), (Lines{"ACK_IND "}));
    });
}

TEST(SmsOsmoPeer, RelayTimersEndTransfersTheNetworkLeavesOrTheFrameworkDoesNotReport)
{
    RunWithNetwork(
        [] {
            // TR1M: the network never answers the RP-DATA, and its own abort is lost.
            g_answerRpData = false;
            Send(kSubmit);
            SleepPumping(500);
            g_loseDownlink = 10;
            SleepPumping(79'000);
            EXPECT_EQ(Log(), Lines{});
            SleepPumping(2'000);
            EXPECT_EQ(Log(), (Lines{"ERROR_IND 0 1 1"}));
            Net();
            g_loseDownlink = 0;
            // TR2M: the framework never reports the delivered message; the network hears CP-ERROR.
            Deliver(2, 0, 7);
            Log();
            SleepPumping(21'000);
            EXPECT_EQ(Log(), (Lines{"ERROR_IND 0 1 1"}));
            const Lines net = Net();
            EXPECT_NE(std::find(net.begin(), net.end(), "CP error"), net.end());
        },
        true);
}

TEST(SmsOsmoPeer, ConcatenatedMessagesGoOnConsecutiveTransactions)
{
    RunWithNetwork([] {
        Send(kSubmit, 0, 1);
        SleepPumping(500);
        EXPECT_EQ(Log(), (Lines{"ACK_IND "}));
        Send(kSubmit, 0, 0);
        SleepPumping(500);
        EXPECT_EQ(Log(), (Lines{"ACK_IND "}));
        EXPECT_EQ(Net(), (Lines{"RP-DATA " + kRpSubmit, "network released", "RELEASE_REQ 09",
                                "RP-DATA 00020007913386094000f010" + Hex(kSubmit), "network released",
                                "RELEASE_REQ 19"}));
    });
}
