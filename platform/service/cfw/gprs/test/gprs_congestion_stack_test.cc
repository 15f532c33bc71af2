// The uplink flow control end to end in one process: the real LLC task, suspended as GMM
// suspends it, holds the user data queued behind it and reports its congestion to the real stack
// interface task, which tells the framework; the packet-data service then holds the glue's packets
// and lowers UART 1's RTS, as the UART model's line shows, and LLC's resumption releases them to
// SNDCP's queue in the order they came. RLU, RR, MM, SM and SNDCP are the LLC harness's doubles;
// the test answers the activation as SM and announces SNDCP's queue as SNDCP does.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api_msg.h"
#include "api_task.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_gprs.h"
#include "cfw_nw.h"
#include "cfw_on_stack.h"
#include "cfw_task.h"
#include "glue_double.h"
#include "gprs_app_steps.h"
#include "hal_uart.h"
#include "itf_snd.h"
#include "llc.h"
#include "llc_harness.h"
#include "rr_api_reports.h"
#include "rr_evt.h"
#include "sim/models/uart_model.h"
#include "sm_itf.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u32 kSeconds = 1000;
constexpr UINT8 kCid = 1;
constexpr u8 kSmIndex = 0x08;
constexpr u8 kNsapi = 5;
constexpr size_t kHeldByLlc = 102;   // past LLC's threshold of 100 frames held

constexpr sxs_TaskCfg_t kTasks[] = {
    sxs_StackTask(SXS_TASK_RR, llc_test::kRrRecorder),
    sxs_StackTask(SXS_TASK_RLU, llc_test::kRluDouble),
    sxs_StackTask(SXS_TASK_LLC, llc_TaskParse),
    sxs_StackTask(SXS_TASK_MM, llc_test::kMmRecorder),
    sxs_StackTask(SXS_TASK_SM, llc_test::kSmRecorder),
    sxs_StackTask(SXS_TASK_SNDCP, llc_test::kSndcpRecorder),
    sxs_StackTask(SXS_TASK_API, cfw_on_stack::kApiTask),
    sxs_StackTask(SXS_TASK_CFW, cfw_TaskParse),
};

template <typename T>
Bytes BytesOf(const T& body)
{
    const auto* p = reinterpret_cast<const u8*>(&body);
    return Bytes(p, p + sizeof body);
}

// The IP packets on SNDCP's input queue, taken off it.
std::vector<Bytes> TakeQueued(u8 queue)
{
    std::vector<Bytes> out;
    while (void* block = sxr_QueueRmvFirst(queue)) {
        const auto* il = il_Body(block);
        out.emplace_back(il->Data + il->DataOffset, il->Data + il->DataLen);
        _sxr_HFree(&block);
    }
    return out;
}

// A packet of `length` octets in the glue's buffer (length, padding, the packet).
Bytes GluePacket(UINT16 length, u8 seed)
{
    Bytes b(3u + length);
    std::memcpy(b.data(), &length, sizeof length);
    for (UINT16 i = 0; i < length; ++i) { b[3u + i] = static_cast<u8>(seed + i); }
    return b;
}

void Send(Bytes& packet) { EXPECT_EQ(CFW_GprsSendData(kCid, reinterpret_cast<CFW_GPRS_DATA*>(packet.data()), CFW_SIM_0), ERR_SUCCESS); }

// The network and packet-data services started, the packet registration reported as RR reports
// it, SNDCP's queue announced, and context 1 activated with SM's answers.
u8 ActiveContext()
{
    cfw_on_stack::StartFramework();
    EXPECT_EQ(CFW_NwInit(), ERR_SUCCESS);
    EXPECT_EQ(CFW_GprsInit(), ERR_SUCCESS);
    llc_test::Start();
    const api_NwPsRegStatusInd_t attached{1, 255, {0x00, 0xF1, 0x10, 0, 1, 0}, {0x1B, 0x5A}, 0, 1};
    task_bench::Post(API_MBX, RR_NW_PS_REG_IND, 0, BytesOf(attached));
    const u8 queue = _sxr_NewQueue("sndcp data req", nullptr);
    task_bench::Post(API_MBX, SND_QUEUECREATE_IND, 0, {queue});
    task_bench::Sleep(50);
    EXPECT_EQ(gprs_app::DefineInternetContext(kCid, CFW_SIM_0), ERR_SUCCESS);
    EXPECT_EQ(CFW_GprsAct(1, kCid, 0x21, CFW_SIM_0), ERR_SUCCESS);
    EXPECT_TRUE(task_bench::WaitFor(task_bench::Message(SM_PDP_CTXACTIVATE_REQ), 5 * kSeconds).has_value());
    task_bench::Post(API_MBX, SM_PDP_CTXSMINDEX_IND, 0, BytesOf(api_PdpCtxSmIndexInd_t{kSmIndex, kNsapi}));
    api_PdpCtxActivateCnf_t cnf{};
    cnf.SmIndex = kSmIndex;
    cnf.PDPAddLen = 6;
    const u8 address[] = {0x01, 0x21, 10, 45, 0, 2};
    std::memcpy(cnf.PDPAddress, address, sizeof address);
    cnf.QoSLen = 3;
    cnf.QoS[0] = 0x23;
    cnf.QoS[1] = 0x72;
    cnf.QoS[2] = 0x1F;
    task_bench::Post(API_MBX, SM_PDP_CTXACTIVATE_CNF, 0, BytesOf(cnf));
    cfw_on_stack::Event act{};
    EXPECT_TRUE(cfw_on_stack::AwaitEvent(EV_CFW_GPRS_ACT_RSP, 5 * kSeconds, &act)) << cfw_on_stack::History();
    EXPECT_EQ(act.type, 1) << "activated";
    return queue;
}

struct Seen {
    std::vector<bool> rts;   // UART 1's RTS line: open, congested, released
    std::vector<Bytes> before, during, after;
    size_t congestionsToApi = 0;
    int releases = 0;
};
Seen g_seen;
sim::Chip* g_chip;

void Rts() { g_seen.rts.push_back(g_chip->Model<sim::UartModels>().Port(1).Rts()); }

void Scenario()
{
    glue_double::Clear();
    const u8 queue = ActiveContext();
    if (testing::Test::HasFailure()) { return; }
    gprs_app::OpenUart1WithRts();
    Rts();
    std::vector<Bytes> packets;
    for (u8 i = 0; i < 5; ++i) { packets.push_back(GluePacket(static_cast<UINT16>(40 + i), static_cast<u8>(0x10 * i))); }
    Send(packets[0]);
    task_bench::Sleep(20);
    g_seen.before = TakeQueued(queue);

    // GMM suspends LLC (a routing-area update, a call); user data queues behind it until LLC
    // reports the uplink congested.
    llc_test::Post(LLC_SUSPEND_REQ, {0});
    for (size_t i = 0; i < kHeldByLlc; ++i) { llc_test::QueueUnitData(3, {0, 1, 1, 0, 3, 0, 0}, {static_cast<u8>(i)}); }
    task_bench::Sleep(500);
    Rts();
    for (size_t i = 1; i < packets.size(); ++i) { Send(packets[i]); }
    task_bench::Sleep(20);
    g_seen.during = TakeQueued(queue);

    // Resumed, LLC sends what it held and reports the release: the framework sends its own.
    llc_test::Post(LLC_RESUME_REQ, {0});
    EXPECT_TRUE(llc_test::WaitUplink(kHeldByLlc, 10 * kSeconds));
    task_bench::Sleep(200);
    Rts();
    g_seen.after = TakeQueued(queue);
    g_seen.releases = glue_double::Releases();
    g_seen.congestionsToApi = task_bench::Of(task_bench::Message(RLU_ULCONGEST_IND)).size();
    hal_UartClose(HAL_UART_1);
}

TEST(GprsCongestionOnTheStack, LlcsCongestionHoldsTheGluesPacketsLowersRtsAndTheReleaseSendsThemInOrder)
{
    g_seen = {};
    sim::Board board;
    sim::Chip chip{board};
    g_chip = &chip;
    const sim::RunResult r = llc_test::Run(chip, Scenario, kTasks, 60);
    g_chip = nullptr;
    EXPECT_NE(r.reason, sim::StopReason::Fault) << r.message;
    EXPECT_EQ(g_seen.rts, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(g_seen.congestionsToApi, 2u) << "LLC's congestion and its release, to the stack interface task";
    ASSERT_EQ(g_seen.before.size(), 1u);
    EXPECT_EQ(g_seen.before[0].size(), 40u);
    EXPECT_TRUE(g_seen.during.empty()) << "held while congested";
    EXPECT_EQ(g_seen.releases, 1);
    ASSERT_EQ(g_seen.after.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(g_seen.after[i].size(), 41u + i) << i;
        EXPECT_EQ(g_seen.after[i].at(0), static_cast<u8>(0x10 * (i + 1))) << i;
    }
}

}  // namespace
