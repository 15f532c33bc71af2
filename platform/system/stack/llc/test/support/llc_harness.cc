/*
 * Drives LLC from a scenario function and collects what comes out at either end. Uplink frames are
 * popped from one RLU queue per SIM into g_ul; messages to the recording tasks pass through Record
 * into task_bench, and UpOf turns them into UpMsg. In the other direction the helpers build a
 * message and send it to a mailbox, or append it to a queue and send a wake-up event. The queue
 * numbers come from announcements that Record notes, so these have to arrive before anything is
 * queued, which is what Start waits for.
 */
#include "llc_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

extern "C" {
#include <osmocom/crypt/gprs_cipher.h>
}

#include "il_window.h"
#include "itf_il.h"
#include "llc.h"
#include "mm_test_sim_double.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxr_tls.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace llc_test {
namespace {

constexpr u8 kMmMbx = 5, kSndMbx = 16, kSmMbx = 15;
constexpr u32 kSndQueueCreateInd = 0x00100003u, kSndQueueDataReq = 0x40100004u;
bool g_realSndcp;
u8 g_sndQueue[2] = {0xFF, 0xFF};

bool g_holdRlu;
u8 g_rluQueue[2];
u8 g_starveQueue = 0xFF;
// The SAPI queues LLC announced, by SIM and SAPI.
u8 g_sapiQueue[2][16];
std::vector<UlFrame> g_ul;

bool IsDataMessage(u32 id)
{
    switch (id) {
    case LLC_ESTAB_IND: case LLC_ESTAB_CNF: case LLC_XID_IND: case LLC_XID_CNF: case LLC_DATA_IND:
    case LLC_UNITDATA_IND:
    case 0x00100002u:   // SND_DATA_IND
        return true;
    default:
        return false;
    }
}

// Notes the queues the layers announce, records the message and checks a data message's window
// as it arrives.
void Record(void* msg, u8 mbx)
{
    const u32 id = il_Head(msg)->Id;
    const u32 sim = il_Head(msg)->SimId;
    const u8* body = static_cast<u8*>(msg) + sizeof(MsgHead_t);
    if (!IsDataMessage(id)) {
        // The bounds checks protect the 2 by 16 table: body[0] is the SAPI and body[1] the queue
        // number, so {3, 9} from SIM 1 sets g_sapiQueue[1][3] to 9.
        if (id == LLC_QUEUECREATE_IND && sim < 2 && body[0] < 16) { g_sapiQueue[sim][body[0]] = body[1]; }
        if (id == kSndQueueCreateInd && sim < 2) { g_sndQueue[sim] = body[0]; }
    }
    // Recording comes first because the window check below reads the copy just added at the back
    // of Received().
    task_bench::Record(msg, mbx);
    if (IsDataMessage(id) && !il_WindowOf(task_bench::Received().back().body).inside) {
        ADD_FAILURE() << "data window outside its block in 0x" << std::hex << id;
    }
}

UpMsg UpMsgOf(const task_bench::Got& g)
{
    UpMsg m{g.id, g.sim, g.mbx, {}, {}, {}};
    if (!IsDataMessage(m.id)) {
        m.body = g.body;
        return m;
    }
    il_Window window = il_WindowOf(g.body);
    m.hdr = std::move(window.hdr);
    m.data = std::move(window.data);
    return m;
}

void DrainRlu()
{
    if (g_holdRlu) { return; }
    for (u32 sim = 0; sim < 2; ++sim) {
        while (void* frame = sxr_QueueRmvFirst(g_rluQueue[sim])) {
            EXPECT_EQ(il_Head(frame)->Id, RLU_DATA_REQ);
            EXPECT_EQ(il_Head(frame)->SimId, sim);
            const IlBody_t* il = il_Body(frame);
            UlFrame f{sim, *il_Hdr<rlu_DataReq_t>(frame), {}};
            // DataLen is the end of the window counted from Data, not its length: offset 8 and
            // DataLen 28 give 20 octets. A window that fails the check is reported and the frame
            // is still added, with no octets, so WaitUplink counts it.
            if (il->DataOffset <= il->DataLen && IL_MSG_DATA_START + il->DataLen <= sxr_GetMemSize(frame)) {
                f.octets.assign(il->Data + il->DataOffset, il->Data + il->DataLen);
            } else {
                ADD_FAILURE() << "frame window outside its block";
            }
            g_ul.push_back(std::move(f));
            _sxr_HFree(&frame);
        }
    }
}

void RluInit()
{
    for (u32 sim = 0; sim < 2; ++sim) {
        g_rluQueue[sim] = _sxr_NewQueue("RLU LLC frames", nullptr);
        void* msg = _sxr_HMalloc(sizeof(MsgHead_t) + 4, SXR_POOL_IDX);
        std::memset(msg, 0, sizeof(MsgHead_t) + 4);
        il_Head(msg)->Id = RLU_QUEUECREATE_IND;
        il_Head(msg)->SimId = sim;
        static_cast<u8*>(msg)[sizeof(MsgHead_t)] = g_rluQueue[sim];
        sxr_Send(msg, LLC_MBX, 0);
    }
}
void RluMsg(void* msg) { Record(msg, RLU_MBX); }
void RluEvt(u32* evt)
{
    EXPECT_EQ(evt[0] & SXS_TIMER_ID_MASK, RLU_QUEUEDATA_REQ);
    DrainRlu();
}

constexpr sxs_TaskParse_t kRluParse{RluInit, RluMsg, RluEvt, RLU_MBX};
constexpr sxs_TaskParse_t kMmParse{nullptr, [](void* m) { Record(m, kMmMbx); }, [](u32*) {}, kMmMbx};
constexpr sxs_TaskParse_t kSndParse{nullptr, [](void* m) { Record(m, kSndMbx); }, [](u32*) {}, kSndMbx};
constexpr sxs_TaskParse_t kRrParse{nullptr, [](void* m) { Record(m, RR_MBX); }, [](u32*) {}, RR_MBX};
constexpr sxs_TaskParse_t kApiParse{nullptr, [](void* m) { Record(m, API_MBX); }, [](u32*) {}, API_MBX};
constexpr sxs_TaskParse_t kSmParse{nullptr, [](void* m) { Record(m, kSmMbx); }, [](u32*) {}, kSmMbx};

constexpr sxs_TaskCfg_t kStack[] = {
    sxs_StackTask(SXS_TASK_RR, kRrParse),   sxs_StackTask(SXS_TASK_RLU, kRluParse),
    sxs_StackTask(SXS_TASK_LLC, llc_TaskParse), sxs_StackTask(SXS_TASK_MM, kMmParse),
    sxs_StackTask(SXS_TASK_SNDCP, kSndParse), sxs_StackTask(SXS_TASK_API, kApiParse),
};
// Not const because Run overwrites entry 5, the SNDCP row; moving rows means changing that index
// too.
sxs_TaskCfg_t g_withSndcp[] = {
    sxs_StackTask(SXS_TASK_RR, kRrParse),   sxs_StackTask(SXS_TASK_RLU, kRluParse),
    sxs_StackTask(SXS_TASK_LLC, llc_TaskParse), sxs_StackTask(SXS_TASK_MM, kMmParse),
    sxs_StackTask(SXS_TASK_SM, kSmParse),   sxs_StackTask(SXS_TASK_SNDCP, kSndParse),
    sxs_StackTask(SXS_TASK_API, kApiParse),
};
// Lays out the window of a data message. With headRoom 45 and 100 octets of data, DataOffset is
// 45, DataLen 145 and the block has 148 octets after IL_MSG_DATA_START. A header shorter than
// IL_HDR_SIZE is padded with zeros and a longer one is cut.
void* NewData(u32 id, const std::vector<u8>& hdr, const std::vector<u8>& data, u8 headRoom, u32 sim)
{
    const u32 size = IL_MSG_DATA_START + headRoom + data.size() + 3;
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memset(msg, 0xA5, size);   // poison: LLC must not read what was not filled
    std::memset(msg, 0, IL_MSG_DATA_START);
    il_Head(msg)->Id = id;
    il_Head(msg)->SimId = sim;
    std::memcpy(il_Body(msg)->Hdr.Raw, hdr.data(), std::min<size_t>(hdr.size(), IL_HDR_SIZE));
    il_Body(msg)->DataOffset = headRoom;
    il_Body(msg)->DataLen = static_cast<u16>(headRoom + data.size());
    if (!data.empty()) { std::memcpy(il_Body(msg)->Data + headRoom, data.data(), data.size()); }
    return msg;
}

void Enqueue(u8 sapi, void* msg, u32 sim)
{
    // The message is queued before the event goes out, so LLC finds it when it wakes. If the
    // insertion fails, ASSERT_TRUE returns and no event is sent.
    ASSERT_TRUE(_sxr_QueueLast(msg, g_sapiQueue[sim][sapi], TRUE));
    u32 evt[4] = {sxs_TimerIdForSim(LLC_QUEUEDATA_REQ, sim), sapi, 0, 0};
    sxr_Send(evt, LLC_MBX, SXR_SEND_EVT);
}

}  // namespace

const sxs_TaskParse_t kRluDouble = kRluParse;
const sxs_TaskParse_t kRrRecorder = kRrParse;
const sxs_TaskParse_t kMmRecorder = kMmParse;
const sxs_TaskParse_t kSmRecorder = kSmParse;
const sxs_TaskParse_t kSndcpRecorder = kSndParse;

sim::RunResult Run(sim::Chip& chip, void (*scenario)(), std::span<const sxs_TaskCfg_t> stack, u32 limitSeconds)
{
    mm_double::Reset();   // no test SIM unless the scenario says so
    // Numbers from an earlier boot must not survive; the new ones arrive during task_bench::Run,
    // so the reset has to come before it.
    g_sndQueue[0] = g_sndQueue[1] = 0xFF;
    g_holdRlu = false;
    g_starveQueue = 0xFF;
    g_ul.clear();
    std::memset(g_sapiQueue, 0xFF, sizeof g_sapiQueue);
    return task_bench::Run(chip, {.stack = stack, .scenario = scenario, .limit = sim::Seconds(limitSeconds), .endRow = false});
}

sim::RunResult Run(sim::Chip& chip, void (*scenario)(), u32 limitSeconds, const sxs_TaskParse_t* sndcp)
{
    g_realSndcp = sndcp != nullptr;
    std::span<const sxs_TaskCfg_t> stack = kStack;
    if (sndcp != nullptr) {
        g_withSndcp[5] = sxs_StackTask(SXS_TASK_SNDCP, *sndcp);
        stack = g_withSndcp;
    }
    return Run(chip, scenario, stack, limitSeconds);
}

std::vector<UlFrame> RunScenario(void (*scenario)(), const sxs_TaskParse_t* sndcp)
{
    sim::Board board;
    sim::Chip chip{board};
    const sim::RunResult r = Run(chip, scenario, 3600, sndcp);
    EXPECT_EQ(r.reason, sim::StopReason::Deadlock) << r.message;
    return TakeUplink();
}

void Start()
{
    Sleep(10);
    // A real SNDCP receives its own SAPIs' announcements, which the recorders then miss, so 4 are
    // awaited over both SIMs instead of 12. In that case SNDCP's own queues, one per SIM, must be
    // known before SendIp can work.
    ASSERT_TRUE(WaitUp(LLC_QUEUECREATE_IND, g_realSndcp ? 4 : 12));
    if (g_realSndcp) { ASSERT_TRUE(WaitUp(kSndQueueCreateInd, 2)); }
    AssignTlli();
    Sleep(10);
}

void PostTo(u8 mbx, u32 id, const std::vector<u8>& body, u32 sim)
{
    sxr_Send(task_bench::NewMessage(id, sim, body, 1), mbx, 0);
}

void SendIp(u8 nsapi, bool ack, const std::vector<u8>& packet, u32 sim)
{
    // The second header octet is inverted: 0 asks for acknowledged transfer, 1 for unacknowledged.
    void* msg = NewData(0x00100001u, {nsapi, static_cast<u8>(ack ? 0 : 1)}, packet, 45, sim);
    ASSERT_TRUE(_sxr_QueueLast(msg, g_sndQueue[sim], TRUE));
    u32 evt[4] = {sxs_TimerIdForSim(kSndQueueDataReq, sim), 0, 0, 0};
    sxr_Send(evt, kSndMbx, SXR_SEND_EVT);
}

void Post(u32 id, const std::vector<u8>& body, u32 sim) { PostTo(LLC_MBX, id, body, sim); }

void PostData(u32 id, const std::vector<u8>& hdr, const std::vector<u8>& data, u8 headRoom, u32 sim)
{
    sxr_Send(NewData(id, hdr, data, headRoom, sim), LLC_MBX, 0);
}

void QueueUnitData(u8 sapi, const llc_UnitDataReq_t& req, const std::vector<u8>& info, u32 sim)
{
    std::vector<u8> hdr(sizeof req);
    std::memcpy(hdr.data(), &req, sizeof req);
    Enqueue(sapi, NewData(LLC_UNITDATA_REQ, hdr, info, 8, sim), sim);
}

void QueueData(u8 sapi, int* pending, const std::vector<u8>& segment, u32 sim)
{
    llc_DataReq_t req{};
    // The pointer itself travels in the message, and snd_TestSndDataCnf counts down through it, so
    // the int must live until the last confirmation. Starting at 3, the third call brings it to 0
    // and returns true.
    req.UsrPduAdr = pending;
    std::vector<u8> hdr(sizeof req);
    std::memcpy(hdr.data(), &req, sizeof req);
    Enqueue(sapi, NewData(LLC_DATA_REQ, hdr, segment, 8, sim), sim);
}

void Downlink(const std::vector<u8>& frame, u32 tlli, u32 sim)
{
    std::vector<u8> hdr(4);
    std::memcpy(hdr.data(), &tlli, 4);
    sxr_Send(NewData(RLD_DATA_IND, hdr, frame, 0, sim), LLC_MBX, 0);
}

void AssignTlli(u32 tlli, u32 sim)
{
    std::vector<u8> body(8, 0);
    std::memcpy(body.data(), &tlli, 4);
    Post(LLC_TLLI_IND, body, sim);
}

void SetCiphering(const std::vector<u8>& kc, u8 algo, u32 sim)
{
    // With an 8-octet key the body has 10 octets: the leading 3, the key at 1 to 8 and algo at 9.
    std::vector<u8> body{3};
    body.insert(body.end(), kc.begin(), kc.end());
    body.push_back(algo);
    Post(LLC_CIPHPARAM_IND, body, sim);
}

void Sleep(u32 ms) { task_bench::Sleep(ms); }

bool WaitUplink(size_t count, u32 maxMs)
{
    // Counts only frames not yet taken: after TakeUplink the count starts from zero again.
    return task_bench::WaitUntil([&] { return g_ul.size() >= count; }, maxMs, 10);
}

bool WaitUp(u32 id, size_t count, u32 maxMs)
{
    return task_bench::WaitUntil([&] { return UpOf(id).size() >= count; }, maxMs, 10);
}

std::vector<UlFrame> TakeUplink() { return std::exchange(g_ul, {}); }
std::vector<UpMsg> Up() { return UpOf([](const task_bench::Got&) { return true; }); }

std::vector<UpMsg> UpOf(u32 id) { return UpOf(task_bench::Message(id)); }

std::vector<UpMsg> UpOf(const task_bench::Filter& filter)
{
    std::vector<UpMsg> out;
    for (const task_bench::Got& g : task_bench::Of(filter)) { out.push_back(UpMsgOf(g)); }
    return out;
}

void Done() {}

void HoldRlu(bool hold)
{
    g_holdRlu = hold;
    // RluEvt has already consumed the events of the held frames, so nothing else would fetch them
    // until the next one arrives.
    if (!hold) { DrainRlu(); }
}

void StarveQueues(bool starve)
{
    if (g_starveQueue == 0xFF) { g_starveQueue = _sxr_NewQueue("starve", nullptr); }
    // Every filler element points at this one octet, which is static so that its address stays
    // valid after the function returns.
    static u8 dummy;
    if (starve) {
        // Ends with at least SXR_QUEUE_OVERLOAD_ON + 2 elements in use. The loop relies on
        // insertions made with TRUE being accepted above the mark, since a refused one would not
        // raise the count.
        while (g_sxQueueEnvUsed <= SXR_QUEUE_OVERLOAD_ON + 1) { (void)_sxr_QueueLast(&dummy, g_starveQueue, TRUE); }
    } else {
        while (sxr_QueueRmvFirst(g_starveQueue) != nullptr) {}
    }
}

std::vector<u8> AppendFcs(std::vector<u8> frame, size_t covered)
{
    u8 fcs[3];
    // Clipping lets the default SIZE_MAX mean the whole frame. With covered 7, a 20-octet frame
    // gets a check sequence over its first 7 octets and grows to 23.
    sxr_ComputeFcs(static_cast<u32>(std::min(covered, frame.size())), frame.data(), fcs);
    frame.insert(frame.end(), fcs, fcs + 3);
    return frame;
}

// XOR undoes itself, so the same call enciphers and deciphers. The octet at index from takes the
// first keystream octet, and from must not exceed the size, or the subtraction wraps round.
void Gea3(std::vector<u8>& octets, size_t from, const std::vector<u8>& kc, u32 input, int direction)
{
    std::vector<u8> key = kc;
    std::vector<u8> stream(octets.size() - from);
    ASSERT_EQ(gprs_cipher_run(stream.data(), static_cast<uint16_t>(stream.size()), GPRS_ALGO_GEA3, key.data(), input,
                              static_cast<gprs_cipher_direction>(direction)), 0);
    for (size_t i = from; i < octets.size(); ++i) { octets[i] ^= stream[i - from]; }
}

}  // namespace llc_test

