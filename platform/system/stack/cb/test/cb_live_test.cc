// Cell broadcast from the live cell of the network on loopback: the test plays the cell broadcast
// centre towards osmo-bsc over CBSP (libosmocore's coder; osmo-bsc connects to it as its CBC,
// scripts/network/cfg/osmo-bsc.cfg), osmo-bts broadcasts what the BSC schedules on the cell's
// CBCH, and the firmware's "CB" task reads it through RR camped on that cell and the layer-1
// stand-in's Osmocom back end. LAPDm, RR and CB are the real tasks; MM, CC, RLU and the stack
// interface are recording doubles. A two-page message written by the CBC reaches the stack
// interface whole, and once, though the cell repeats it; a KILL ends its broadcast.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "cb_cbsp_peer.h"
#include "cb_msg.h"
#include "cb_task.h"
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
#include "rr_task.h"
#include "sim/chip.h"
#include "standin_rr.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using l1_standin::Channel;
using task_bench::Got;

constexpr u32 kSeconds = 1000;
constexpr u8 kApiMbx = RR_API_MBX;   // the stack interface's, where CB delivers too
constexpr u8 kMmMbx = RR_MM_MBX;
constexpr u8 kCcMbx = 6;
constexpr u8 kRluMbx = RR_RLU_MBX;
constexpr int kCbcPort = 48049;
// CBSP message types (TS 48.049 8.2.1).
constexpr int kCbspWriteReplaceComplete = 0x02, kCbspWriteReplaceFailure = 0x03;
constexpr int kCbspKillComplete = 0x05, kCbspKillFailure = 0x06;

// The message the CBC writes: identifier 1000, PLMN-wide serial number (code 0x123, update 0),
// GSM 7-bit default alphabet, two pages of 93 characters each.
constexpr u16 kMid = 1000;
constexpr u16 kSerial = 1u << 14 | 0x123 << 4;
constexpr u8 kDcs = 0x0F;
constexpr u16 kRepetitionPeriod = 4;   // in 1.883 s: room for both pages
constexpr u16 kBroadcasts = 500;       // more than the test waits for; the KILL ends them
const std::string kPage1 = [] {
    std::string t = "Cell broadcast from the live cell page one";
    t.resize(CB_PAGE_CHARS, 'A');
    return t;
}();
const std::string kPage2 = [] {
    std::string t = "and its second page read whole by CB";
    t.resize(CB_PAGE_CHARS, 'B');
    return t;
}();

// ---- The cell broadcast centre, on a host thread beside the paced chip ----

// The firmware's scenario asks, the CBC thread answers: the chip must never wait on a socket.
enum CbcCommand : int { kNone, kWrite, kKill };
std::atomic<bool> g_bscConnected{false}, g_cbcDone{false};
std::atomic<int> g_command{kNone};
std::atomic<int> g_answer{0};   // the last command's answer: its CBSP message type, -1 none

cbsp_peer_msg CbcMessage()
{
    cbsp_peer_msg m{};
    m.mid = kMid;
    m.serial = kSerial;
    m.dcs = kDcs;
    m.repetition_period = kRepetitionPeriod;
    m.broadcasts = kBroadcasts;
    m.lac = rr_test::kLiveLac;
    m.ci = rr_test::kLiveCi;
    m.pages[0] = kPage1.c_str();
    m.pages[1] = kPage2.c_str();
    m.page_count = 2;
    return m;
}

// Waits for the answer of the given types, skipping what osmo-bsc sends meanwhile (RESTART,
// KEEP-ALIVE); the type received, 0 or -1.
int AwaitAnswer(int fd, int complete, int failure, int ms)
{
    for (int left = ms; left > 0; left -= 1000) {
        const int type = cbsp_peer_receive(fd, 1000);
        if (type < 0 || type == complete || type == failure) { return type; }
    }
    return 0;
}

// Listens on the CBC's port, takes osmo-bsc's connection, writes the message when the scenario
// asks, kills it when it asks; stops on g_cbcDone.
void RunCbc(int listener)
{
    const cbsp_peer_msg message = CbcMessage();
    int fd = -1;
    while (!g_cbcDone && fd < 0) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 200) > 0) { fd = accept(listener, nullptr, nullptr); }
    }
    g_bscConnected = fd >= 0;
    while (!g_cbcDone && fd >= 0) {
        const int command = g_command.load();
        if (command == kWrite) {
            g_answer = cbsp_peer_write_replace(fd, &message) == 0
                           ? AwaitAnswer(fd, kCbspWriteReplaceComplete, kCbspWriteReplaceFailure, 10000)
                           : -1;
        } else if (command == kKill) {
            g_answer = cbsp_peer_kill(fd, &message) == 0 ? AwaitAnswer(fd, kCbspKillComplete, kCbspKillFailure, 10000) : -1;
        }
        if (command != kNone) { g_command = kNone; }
        if (cbsp_peer_receive(fd, 100) < 0) { break; }   // keep-alives, restarts; or the link broke
    }
    if (fd >= 0) { close(fd); }
}

int CbcListener()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kCbcPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// ---- The firmware's side ----

l1_standin::OsmoTrxDownlink* g_liveDownlink;

// The CBCH blocks the stand-in delivered whose page header (first block, sequence 0) carries
// the message's serial number and identifier: one per broadcast of each page.
int BroadcastsSeen()
{
    int n = 0;
    for (const auto& d : l1_standin::Downlink()) {
        const auto& b = d.block;
        if (d.slot.channel == Channel::Cbch && (b[0] & 0x0F) == 0 && (b[1] << 8 | b[2]) == kSerial && (b[3] << 8 | b[4]) == kMid) { ++n; }
    }
    return n;
}

// What layer 1 did with the CBCH, for a failure's message: blocks delivered, the first blocks
// of this message among them, and the skips CB asked for.
std::string CbchStory()
{
    int blocks = 0;
    std::map<std::string, int> firsts;
    for (const auto& d : l1_standin::Downlink()) {
        if (d.slot.channel != Channel::Cbch) { continue; }
        ++blocks;
        char head[32];
        std::snprintf(head, sizeof head, "%02x%02x%02x%02x%02x@%u", d.block[0], d.block[1], d.block[2], d.block[3], d.block[4],
                      d.slot.fn / 408 % 8);
        if ((d.block[0] & 0x0F) == 0 || (d.block[0] & 0x0F) == 0x0F) { ++firsts[head]; }
    }
    std::string heads;
    for (const auto& [h, n] : firsts) { heads += " " + h + "x" + std::to_string(n); }
    std::string skips;
    for (const auto& r : l1_standin::Requests()) {
        if (r.id == L1_CBCH_SKIP_REQ) { skips += " " + std::to_string(r.body[1]); }
    }
    return std::to_string(blocks) + " CBCH blocks, " + std::to_string(BroadcastsSeen()) + " first blocks of the message; skips:" + skips +
           "; first blocks:" + heads;
}

// Hands the CBC thread a command and waits for its answer (CBSP message type; -1 or 0 none).
int Cbc(CbcCommand command)
{
    g_answer = 0;
    g_command = command;
    (void)task_bench::WaitUntil([] { return g_command.load() == kNone; }, 15 * kSeconds);
    return g_answer.load();
}

std::string Text(const Got& ind)
{
    const auto* m = reinterpret_cast<const api_SmsCBReceiveInd_t*>(ind.body.data());
    return std::string(reinterpret_cast<const char*>(m->Data), m->DataLen);
}

void Scenario()
{
    task_bench::Sleep(1);
    sap_StackCfg[0] = sap_StackCfgDefal;
    rr_test::InsertLiveSim();
    ASSERT_TRUE(task_bench::WaitUntil([] { return rr_test::LiveCellOnAir(*g_liveDownlink); }, 60 * kSeconds, 100))
        << "the cell did not come on the air within 60 s";
    ASSERT_TRUE(rr_test::CampOnLiveCell()) << "RR did not camp on the live cell";

    // CB wants the message identifier; it asks RR for the CBCH, RR asks layer 1.
    api_SmsCBActivateReq_t act{};
    act.ItfType = 0;
    act.MIDNb = 1;
    act.MID[0] = kMid;
    const auto* a = reinterpret_cast<const u8*>(&act);
    task_bench::Post(CB_MBX, CB_ACTIVATE_REQ, 0, task_bench::Bytes(a, a + sizeof act));
    ASSERT_TRUE(task_bench::WaitUntil([] {
        for (const auto& r : l1_standin::Requests()) {
            if (r.id == L1_CBCH_REQ) { return true; }
        }
        return false;
    }, 10 * kSeconds)) << "layer 1 was not asked for the CBCH";

    ASSERT_TRUE(task_bench::WaitUntil([] { return g_bscConnected.load(); }, 20 * kSeconds)) << "osmo-bsc did not connect to the CBC";
    ASSERT_EQ(Cbc(kWrite), kCbspWriteReplaceComplete) << "WRITE-REPLACE answered";

    const auto msg = task_bench::WaitFor(task_bench::Message(CB_MSGREC_IND), 60 * kSeconds);
    ASSERT_TRUE(msg.has_value()) << "no CB_MSGREC_IND within 60 s: " << CbchStory();
    const auto* m = reinterpret_cast<const api_SmsCBReceiveInd_t*>(msg->body.data());
    EXPECT_EQ(m->MId, kMid);
    EXPECT_EQ(m->DCS, kDcs);
    EXPECT_EQ(Text(*msg), kPage1 + kPage2) << "both pages joined, one character per octet";

    // The cell repeats the message every repetition period: CB has its identifier and serial
    // number in the history of the PLMN and does not deliver it twice.
    const int seen = BroadcastsSeen();
    ASSERT_TRUE(task_bench::WaitUntil([seen] { return BroadcastsSeen() >= seen + 2; }, 30 * kSeconds))
        << "the cell broadcast it again: " << CbchStory();
    task_bench::Sleep(2 * kSeconds);
    EXPECT_TRUE(task_bench::Of(task_bench::Message(CB_MSGREC_IND)).empty()) << "delivered once, not again";
    EXPECT_EQ(Cbc(kKill), kCbspKillComplete) << "KILL answered";

    task_bench::Post(CB_MBX, CB_DEACTIVATE_REQ, 0, {});
    task_bench::Sleep(kSeconds);
    rr_test::StopOnStandin();
}

TEST(CbLive, AMessageWrittenOverCbspReachesTheStackInterfaceWholeAndOnce)
{
    const int listener = CbcListener();
    ASSERT_GE(listener, 0) << "port " << kCbcPort << " taken";
    std::thread cbc(RunCbc, listener);
    std::string error;
    auto trx = l1_standin::OsmoTrxAir::Open("127.0.0.1:5700", rr_test::kLiveBsic, error);
    if (trx == nullptr) {
        g_cbcDone = true;
        cbc.join();
        close(listener);
        FAIL() << error;
    }
    l1_standin::OsmoTrxDownlink downlink(*trx);
    g_liveDownlink = &downlink;
    l1_standin::Install(downlink, {.arfcn = rr_test::kLiveArfcn});
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, l1_standin::kTaskParse),
        sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
        sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
        sxs_StackTask(SXS_TASK_CB, cb_TaskParse),
        sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<kRluMbx>),
        sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<kMmMbx>),
        sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<kCcMbx>),
        sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<kApiMbx>),
    };
    const sim::RunResult r = rr_test::RunOnLiveCell(*trx, kStack, Scenario);
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    g_liveDownlink = nullptr;
    g_cbcDone = true;
    cbc.join();
    close(listener);
}

}  // namespace
