// The "RLU" task in the booted firmware over recording doubles of RR's MAC, GMM, LLC and the
// stack interface task. The scenarios play LLC (frames on RLU's queue), the MAC (TBF
// confirmations, releases, acknowledgement bitmaps) and layer 1 (transmission reports, its
// packet-data queue), and look at what RLU sends.
#include <gtest/gtest.h>

extern "C" {
#include <osmocom/gprs/gprs_rlc.h>
}

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "il_window.h"
#include "itf_il.h"
#include "itf_l1.h"
#include "itf_llc.h"
#include "mm_test_sim_double.h"
#include "rlu.h"
#include "rlu_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxs_task_cfg.h"
#include "itf_stack_cfg.h"
#include "task_bench.h"
#include "tshark_peer.h"

namespace {
using task_bench::Bytes;
}
// The test-mode generator, shared by the SIMs and never restarted (RLU's own).
void rlu_TestOctets(u8* out, u32 n);

namespace {

// TS 44.014's pseudo-random sequence, x^15 + x^14 + 1 from all ones with the output inverted,
// written here from the standard's description.
Bytes ReferenceSequence(size_t n)
{
    std::vector<int> s(16, 1);   // stages 1..15
    Bytes out;
    for (size_t i = 0; i < n; ++i) {
        int o = 0;
        for (int k = 0; k < 8; ++k) {
            const int bit = 1 - s[15];
            const int fb = s[14] ^ s[15];
            for (int j = 15; j > 1; --j) { s[j] = s[j - 1]; }
            s[1] = fb;
            o = o << 1 | bit;
        }
        out.push_back(static_cast<u8>(o));
    }
    return out;
}

// First in the file: the generator starts with the process and is never restarted.
TEST(RluTestMode, GeneratorRunsTheTestSequence)
{
    Bytes got(300);
    rlu_TestOctets(got.data(), got.size());
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{0x00, 0x01, 0xFF, 0xFB}));
    EXPECT_EQ(got, ReferenceSequence(300));
}

using task_bench::Bytes;
constexpr u8 kMmMbx = 5;

u8 g_llcQueue[2] = {0xFF, 0xFF};
}  // namespace

// Layer 1's packet-data queue: the MAC's double leaves it to the scenario, which fills it to
// play a layer 1 that has not sent yet.
u8 l1_PDataQueue;

namespace {

// LLC's double notes the queue RLU announces.
void LlcRecord(void* msg)
{
    if (il_Head(msg)->Id == RLU_QUEUECREATE_IND && il_Head(msg)->SimId < 2) {
        g_llcQueue[il_Head(msg)->SimId] = static_cast<u8*>(msg)[sizeof(MsgHead_t)];
    }
    task_bench::Record(msg, LLC_MBX);
}
constexpr sxs_TaskParse_t kLlc{nullptr, LlcRecord, [](u32* e) { task_bench::RecordEvent(e, LLC_MBX); }, LLC_MBX};

struct Block {
    mac_UlDataReq_t hdr;
    Bytes data;   // from Data[0]
};
// What layer 1 has sent, in order.
std::vector<Block> g_sent;

// RR's MAC double records the blocks and puts each on layer 1's packet-data queue, as the
// MAC does, with RLU's block behind the element for the scenario's reading; the scenario plays
// layer 1 sending them (Transmit).
void MacRecord(void* msg)
{
    if (il_Head(msg)->Id == MAC_ULDATA_REQ) {
        const u32 size = sxr_GetMemSize(msg);
        void* queued = _sxr_HMalloc(IL_MSG_DATA_START + size, SXR_POOL_IDX);
        std::memset(queued, 0, IL_MSG_DATA_START);
        il_Hdr<l1_DataReq_t>(queued)->Id = il_Hdr<mac_UlDataReq_t>(msg)->Id;
        il_Hdr<l1_DataReq_t>(queued)->TxIndReq = il_Hdr<mac_UlDataReq_t>(msg)->TxIndReq;
        std::memcpy(static_cast<u8*>(queued) + IL_MSG_DATA_START, msg, size);
        if (!_sxr_QueueLast(queued, l1_PDataQueue, TRUE)) { _sxr_HFree(&queued); }
    }
    if (il_Head(msg)->Id == MAC_PURGE_DATAQ_REQ) {
        // Layer 1 drops what it has not sent and says which.
        Bytes ind(4, 0);
        while (void* q = sxr_QueueRmvFirst(l1_PDataQueue)) {
            const u32 id = il_Hdr<l1_DataReq_t>(q)->Id;
            ind.insert(ind.end(), reinterpret_cast<const u8*>(&id), reinterpret_cast<const u8*>(&id) + 4);
            ++ind[1];
            _sxr_HFree(&q);
        }
        task_bench::Post(RLU_MBX, 0x000200A3u, il_Head(msg)->SimId, ind);
    }
    task_bench::Record(msg, RR_MBX);
}
constexpr sxs_TaskParse_t kMac{nullptr, MacRecord, [](u32* e) { task_bench::RecordEvent(e, RR_MBX); }, RR_MBX};

constexpr sxs_TaskCfg_t kTasks[] = {
    sxs_StackTask(SXS_TASK_L1, task_bench::kRecorder<2>),
    sxs_StackTask(SXS_TASK_RR, kMac),
    sxs_StackTask(SXS_TASK_RLD, task_bench::kRecorder<13>),
    sxs_StackTask(SXS_TASK_RLU, rlu_TaskParse),
    sxs_StackTask(SXS_TASK_LLC, kLlc),
    sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<kMmMbx>),
    sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<API_MBX>),
};

void RunRlu(const std::function<void()>& scenario)
{
    g_llcQueue[0] = g_llcQueue[1] = 0xFF;
    g_sent.clear();
    const auto started = [scenario] {
        // RLU announces its queue for LLC's frames at its start.
        ASSERT_TRUE(task_bench::WaitUntil([] { return g_llcQueue[0] != 0xFF && g_llcQueue[1] != 0xFF; }, 1000));
        task_bench::Take(task_bench::Message(RLU_QUEUECREATE_IND));
        scenario();
        task_bench::Sleep(20);
        while (void* q = sxr_QueueRmvFirst(l1_PDataQueue)) { _sxr_HFree(&q); }
    };
    task_bench::RunOnNewChip({.stack = kTasks, .scenario = started, .before = [] { l1_PDataQueue = _sxr_NewQueue("Pdch", nullptr); }});
}

rlu_DataReq_t Hdr(u8 cause = 0, u8 mode = 0, u8 prio = 0, u8 cls = 1, u8 pAction = 0, u8 ref = 0)
{
    return rlu_DataReq_t{cause, mode, prio, cls, 128, 0, pAction, ref};
}

Bytes Pattern(size_t n, u8 seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) { b[i] = static_cast<u8>(seed + 3 * i); }
    return b;
}

// LLC's frame appended to RLU's queue (head room 40, as LLC leaves it); `spoil`, when given,
// changes the block before it is queued.
void QueueFrame(const rlu_DataReq_t& h, const Bytes& frame, u32 sim = 0, bool wake = true,
                void (*spoil)(void*) = nullptr)
{
    const u32 size = IL_MSG_DATA_START + 40 + frame.size();
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memset(msg, 0, size);
    il_Head(msg)->Id = RLU_DATA_REQ;
    il_Head(msg)->SimId = sim;
    *il_Hdr<rlu_DataReq_t>(msg) = h;
    il_Body(msg)->DataOffset = 40;
    il_Body(msg)->DataLen = static_cast<u16>(40 + frame.size());
    std::memcpy(il_Body(msg)->Data + 40, frame.data(), frame.size());
    if (spoil != nullptr) { spoil(msg); }
    ASSERT_TRUE(_sxr_QueueLast(msg, g_llcQueue[sim], FALSE));
    if (wake) { task_bench::PostEvent(RLU_MBX, {sxs_TimerIdForSim(RLU_QUEUEDATA_REQ, sim), 0, 0, 0}); }
}

rrp_UlConnectCnf_t Cnf(u8 cs = 0, bool contRes = false, u8 bsCvMax = 15, u8 nts = 1)
{
    rrp_UlConnectCnf_t c{};
    c.PanDec = 2;
    c.PanInc = 1;
    c.PanMax = 3;
    c.CS = cs;
    c.TlliBlockCS = 0;
    c.BsCvMax = bsCvMax;
    c.NTS = nts;
    c.ContResOn = contRes ? 1 : 0;
    return c;
}

void Confirm(const rrp_UlConnectCnf_t& c, u32 sim = 0)
{
    Bytes body(sizeof c);
    std::memcpy(body.data(), &c, sizeof c);
    task_bench::Post(RLU_MBX, RRP_ULCONNECT_CNF, sim, body);
}

void Release(u8 cause, u32 sim = 0) { task_bench::Post(RLU_MBX, RRP_ULREL_IND, sim, Bytes{cause, 0, 0, 0}); }

// RLU's block behind an element of layer 1's queue.
Block QueuedBlock(void* q)
{
    void* msg = static_cast<u8*>(q) + IL_MSG_DATA_START;
    Block b{};
    b.hdr = *il_Hdr<mac_UlDataReq_t>(msg);
    const u8* d = il_Body(msg)->Data;
    b.data.assign(d, d + il_Body(msg)->DataLen);
    return b;
}

std::vector<Block> TakeBlocks()
{
    std::vector<Block> out;
    for (const task_bench::Got& g : task_bench::Take(task_bench::Message(MAC_ULDATA_REQ))) {
        const il_Window w = il_WindowOf(g.body);
        EXPECT_TRUE(w.inside);
        EXPECT_EQ(w.offset, 2);
        Block b{};
        std::memcpy(&b.hdr, w.hdr.data(), sizeof b.hdr);
        b.data.assign(g.body.begin() + sizeof(IlBody_t), g.body.begin() + sizeof(IlBody_t) + w.offset + w.data.size());
        out.push_back(b);
    }
    return out;
}

std::vector<task_bench::Got> Take(u32 id) { return task_bench::Take(task_bench::Message(id)); }

void TxInd(u32 bsn, u16 fn = 0, u32 sim = 0)
{
    Bytes body(12, 0);
    std::memcpy(body.data(), &bsn, 4);
    std::memcpy(body.data() + 6, &fn, 2);
    task_bench::Post(RLU_MBX, 0x0002008Du, sim, body);
}

// Layer 1 sends what its queue holds, reporting each block at frame number `fn`.
void Transmit(u16 fn = 0)
{
    while (void* q = sxr_QueueRmvFirst(l1_PDataQueue)) {
        const l1_DataReq_t h = *il_Hdr<l1_DataReq_t>(q);
        g_sent.push_back(QueuedBlock(q));
        _sxr_HFree(&q);
        if (h.TxIndReq != 0) { TxInd(h.Id, fn); }
    }
    task_bench::Sleep(20);
}

void UlAck(u8 ssn, bool fai, const std::string& bits, u8 cs = 0, u16 st = 0)
{
    mac_AckNackInd_t a{};
    a.ST = st;
    a.CS = cs;
    a.Desc[0] = static_cast<u8>(ssn | (fai ? 0x80 : 0));
    for (size_t u = 0; u < 64 && u < bits.size(); ++u) {
        if (bits[u] == '1') { a.Desc[1 + u / 8] |= static_cast<u8>(0x80 >> (u % 8)); }
    }
    Bytes body(sizeof a);
    std::memcpy(body.data(), &a, sizeof a);
    task_bench::Post(RLU_MBX, MAC_ULACK_IND, 0, body);
}

// The frames carried by blocks, rebuilt from their length indicators.
std::vector<Bytes> Frames(const std::vector<Block>& blocks)
{
    std::vector<Bytes> out;
    Bytes cur;
    for (const Block& b : blocks) {
        const Bytes& d = b.data;
        const size_t usable = rlu_PduSize[b.hdr.CS & 3];
        size_t p = 3;
        std::vector<std::pair<u8, bool>> lis;
        bool more = (d[2] & 1) == 0;
        while (more && p < d.size()) {
            lis.emplace_back(d[p] >> 2, (d[p] & 2) != 0);
            more = (d[p++] & 1) == 0;
        }
        if ((b.hdr.Indicators & 1) != 0) { p += 4; }
        if ((b.hdr.Indicators & 0x40) != 0) { p += 1; }
        bool filler = false;
        for (const auto& [len, m] : lis) {
            if (len == 0) { break; }
            cur.insert(cur.end(), d.begin() + p, d.begin() + p + len);
            p += len;
            out.push_back(cur);
            cur.clear();
            if (!m) {
                filler = true;
                break;
            }
        }
        if (!filler) { cur.insert(cur.end(), d.begin() + p, d.begin() + std::min(usable, d.size())); }
        if (b.hdr.CV == 0 && !cur.empty() && !filler) {
            out.push_back(cur);
            cur.clear();
        }
    }
    return out;
}

TEST(RluTbf, ChannelRequestDescriptionOfTheConnectRequest)
{
    RunRlu([] {
        // Signalling frames of 30 and 10 octets, class 3, priority 2, unacknowledged, PDU type 1.
        rlu_DataReq_t h = Hdr(RLU_CAUSE_MM_SIGNALLING, 1, 2, 3);
        h.PType = 1;
        QueueFrame(h, Pattern(30, 1), 0, false);
        QueueFrame(h, Pattern(10, 2));
        task_bench::Sleep(20);
        std::vector<task_bench::Got> req = Take(RRP_CONNECT_REQ);
        ASSERT_EQ(req.size(), 1u);
        // 40 octets + 2 frames - 1 = 41 over 23 - 7 = 16 a block: 3 blocks.
        EXPECT_EQ(req[0].body, (Bytes{0x3B, 0x00, 42, 2, 3, 3, 1, 255}));
        Release(11);
        task_bench::Sleep(20);
        // User data asks without counts.
        QueueFrame(Hdr(0, 0, 1, 4), Pattern(100, 3));
        task_bench::Sleep(20);
        req = Take(RRP_CONNECT_REQ);
        ASSERT_EQ(req.size(), 1u);
        EXPECT_EQ(req[0].body, (Bytes{0x44, 0, 0, 1, 255, 0, 0, 255}));
        Release(11);
    });
}

TEST(RluTbf, CellUpdateWhileUserDataWaitsIsFreedWithoutATbf)
{
    RunRlu([] {
        QueueFrame(Hdr(0), Pattern(50, 1), 0, false);
        QueueFrame(Hdr(RLU_CAUSE_CELL_UPDATE), Pattern(5, 2), 0, false);
        QueueFrame(Hdr(RLU_CAUSE_PAGE_RESPONSE), Pattern(5, 3));
        task_bench::Sleep(20);
        EXPECT_TRUE(rlu_HasSdusFromFlows(0, 0));
        EXPECT_FALSE(rlu_HasSdusFromFlows(0, RLU_CAUSE_CELL_UPDATE));
        EXPECT_FALSE(rlu_HasSdusFromFlows(0, RLU_CAUSE_PAGE_RESPONSE));
        EXPECT_EQ(Take(RRP_CONNECT_REQ).size(), 1u);
        Release(11);
    });
}

TEST(RluTbf, SuspendedUserDataWaitsAndResumeStartsATbf)
{
    RunRlu([] {
        task_bench::Post(RLU_MBX, RLU_SUSPEND_REQ, 0, Bytes(4, 0));
        QueueFrame(Hdr(0), Pattern(50, 1));
        task_bench::Sleep(20);
        EXPECT_TRUE(Take(RRP_CONNECT_REQ).empty());
        EXPECT_TRUE(rlu_HasLlcPdus(0, 0));
        EXPECT_FALSE(rlu_HasLlcPdus(1, 0));   // the other SIM's queue, whichever SIM RLU handled last
        task_bench::Post(RLU_MBX, RLU_RESUME_REQ, 0, Bytes(4, 0));
        task_bench::Sleep(20);
        EXPECT_EQ(Take(RRP_CONNECT_REQ).size(), 1u);
        EXPECT_FALSE(rlu_HasLlcPdus(0, 0));
        EXPECT_TRUE(rlu_HasSdusFromFlows(0, 0));
        Release(11);
    });
}

TEST(RluTbf, ReleaseCausesDropWhatTheyShould)
{
    RunRlu([] {
        // Cause 14: mobility-management frames go, user data stays for the next TBF.
        QueueFrame(Hdr(0), Pattern(50, 1), 0, false);
        QueueFrame(Hdr(RLU_CAUSE_MM_SIGNALLING, 0, 0, 1, 6, 0x33), Pattern(20, 2));
        task_bench::Sleep(20);
        Take(RRP_CONNECT_REQ);
        Release(14);
        task_bench::Sleep(20);
        EXPECT_TRUE(rlu_HasSdusFromFlows(0, 0));
        EXPECT_FALSE(rlu_HasSdusFromFlows(0, RLU_CAUSE_MM_SIGNALLING));
        // The deleted frame with PAction 6 is reported exactly once, as deleted.
        std::vector<task_bench::Got> sync = Take(RLU_SYNCH_IND);
        ASSERT_EQ(sync.size(), 1u);
        EXPECT_EQ(sync[0].At(0), 0x33);
        EXPECT_EQ(sync[0].At(1), RLU_SYNCH_DELETED);
        // Cause 11 on the next TBF: everything goes.
        QueueFrame(Hdr(0), Pattern(5, 3));
        task_bench::Sleep(20);
        EXPECT_EQ(Take(RRP_CONNECT_REQ).size(), 1u);
        Release(11);
        task_bench::Sleep(20);
        EXPECT_FALSE(rlu_HasSdusFromFlows(0, 0));
    });
}

// A GMM frame still in LLC's queue when a release drops it never reached the network: MM hears
// so, or it would wait for the report of a message that is gone, or take it as sent.
TEST(RluTbf, FrameDroppedFromLlcsQueueIsReportedDeleted)
{
    for (const u8 cause : {11, 14}) {
        SCOPED_TRACE(cause);
        static u8 s_cause;
        s_cause = cause;
        RunRlu([] {
            QueueFrame(Hdr(RLU_CAUSE_MM_SIGNALLING), Pattern(50, 1));
            task_bench::Sleep(20);
            ASSERT_EQ(Take(RRP_CONNECT_REQ).size(), 1u);
            QueueFrame(Hdr(RLU_CAUSE_MM_SIGNALLING, 0, 0, 1, RLU_PACTION_SYNCH_TX, 0x45), Pattern(20, 2), 0, false);
            Release(s_cause);
            task_bench::Sleep(20);
            const std::vector<task_bench::Got> sync = Take(RLU_SYNCH_IND);
            ASSERT_EQ(sync.size(), 1u);
            EXPECT_EQ(sync[0].At(0), 0x45);
            EXPECT_EQ(sync[0].At(1), RLU_SYNCH_DELETED);
            EXPECT_FALSE(rlu_HasLlcPdus(0, RLU_CAUSE_MM_SIGNALLING));
        });
    }
}

// Frames RLU frees as they leave LLC's queue owe MM their report as well: a GMM message lost
// there is repeated only when MM hears of its deletion.
TEST(RluTbf, FrameFreedOnLeavingLlcsQueueIsReportedDeleted)
{
    struct Case {
        const char* what;
        u8 cause;
        void (*spoil)(void*);
    };
    static const Case kCases[] = {
        {"window ending past its block", RLU_CAUSE_MM_SIGNALLING, [](void* m) { il_Body(m)->DataLen = 60000; }},
        {"window starting after its end", RLU_CAUSE_MM_SIGNALLING, [](void* m) { il_Body(m)->DataOffset = 60; }},
        {"page response behind user data", RLU_CAUSE_PAGE_RESPONSE, nullptr},
        {"cell update behind user data", RLU_CAUSE_CELL_UPDATE, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        static const Case* s_case;
        s_case = &c;
        RunRlu([] {
            QueueFrame(Hdr(0), Pattern(50, 1), 0, false);
            QueueFrame(Hdr(s_case->cause, 0, 0, 1, RLU_PACTION_TREADY | RLU_PACTION_SYNCH_TX, 0x52), Pattern(10, 2), 0,
                       true, s_case->spoil);
            task_bench::Sleep(20);
            const std::vector<task_bench::Got> sync = Take(RLU_SYNCH_IND);
            ASSERT_EQ(sync.size(), 1u);
            EXPECT_EQ(sync[0].At(0), 0x52);
            EXPECT_EQ(sync[0].At(1), RLU_SYNCH_DELETED);
            EXPECT_FALSE(rlu_HasSdusFromFlows(0, s_case->cause));
            EXPECT_EQ(Take(RRP_CONNECT_REQ).size(), 1u);   // the user data's
            Release(11);
        });
    }
}

// An uplink TBF released abnormally with the request kept (the network never granted a block,
// or took none): the frames held ask for a new TBF at once, and it carries them.
TEST(RluTbf, ReleaseWithRetryAsksForANewTbfForTheFramesHeld)
{
    RunRlu([] {
        rlu_DataReq_t h = Hdr(RLU_CAUSE_MM_SIGNALLING, 1, 2, 3);
        QueueFrame(h, Pattern(30, 1));
        task_bench::Sleep(20);
        std::vector<task_bench::Got> first = Take(RRP_CONNECT_REQ);
        ASSERT_EQ(first.size(), 1u);
        Confirm(Cnf());
        task_bench::Sleep(20);
        while (void* q = sxr_QueueRmvFirst(l1_PDataQueue)) { _sxr_HFree(&q); }   // lost on the air
        TakeBlocks();
        Release(10);   // released, the request kept
        task_bench::Sleep(20);
        const std::vector<task_bench::Got> again = Take(RRP_CONNECT_REQ);
        ASSERT_EQ(again.size(), 1u) << "the held frame asks for a TBF again";
        EXPECT_EQ(again[0].body, first[0].body);
        EXPECT_TRUE(rlu_HasSdusFromFlows(0, RLU_CAUSE_MM_SIGNALLING));
        Confirm(Cnf());
        task_bench::Sleep(20);
        EXPECT_FALSE(TakeBlocks().empty()) << "the new TBF sends the frame";
        Release(11);
    });
}

// RR hands back a request no TBF served (the downlink TBF it waited in ended): the frame held,
// a detach here, asks again from packet idle.
TEST(RluTbf, RequestHandedBackUnservedAsksAgain)
{
    RunRlu([] {
        rlu_DataReq_t h = Hdr(RLU_CAUSE_MM_SIGNALLING, 1, 2, 3);
        QueueFrame(h, Pattern(30, 1));
        task_bench::Sleep(20);
        const std::vector<task_bench::Got> first = Take(RRP_CONNECT_REQ);
        ASSERT_EQ(first.size(), 1u);
        Release(0);
        task_bench::Sleep(20);
        const std::vector<task_bench::Got> again = Take(RRP_CONNECT_REQ);
        ASSERT_EQ(again.size(), 1u) << "the held frame asks for a TBF again";
        EXPECT_EQ(again[0].body, first[0].body);
        Confirm(Cnf());
        task_bench::Sleep(20);
        EXPECT_FALSE(TakeBlocks().empty()) << "the new TBF sends the frame";
        Release(11);
    });
}

// GMM signalling that comes while the final acknowledgement of a TBF is awaited asks for its TBF at
// once (RR serves it through a downlink TBF's acknowledgement or as the TBF ends), not after
// T3182: a network that gave the TBF up never acknowledges it. The TBF that answers sends the
// signalling, with what the old one left unacknowledged, from the first block.
TEST(RluTbf, SignallingWhileTheFinalAckIsAwaitedAsksForItsTbfAtOnce)
{
    RunRlu([] {
        QueueFrame(Hdr(0), Pattern(10, 1));
        task_bench::Sleep(20);
        ASSERT_EQ(Take(RRP_CONNECT_REQ).size(), 1u);
        Confirm(Cnf());
        task_bench::Sleep(20);
        Transmit();   // the last block sent: the final acknowledgement is awaited
        const Bytes identity = Pattern(20, 7);
        QueueFrame(Hdr(RLU_CAUSE_MM_SIGNALLING, 0, 0, 1, RLU_PACTION_SYNCH_TX, 0x41), identity);
        task_bench::Sleep(100);
        const std::vector<task_bench::Got> req = Take(RRP_CONNECT_REQ);
        ASSERT_EQ(req.size(), 1u) << "the signalling asks for its TBF while T3182 runs";
        rrp_ConnectReq_t r{};
        std::memcpy(&r, req[0].body.data(), sizeof r);
        EXPECT_EQ(r.Cause, RLU_CAUSE_MM_SIGNALLING);
        (void)TakeBlocks();
        g_sent.clear();
        Confirm(Cnf());   // the network's assignment answers it
        task_bench::Sleep(20);
        Transmit();
        Transmit();
        // Nothing of the old TBF goes on the new one: its blocks from 0 carry both frames.
        ASSERT_GE(g_sent.size(), 2u);
        EXPECT_EQ(g_sent[0].data[2] >> 1, 0);
        EXPECT_EQ(g_sent[1].data[2] >> 1, 1);
        EXPECT_EQ(g_sent[1].hdr.CV, 0);
        EXPECT_EQ(Frames({g_sent[0], g_sent[1]}), (std::vector<Bytes>{Pattern(10, 1), identity}));
        Release(11);
    });
}

TEST(RluTbf, PanAndT3182)
{
    RunRlu([] {
        // A new cell with PanDec 0: N3102 not in use, T3182 never exhausts it.
        task_bench::Post(RLU_MBX, RRP_CELLOPT_IND, 0, Bytes{1, 0, 1, 3});
        QueueFrame(Hdr(0), Pattern(10, 1));
        task_bench::Sleep(20);
        Take(RRP_CONNECT_REQ);
        rrp_UlConnectCnf_t cnf = Cnf();
        cnf.PanDec = 0;
        Confirm(cnf);
        task_bench::Sleep(6000);   // T3182 runs out with no acknowledgement
        std::vector<task_bench::Got> rel = Take(RRP_ULREL_REQ);
        ASSERT_EQ(rel.size(), 1u);
        EXPECT_EQ(rel[0].At(0), 1);
        Release(11);
        task_bench::Sleep(20);
        // A new cell with PanMax 1 (N3102 = 8) and PanDec 8: exhausted at the first expiry.
        task_bench::Post(RLU_MBX, RRP_CELLOPT_IND, 0, Bytes{1, 8, 1, 1});
        QueueFrame(Hdr(0), Pattern(10, 1));
        task_bench::Sleep(20);
        Take(RRP_CONNECT_REQ);
        cnf.PanDec = 8;
        cnf.PanMax = 1;
        Confirm(cnf);
        task_bench::Sleep(6000);
        rel = Take(RRP_ULREL_REQ);
        ASSERT_EQ(rel.size(), 1u);
        EXPECT_EQ(rel[0].At(0), 2);
        Release(11);
    });
}

TEST(RluReady, ReadyTimerStartsOnTransmissionAndStopsOnValueZero)
{
    RunRlu([] {
        rlu_TReadyReq_t req{1, 1, {}, 16384 * 30};
        Bytes body(sizeof req);
        std::memcpy(body.data(), &req, sizeof req);
        task_bench::Post(RLU_MBX, RLU_TREADY_REQ, 0, body);
        QueueFrame(Hdr(RLU_CAUSE_MM_SIGNALLING, 0, 0, 1, RLU_PACTION_TREADY | RLU_PACTION_SYNCH_TX, 7), Pattern(10, 1));
        task_bench::Sleep(20);
        Confirm(Cnf());
        task_bench::Sleep(20);
        Transmit();
        const std::vector<Block> blocks = TakeBlocks();
        ASSERT_GE(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].hdr.CV, 0);
        std::vector<task_bench::Got> ready = Take(RLU_TREADY_IND);
        ASSERT_EQ(ready.size(), 1u);
        EXPECT_EQ(ready[0].At(0), 0);
        const std::vector<task_bench::Got> sync = Take(RLU_SYNCH_IND);
        ASSERT_EQ(sync.size(), 1u);
        EXPECT_EQ(sync[0].At(0), 7);
        EXPECT_EQ(sync[0].At(1), RLU_SYNCH_SENT);
        req = rlu_TReadyReq_t{1, 1, {}, 0};
        std::memcpy(body.data(), &req, sizeof req);
        task_bench::Post(RLU_MBX, RLU_TREADY_REQ, 0, body);
        task_bench::Sleep(40000);
        EXPECT_TRUE(Take(RLU_TREADY_IND).empty());   // stopped: no expiry
        UlAck(1, true, std::string(64, '1'));
        Release(0);
    });
}

TEST(RluBlocks, AcknowledgedTransferCarriesEveryFrameWithLengthIndicators)
{
    RunRlu([] {
        const std::vector<Bytes> frames{Pattern(20, 1), Pattern(19, 2), Pattern(1, 3), Pattern(60, 4)};
        for (size_t i = 0; i < frames.size(); ++i) { QueueFrame(Hdr(0), frames[i], 0, i + 1 == frames.size()); }
        task_bench::Sleep(20);
        Take(RRP_CONNECT_REQ);
        Confirm(Cnf(0, false, 6));
        for (int i = 0; i < 10; ++i) { Transmit(); }
        std::vector<Block> blocks = TakeBlocks();
        ASSERT_FALSE(blocks.empty());
        // The first frame fills the first block exactly: its last octet moves on behind LI 0x01.
        EXPECT_EQ(blocks[0].data[2] & 1, 0);
        EXPECT_EQ(blocks[0].data[3], 0x01);
        std::vector<Block> firstPass;
        for (const Block& b : blocks) {
            if (firstPass.size() <= b.hdr.Id) { firstPass.push_back(b); }
        }
        EXPECT_EQ(firstPass.back().hdr.CV, 0);
        EXPECT_EQ(Frames(firstPass), frames);
        for (const Block& b : firstPass) {
            EXPECT_EQ(b.hdr.TxIndReq, 1);
            EXPECT_EQ(b.data.size(), 23u);
        }
        UlAck(static_cast<u8>(firstPass.size()), true, std::string(64, '1'));
        task_bench::Sleep(20);
        Release(0);
        task_bench::Sleep(20);
        EXPECT_TRUE(Take(RRP_CONNECT_REQ).empty());
    });
}

// LLC's purge after a change of its unacknowledged ciphering input: user data still in LLC's
// queue goes always; user data already in flows only on a test SIM; signalling stays.
TEST(RluTbf, PurgeRemovesUserDataFromFlowsOnlyOnATestSim)
{
    for (const bool testSim : {false, true}) {
        RunRlu([testSim] {
            mm_double::g_testSim[0] = testSim;
            QueueFrame(Hdr(0), Pattern(30, 1), 0, false);
            QueueFrame(Hdr(RLU_CAUSE_MM_SIGNALLING), Pattern(10, 2));
            task_bench::Sleep(20);
            Take(RRP_CONNECT_REQ);
            QueueFrame(Hdr(0), Pattern(30, 3), 0, false);   // left in LLC's queue while the TBF is asked for
            task_bench::Post(RLU_MBX, RLU_PURGE_REQ, 0, Bytes(4, 0));
            task_bench::Sleep(20);
            EXPECT_FALSE(rlu_HasLlcPdus(0, 0));
            EXPECT_EQ(rlu_HasSdusFromFlows(0, 0), !testSim);
            EXPECT_TRUE(rlu_HasSdusFromFlows(0, RLU_CAUSE_MM_SIGNALLING));
            mm_double::g_testSim[0] = false;
            Release(11);
        });
    }
}

// GMM's purge as it gives an attach attempt up: its messages of that attempt (an identity
// response held while the circuit-switched side took the radio) would reach the network ahead of
// the next attempt's request, under a TLLI the SGSN knows no context of. They go from LLC's queue
// and, with no TBF running, from the flows, without a report (GMM asked, and a report would
// match the next attempt's own reference); user data stays. A TBF that sends keeps its flows.
TEST(RluTbf, GmmsPurgeDropsItsSignallingWithoutAReport)
{
    for (const bool tbfSends : {false, true}) {
        SCOPED_TRACE(tbfSends ? "a TBF sends" : "the TBF asked for");
        static bool s_tbfSends;
        s_tbfSends = tbfSends;
        RunRlu([] {
            QueueFrame(Hdr(0), Pattern(30, 1), 0, false);
            QueueFrame(Hdr(RLU_CAUSE_MM_SIGNALLING, 0, 0, 1, RLU_PACTION_SYNCH_TX, 0x41), Pattern(20, 2));
            task_bench::Sleep(20);
            ASSERT_EQ(Take(RRP_CONNECT_REQ).size(), 1u);
            if (s_tbfSends) {
                Confirm(Cnf());
                task_bench::Sleep(20);
            }
            QueueFrame(Hdr(RLU_CAUSE_MM_SIGNALLING), Pattern(17, 3), 0, false);   // left in LLC's queue
            task_bench::Post(RLU_MBX, RLU_PURGE_REQ, 0, Bytes{RLU_CAUSE_MM_SIGNALLING, 0, 0, 0});
            task_bench::Sleep(20);
            EXPECT_FALSE(rlu_HasLlcPdus(0, RLU_CAUSE_MM_SIGNALLING));
            EXPECT_EQ(rlu_HasSdusFromFlows(0, RLU_CAUSE_MM_SIGNALLING), s_tbfSends);
            EXPECT_TRUE(rlu_HasSdusFromFlows(0, 0));
            EXPECT_TRUE(Take(RLU_SYNCH_IND).empty());
            Release(11);
        });
    }
}

// The blocks of the first transmission of each BSN, in order.
std::vector<Block> FirstPass(const std::vector<Block>& blocks)
{
    std::vector<Block> out;
    for (const Block& b : blocks) {
        if (out.size() == b.hdr.Id) { out.push_back(b); }
    }
    return out;
}

// Frames queued for SIM 0 and a TBF confirmed with `cnf`; the blocks of the first pass once
// layer 1 has sent `rounds` times.
std::vector<Block> Transfer(const std::vector<Bytes>& frames, const rrp_UlConnectCnf_t& cnf, int rounds = 10,
                            u8 mode = 0)
{
    for (size_t i = 0; i < frames.size(); ++i) { QueueFrame(Hdr(0, mode), frames[i], 0, i + 1 == frames.size()); }
    task_bench::Sleep(20);
    Take(RRP_CONNECT_REQ);
    Confirm(cnf);
    task_bench::Sleep(20);
    for (int i = 0; i < rounds; ++i) { Transmit(); }
    return TakeBlocks();
}

// LLC's frame check sequence as a receiver computes it: CRC-24 with generator 0xBBA1B5, preset
// to ones, octets least significant bit first, complemented; its low octet goes first.
u32 Fcs24(const u8* data, size_t n)
{
    u32 r = 0xFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        r ^= data[i];
        for (int k = 0; k < 8; ++k) { r = (r & 1) != 0 ? (r >> 1) ^ 0xAD85DDu : r >> 1; }
    }
    return ~r & 0xFFFFFF;
}

bool FcsValid(const Bytes& frame)
{
    if (frame.size() < 4) { return false; }
    const size_t n = frame.size();
    const u32 fcs = Fcs24(frame.data(), n - 3);
    return frame[n - 3] == (fcs & 0xFF) && frame[n - 2] == (fcs >> 8 & 0xFF) && frame[n - 1] == (fcs >> 16);
}

// GMM's ATTACH REQUEST in a UI frame on SAPI 1, 40 octets with its FCS, as the image sends it.
Bytes AttachRequestFrame()
{
    Bytes f{0x01, 0xC0, 0x01, 0x08, 0x01, 0x02, 0xE5, 0x40, 0x71, 0x08, 0x02, 0x08, 0x09, 0x10,
            0x10, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0xF1, 0x10, 0x00, 0x01, 0x00, 0x0A, 0x14,
            0x53, 0x03, 0x2B, 0x20, 0x44, 0xC7, 0x96, 0x08, 0x00};
    const u32 fcs = Fcs24(f.data(), f.size());
    f.insert(f.end(), {static_cast<u8>(fcs), static_cast<u8>(fcs >> 8), static_cast<u8>(fcs >> 16)});
    return f;
}

// One-phase access with the TLLI in every block: a TBF whose blocks were lost on the air is
// released with the request kept, and the next TBF carries the whole frame again from its first
// octet in blocks of the scheme the assignment names for TLLI blocks (CS-1, or the commanded
// CS-2 as the Osmocom cell sends it), so the receiver's reassembly gives LLC's frame with its
// FCS intact.
TEST(RluTbf, FrameResentAfterAReleaseWithRetryReachesTheReceiverWhole)
{
    struct Case {
        u8 tlliBlockCs;   // 0: TLLI blocks at CS-1; 1: at the commanded CS-2
        int lostBlocks;
        size_t blocks;    // 40 octets: 16 a CS-1 block with the TLLI, 26 a CS-2 one
        size_t octets;    // of a block, the last of CS-2 holding 7 bits
    };
    for (const Case& k : {Case{0, 1, 3, 23}, Case{0, 3, 3, 23}, Case{1, 0, 2, 34}, Case{1, 2, 2, 34}}) {
        RunRlu([k] {
            const Bytes frame = AttachRequestFrame();
            ASSERT_TRUE(FcsValid(frame));
            rrp_UlConnectCnf_t cnf = Cnf(1, true);
            cnf.TlliBlockCS = k.tlliBlockCs;
            task_bench::Post(RLU_MBX, MAC_TLLI_IND, 0, Bytes{0xE5, 0x7E, 0x72, 0x7D});
            QueueFrame(Hdr(RLU_CAUSE_MM_SIGNALLING, 1, 0, 1, 0), frame);
            task_bench::Sleep(20);
            ASSERT_EQ(Take(RRP_CONNECT_REQ).size(), 1u);
            Confirm(cnf);
            task_bench::Sleep(20);
            // Layer 1 sends some of the blocks; the network hears none of them.
            for (int i = 0; i < k.lostBlocks; ++i) {
                if (void* q = sxr_QueueRmvFirst(l1_PDataQueue)) {
                    const l1_DataReq_t h = *il_Hdr<l1_DataReq_t>(q);
                    _sxr_HFree(&q);
                    TxInd(h.Id);
                    task_bench::Sleep(20);
                }
            }
            while (void* q = sxr_QueueRmvFirst(l1_PDataQueue)) { _sxr_HFree(&q); }
            TakeBlocks();
            Release(10);
            task_bench::Sleep(20);
            ASSERT_EQ(Take(RRP_CONNECT_REQ).size(), 1u);
            Confirm(cnf);
            task_bench::Sleep(20);
            for (int i = 0; i < 6; ++i) { Transmit(); }
            const std::vector<Block> pass = FirstPass(TakeBlocks());
            ASSERT_EQ(pass.size(), k.blocks) << "TLLI block scheme " << int{k.tlliBlockCs};
            for (const Block& b : pass) {
                EXPECT_EQ(b.hdr.CS, k.tlliBlockCs);
                EXPECT_EQ(b.data.size(), k.octets);
            }
            EXPECT_EQ(pass.back().hdr.CV, 0);
            const std::vector<Bytes> got = Frames(pass);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], frame) << k.lostBlocks << " blocks lost";
            EXPECT_TRUE(FcsValid(got[0]));
            UlAck(static_cast<u8>(pass.size()), true, std::string(64, '1'), 1);
            Release(0);
        });
    }
}

// Two frames of 20 and 19 octets at CS-1 without TLLI: 40 octets with the length indicator
// fill two blocks exactly, unless the 19-octet frame is last and the 20-octet one had its last
// octet moved on.
TEST(RluBlocks, TotalBlockCountByTheFramesOrder)
{
    struct Case {
        std::vector<size_t> sizes;
        size_t blocks;
    };
    for (const Case& k : {Case{{20, 19}, 3}, Case{{19, 20}, 2}}) {
        RunRlu([k] {
            std::vector<Bytes> frames;
            for (size_t n : k.sizes) { frames.push_back(Pattern(n, static_cast<u8>(n))); }
            const std::vector<Block> pass = FirstPass(Transfer(frames, Cnf()));
            ASSERT_EQ(pass.size(), k.blocks) << k.sizes[0];
            EXPECT_EQ(pass.back().hdr.CV, 0);
            EXPECT_EQ(Frames(pass), frames);
            UlAck(static_cast<u8>(pass.size()), true, std::string(64, '1'));
            Release(0);
        });
    }
}

TEST(RluBlocks, CountdownWithBsCvMaxSixOnTwoTimeslots)
{
    RunRlu([] {
        const std::vector<Block> pass = FirstPass(Transfer({Pattern(399, 1)}, Cnf(0, false, 6, 2), 20));
        ASSERT_EQ(pass.size(), 20u);   // 399 octets, 20 a block
        const size_t last = pass.size() - 1;
        EXPECT_EQ(pass[last].hdr.CV, 0);
        EXPECT_EQ(pass[last - 4].hdr.CV, 2);
        EXPECT_EQ(pass[last - 12].hdr.CV, 6);
        EXPECT_EQ(pass[last - 13].hdr.CV, 15);
        UlAck(20, true, std::string(64, '1'));
        Release(0);
    });
}

TEST(RluBlocks, LayerOneQueueAboveThreeBlocksHoldsSendingBack)
{
    RunRlu([] {
        QueueFrame(Hdr(0), Pattern(200, 1));
        task_bench::Sleep(20);
        Take(RRP_CONNECT_REQ);
        Confirm(Cnf());
        task_bench::Sleep(200);
        EXPECT_EQ(TakeBlocks().size(), 4u);   // the fourth took the queue above 3 x 1 x 1
        EXPECT_EQ(sxr_QueueGetLoad(l1_PDataQueue), 4u);
        Transmit();
        EXPECT_EQ(TakeBlocks().size(), 4u);   // drained: four more
        for (int i = 0; i < 5; ++i) { Transmit(); }
        UlAck(10, true, std::string(64, '1'));
        Release(0);
    });
}

// RR's early release while none of the current frame's blocks has left layer 1: the queue is
// purged first, so that the blocks built with the old count are built again; the frame in hand
// ends the TBF and the countdown runs down to it without a jump. The frames behind it wait for
// the next TBF.
TEST(RluTbf, EarlyReleaseWaitsForThePurgeAndCountsDownToTheFrameInHand)
{
    RunRlu([] {
        const std::vector<Bytes> frames{Pattern(30, 1), Pattern(60, 2), Pattern(200, 3)};
        for (size_t i = 0; i < frames.size(); ++i) { QueueFrame(Hdr(0), frames[i], 0, i + 1 == frames.size()); }
        task_bench::Sleep(20);
        Take(RRP_CONNECT_REQ);
        Confirm(Cnf(0, false, 6));
        task_bench::Sleep(200);
        ASSERT_EQ(sxr_QueueGetLoad(l1_PDataQueue), 4u) << "four blocks wait at layer 1, none sent";
        (void)TakeBlocks();
        task_bench::Post(RLU_MBX, RRP_ULRELSTART_REQ, 0, Bytes(4, 0));
        task_bench::Sleep(20);
        EXPECT_EQ(Take(MAC_PURGE_DATAQ_REQ).size(), 1u) << "the unsent blocks are taken back first";
        for (int i = 0; i < 5; ++i) { Transmit(); }
        // What went on the air: each BSN's last copy before the end.
        std::vector<Block> pass;
        for (const Block& b : g_sent) {
            if (pass.size() <= b.hdr.Id) { pass.resize(b.hdr.Id + 1); }
            pass[b.hdr.Id] = b;
        }
        ASSERT_FALSE(pass.empty());
        EXPECT_EQ(pass.back().hdr.CV, 0);
        for (size_t i = 1; i < pass.size(); ++i) {
            if (pass[i - 1].hdr.CV != 15) { EXPECT_EQ(pass[i].hdr.CV, pass[i - 1].hdr.CV - 1) << "BSN " << i; }
        }
        EXPECT_EQ(Frames(pass), std::vector<Bytes>{frames[0]});
        UlAck(static_cast<u8>(pass.size()), true, std::string(64, '1'));
        task_bench::Sleep(20);
        Release(0);
        task_bench::Sleep(20);
        EXPECT_EQ(Take(RRP_CONNECT_REQ).size(), 1u) << "a new TBF for the frames left";
        Release(11);
        task_bench::Sleep(20);
    });
}

// A zero bit for a block sent too recently to have been seen leaves it alone: the age is taken
// across the wrap of the reduced frame number (sent at 42430, acknowledged at 5: 7 frames).
TEST(RluBlocks, NegativeBitForARecentBlockAcrossTheFrameNumberWrap)
{
    struct Case {
        u16 st;
        bool nacked;
    };
    for (const Case& k : {Case{5, false}, Case{17, false}, Case{18, true}}) {
        RunRlu([k] {
            QueueFrame(Hdr(0), Pattern(30, 1));
            task_bench::Sleep(20);
            Take(RRP_CONNECT_REQ);
            Confirm(Cnf(0, false, 6));
            task_bench::Sleep(20);
            Transmit(42430);
            Take(MAC_PURGE_DATAQ_REQ);
            UlAck(2, false, std::string(64, '0'), 0, k.st);
            task_bench::Sleep(20);
            // A first block negatively acknowledged empties the MAC's queue for the repeats.
            EXPECT_EQ(Take(MAC_PURGE_DATAQ_REQ).size(), k.nacked ? 1u : 0u) << k.st;
            for (int i = 0; i < 3; ++i) { Transmit(); }
            UlAck(2, true, std::string(64, '1'));
            Release(0);
        });
    }
}

TEST(RluBlocks, UnacknowledgedLastBlockGoesFiveTimes)
{
    RunRlu([] {
        const std::vector<Block> blocks = Transfer({Pattern(50, 1)}, Cnf(), 10, 1);
        const std::vector<Block> pass = FirstPass(blocks);
        ASSERT_EQ(pass.size(), 3u);
        size_t lastCopies = 0;
        for (const Block& b : blocks) { lastCopies += b.hdr.Id == 2 ? 1 : 0; }
        EXPECT_EQ(lastCopies, 5u);
        EXPECT_EQ(Frames(pass), (std::vector<Bytes>{Pattern(50, 1)}));
        Release(0);
    });
}

// The MAC's header on RLU's blocks (payload type, countdown, TFI, TI) and tshark's reading of
// them: BSN, CV, TI, the length indicators with M and E, the TLLI during contention resolution.
TEST(RluBlocks, TsharkReadsTheUplinkBlocksAsBuilt)
{
    if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
    std::vector<Block> pass;
    RunRlu([&pass] {
        task_bench::Post(RLU_MBX, MAC_TLLI_IND, 0, Bytes{0x78, 0x56, 0x34, 0xC2});
        pass = FirstPass(Transfer({Pattern(5, 1), Pattern(30, 2)}, Cnf(0, true)));
        UlAck(static_cast<u8>(pass.size()), true, std::string(64, '1'));
        Release(0);
    });
    ASSERT_EQ(pass.size(), 3u);   // 35 octets + 1 indicator, 16 a block with the TLLI
    for (size_t i = 0; i < pass.size(); ++i) {
        Bytes radio = pass[i].data;
        radio[0] = static_cast<u8>(pass[i].hdr.CV << 2);                       // payload type 0, SI 0, R 0
        radio[1] = static_cast<u8>(5 << 1 | (pass[i].hdr.Indicators & 1));    // TFI 5, TI
        std::vector<std::pair<std::string, std::string>> want{
            {"gsm_rlcmac.bsn", std::to_string(i)},
            {"gsm_rlcmac.ul.cv", std::to_string(pass[i].hdr.CV)},
            {"gsm_rlcmac.ti", "1"},
            {"gsm_rlcmac.tlli", "0xc2345678"},
        };
        if (i == 0) {
            want.push_back({"gsm_rlcmac.li", "5"});
            want.push_back({"gsm_rlcmac.me", "3"});
        }
        std::vector<std::string> fields;
        for (const auto& [k, v] : want) { fields.push_back(k); }
        const TsharkReading r = TsharkFieldsOfPdu("gsm_rlcmac_ul", radio, fields);
        for (const auto& [k, v] : want) {
            EXPECT_EQ(r.count(k) != 0 ? r.at(k) : "(none)", v) << k << " of block " << i;
        }
    }
}

// Layer 1 sends the first `n` blocks of its queue.
void TransmitFirst(size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        void* q = sxr_QueueRmvFirst(l1_PDataQueue);
        if (q == nullptr) { break; }
        const u32 id = il_Hdr<l1_DataReq_t>(q)->Id;
        g_sent.push_back(QueuedBlock(q));
        _sxr_HFree(&q);
        TxInd(id);
    }
    task_bench::Sleep(20);
}

// The running BSNs of RLU's L1_TX_DISCARD_REQ.
std::vector<u32> DiscardIds(const task_bench::Got& req)
{
    std::vector<u32> ids;
    EXPECT_EQ(req.At(0), l1_PDataQueue);
    for (size_t i = 0; i < static_cast<size_t>(req.At(1)) && 8 + 4 * i <= req.body.size(); ++i) {
        u32 id;
        std::memcpy(&id, req.body.data() + 4 + 4 * i, 4);
        ids.push_back(id);
    }
    return ids;
}

// Layer 1 drops the listed blocks still in its queue and says which, as L1_TX_DISCARD_IND.
void AnswerDiscard(const std::vector<u32>& ids)
{
    Bytes ind(4, 0);
    ind[0] = l1_PDataQueue;
    const u16 load = sxr_QueueGetLoad(l1_PDataQueue);
    for (u16 i = 0; i < load; ++i) {
        void* q = sxr_QueueRmvFirst(l1_PDataQueue);
        const u32 id = il_Hdr<l1_DataReq_t>(q)->Id;
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            (void)_sxr_QueueLast(q, l1_PDataQueue, TRUE);
            continue;
        }
        ind.insert(ind.end(), reinterpret_cast<const u8*>(&id), reinterpret_cast<const u8*>(&id) + 4);
        ++ind[1];
        _sxr_HFree(&q);
    }
    task_bench::Post(RLU_MBX, 0x000200A5u, 0, ind);
    task_bench::Sleep(20);
}

// The last version sent of each BSN, in BSN order.
std::vector<Block> LastVersions(const std::vector<Block>& blocks)
{
    std::vector<Block> out;
    for (const Block& b : blocks) {
        if (b.hdr.Id < out.size()) {
            out[b.hdr.Id] = b;
        } else if (b.hdr.Id == out.size()) {
            out.push_back(b);
        }
    }
    return out;
}

// A coding-scheme change (in the acknowledgement, by a reallocation, or the end of contention
// resolution for blocks built for CS-1 with the TLLI) takes back the blocks layer 1 has not sent;
// they are built again at the new scheme and every frame arrives whole. Blocks layer 1 sent before
// the request, or while it was on its way, stay as they were.
TEST(RluBlocks, CodingSchemeChangeRebuildsTheBlocksNotYetSent)
{
    enum class Trigger { Ack, Realloc, ContRes };
    struct Case {
        const char* name;
        Trigger trigger;
        u8 mode;                  // 0 acknowledged, 1 unacknowledged
        std::vector<size_t> sizes;
        u8 from, to;              // coding schemes
        size_t sentBefore;        // blocks layer 1 sends before the change
        size_t sentBetween;       // blocks it sends while the discard is on its way
    };
    const Case cases[] = {
        {"CS-1 to CS-4, nothing sent", Trigger::Ack, 0, {200}, 0, 3, 0, 0},
        {"CS-4 to CS-1, one block sent", Trigger::Ack, 0, {150, 60}, 3, 0, 1, 0},
        {"flush frame's moved octet taken back", Trigger::Ack, 0, {20, 19, 1, 60}, 0, 1, 0, 0},
        {"layer 1 sends two meanwhile", Trigger::Ack, 0, {200}, 0, 2, 0, 2},
        {"unacknowledged, last block taken back", Trigger::Ack, 1, {50}, 0, 2, 1, 0},
        {"reallocation purges", Trigger::Realloc, 1, {300}, 0, 3, 1, 0},
        {"contention resolved at CS-2", Trigger::ContRes, 0, {40, 40}, 1, 1, 1, 0},
    };
    for (const Case& k : cases) {
        RunRlu([&k] {
            std::vector<Bytes> frames;
            for (size_t i = 0; i < k.sizes.size(); ++i) { frames.push_back(Pattern(k.sizes[i], static_cast<u8>(i + 1))); }
            const bool contRes = k.trigger == Trigger::ContRes;
            if (contRes) { task_bench::Post(RLU_MBX, MAC_TLLI_IND, 0, Bytes{0x78, 0x56, 0x34, 0xC2}); }
            for (size_t i = 0; i < frames.size(); ++i) { QueueFrame(Hdr(0, k.mode), frames[i], 0, i + 1 == frames.size()); }
            task_bench::Sleep(20);
            Take(RRP_CONNECT_REQ);
            Confirm(Cnf(k.from, contRes));
            task_bench::Sleep(20);
            TransmitFirst(k.sentBefore);
            const std::vector<Block> before = TakeBlocks();
            std::vector<u32> queued;
            for (const Block& b : before) {
                if (b.hdr.Id >= k.sentBefore && std::find(queued.begin(), queued.end(), b.hdr.Id) == queued.end()) {
                    queued.push_back(b.hdr.Id);
                }
            }
            ASSERT_FALSE(queued.empty()) << k.name;
            switch (k.trigger) {
            case Trigger::Ack: UlAck(0, false, std::string(64, '0'), k.to); break;
            case Trigger::Realloc: Confirm(Cnf(k.to)); break;
            case Trigger::ContRes: task_bench::Post(RLU_MBX, MAC_CONTRES_IND, 0, Bytes(4, 0)); break;
            }
            task_bench::Sleep(20);
            if (k.trigger != Trigger::Realloc) {
                const std::vector<task_bench::Got> req = Take(L1_TX_DISCARD_REQ);
                ASSERT_EQ(req.size(), 1u) << k.name;
                EXPECT_EQ(DiscardIds(req[0]), queued) << k.name;
                // Nothing is built while the answer is outstanding.
                EXPECT_TRUE(TakeBlocks().empty()) << k.name;
                TransmitFirst(k.sentBetween);
                AnswerDiscard(DiscardIds(req[0]));
            }
            for (int i = 0; i < 20; ++i) { Transmit(); }
            // What went on the air: a block taken back never left, its rebuilt one did.
            const std::vector<Block> last = LastVersions(g_sent);
            ASSERT_FALSE(last.empty()) << k.name;
            EXPECT_EQ(last.back().hdr.CV, 0) << k.name;
            EXPECT_EQ(Frames(last), frames) << k.name;
            const size_t kept = k.sentBefore + k.sentBetween;
            for (const Block& b : last) {
                const u8 cs = b.hdr.Id < kept ? (contRes ? 0 : k.from) : k.to;
                EXPECT_EQ(b.hdr.CS, cs) << k.name << ", block " << b.hdr.Id;
                EXPECT_EQ(b.data.size(), static_cast<size_t>(osmo_gprs_ul_block_size_bytes(static_cast<osmo_gprs_cs>(OSMO_GPRS_CS1 + cs))))
                    << k.name << ", block " << b.hdr.Id;
                EXPECT_EQ((b.hdr.Indicators & 1) != 0, contRes && b.hdr.Id < kept) << k.name << ", block " << b.hdr.Id;
            }
            if (k.mode == 0) { UlAck(static_cast<u8>(last.size()), true, std::string(64, '1')); }
            Release(0);
        });
    }
}

// The network's side of an uplink TBF: it receives what layer 1 sends except the blocks its
// seeded air loses, keeps the receive window and answers each round with its bitmap, as a PCU's
// PACKET UPLINK ACK/NACK carries it, and commands a coding scheme.
class UplinkPeer {
public:
    UplinkPeer(u32 seed, unsigned lossPercent) : rng_(seed), loss_(lossPercent) {}

    // Layer 1 sends its queue at frame `fn`; the air loses some; RLU's discards are answered.
    void Round(u16 fn)
    {
        for (const task_bench::Got& req : Take(L1_TX_DISCARD_REQ)) { AnswerDiscard(DiscardIds(req)); }
        while (void* q = sxr_QueueRmvFirst(l1_PDataQueue)) {
            const Block b = QueuedBlock(q);
            const l1_DataReq_t h = *il_Hdr<l1_DataReq_t>(q);
            _sxr_HFree(&q);
            if (h.TxIndReq != 0) { TxInd(h.Id, fn); }
            ++sent_;
            if (rng_() % 100 < loss_) { continue; }
            Receive(b);
        }
        task_bench::Sleep(20);
    }

    // PACKET UPLINK ACK/NACK: SSN V(R), the bitmap of the 64 BSNs before it, FAI once the block
    // with CV 0 and all before it are in.
    void Acknowledge(u8 cs, u16 st)
    {
        std::string bits(64, '0');
        for (u32 u = 0; u < 64; ++u) {
            const u32 bsn = vr_ + u;
            if (bsn >= 64 && got_.count(bsn - 64) != 0) { bits[u] = '1'; }
        }
        UlAck(static_cast<u8>(vr_ & 127), Complete(), bits, cs, st);
        task_bench::Sleep(20);
    }

    bool Complete() const { return end_ != 0 && vq_ == end_; }
    size_t Sent() const { return sent_; }
    // The blocks in BSN order, as the network took them first.
    std::vector<Block> Blocks() const
    {
        std::vector<Block> out;
        for (u32 bsn = 0; got_.count(bsn) != 0; ++bsn) { out.push_back(got_.at(bsn)); }
        return out;
    }

private:
    void Receive(const Block& b)
    {
        // The 7-bit BSN placed in the window [V(Q), V(Q) + 64).
        const u32 bsn = vq_ + ((static_cast<u32>(b.data[2] >> 1) - vq_) & 127);
        if (bsn >= vq_ + 64) { return; }
        got_.emplace(bsn, b);
        if (bsn + 1 > vr_) { vr_ = bsn + 1; }
        if (b.hdr.CV == 0) { end_ = bsn + 1; }
        while (got_.count(vq_) != 0) { ++vq_; }
    }

    std::mt19937 rng_;
    unsigned loss_;
    std::map<u32, Block> got_;
    u32 vq_ = 0, vr_ = 0, end_ = 0;
    size_t sent_ = 0;
};

// LLC frames of 1 to 1560 octets over an uplink TBF whose air loses blocks: the negative bits
// bring them again, the window wraps the 128 BSNs more than once, a coding scheme commanded
// halfway rebuilds what was still queued, and the network reassembles every frame whole and in
// order. Unacknowledged mode on a clean air carries them all the same.
TEST(RluTransfer, FramesArriveWholeThroughALossyAir)
{
    struct Case {
        u8 mode;
        unsigned loss;
        u32 seed;
        u8 cs, laterCs;
    };
    const Case cases[] = {
        {0, 10, 1, 0, 1}, {0, 25, 2, 1, 3}, {0, 5, 3, 3, 0}, {1, 0, 4, 0, 2}, {1, 0, 5, 0, 0},
    };
    const std::vector<size_t> sizes = {1, 2, 19, 20, 21, 22, 150, 500, 1023, 1559, 1560};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(k.mode) << " seed " << k.seed);
        RunRlu([&k, &sizes] {
            std::vector<Bytes> frames;
            for (size_t i = 0; i < sizes.size(); ++i) { frames.push_back(Pattern(sizes[i], static_cast<u8>(7 * i + 1))); }
            for (size_t i = 0; i < frames.size(); ++i) { QueueFrame(Hdr(0, k.mode), frames[i], 0, i + 1 == frames.size()); }
            task_bench::Sleep(20);
            ASSERT_EQ(Take(RRP_CONNECT_REQ).size(), 1u);
            Confirm(Cnf(k.cs));
            task_bench::Sleep(20);
            UplinkPeer net(k.seed, k.loss);
            u16 fn = 0;
            u8 cs = k.cs;
            int round = 0;
            for (; round < 4000 && !net.Complete(); ++round) {
                fn = static_cast<u16>((fn + 60) % 42432);
                net.Round(fn);
                if (round == 40) { cs = k.laterCs; }
                if (round % 3 == 2 || round == 40) { net.Acknowledge(cs, fn); }
            }
            ASSERT_TRUE(net.Complete()) << "mode " << int(k.mode) << " seed " << k.seed << ": " << round << " rounds";
            EXPECT_EQ(Frames(net.Blocks()), frames) << "mode " << int(k.mode) << " seed " << k.seed;
            if (k.loss != 0) { EXPECT_GT(net.Sent(), net.Blocks().size()) << "blocks went again"; }
            // The final acknowledgement; an unacknowledged TBF's last block goes out its five times.
            net.Acknowledge(cs, fn);
            for (int i = 0; i < 10; ++i) { net.Round(static_cast<u16>((fn + 60 * i) % 42432)); }
            EXPECT_TRUE(Take(RRP_ULREL_REQ).empty()) << "no abnormal release";
            Release(0);
            task_bench::Sleep(20);
            EXPECT_TRUE(Take(RRP_CONNECT_REQ).empty()) << "nothing left for another TBF";
        });
    }
}

TEST(RluTestMode, SizeLimitsOfTestModeA)
{
    struct Case {
        u16 size;
        bool taken;
    };
    for (const Case& k : {Case{139, false}, Case{140, true}, Case{1560, true}, Case{1561, false}}) {
        RunRlu([k] {
            sap_StackCfg[0].TstLlcPduSize = k.size;
            task_bench::Post(RLU_MBX, RLU_TESTMODE_REQ, 0, Bytes{0, 0, 0, 0});
            task_bench::Sleep(20);
            const std::vector<task_bench::Got> req = Take(RRP_CONNECT_REQ);
            ASSERT_EQ(req.size(), k.taken ? 1u : 0u) << k.size;
            if (k.taken) {
                EXPECT_EQ(req[0].At(0) & 0x02, 0x02);   // unacknowledged
                // PduNumber 0: the TBF is counted for 65535 frames of the configured size.
                EXPECT_EQ(rlu_Data[0].NbReqTstSdu, 65535u);
                EXPECT_EQ(rlu_Data[0].NbSduBytes, 65535u * k.size);
                Release(11);
            }
            sap_StackCfg[0].TstLlcPduSize = 0;
        });
    }
}

TEST(RluTestMode, ModeBLoopsBlocksOnlyOnceTheUplinkIsSetUp)
{
    RunRlu([] {
        task_bench::Post(RLU_MBX, RLU_TESTMODE_REQ, 0, Bytes{0, 0, 1, 0});
        task_bench::Sleep(20);
        std::vector<task_bench::Got> req = Take(RRP_CONNECT_REQ);
        ASSERT_EQ(req.size(), 1u);
        EXPECT_EQ(req[0].body, (Bytes{0xA3, 0, 0, 0, 255, 0, 1, 255}));
        const auto loop = [] {
            Bytes body(sizeof(IlBody_t) + 23, 0);
            IlBody_t il{};
            il.Hdr.Raw[0] = 4;   // TN
            il.DataOffset = 2;
            il.DataLen = 23;
            std::memcpy(body.data(), &il, sizeof il);
            body[sizeof il] = 0x4F;   // payload type 01 kept, the rest rewritten
            body[sizeof il + 2] = 0x11;
            task_bench::Post(RLU_MBX, 0x000D0002u, 0, body);
            task_bench::Sleep(20);
        };
        loop();
        EXPECT_TRUE(TakeBlocks().empty());
        Confirm(Cnf(2));
        task_bench::Sleep(20);
        EXPECT_EQ(Take(0x000D0003u).size(), 1u);   // RLD told to loop
        EXPECT_EQ(Take(RR_TESTMODE_REQ).size(), 1u);
        loop();
        const std::vector<Block> looped = TakeBlocks();
        ASSERT_EQ(looped.size(), 1u);
        EXPECT_EQ(looped[0].data[0], 0x7C);
        EXPECT_EQ(looped[0].data[2], 0x11);
        EXPECT_EQ(looped[0].hdr.CS, 2);
        EXPECT_EQ(looped[0].hdr.CV, 15);
        EXPECT_EQ(looped[0].hdr.TN, 4);
        Release(0);
    });
}

TEST(RluFlowControl, CongestionReportedAndReleased)
{
    RunRlu([] {
        for (int i = 0; i < 26; ++i) { QueueFrame(Hdr(RLU_CAUSE_MM_SIGNALLING), Pattern(1560, static_cast<u8>(i)), 0, i == 25); }
        task_bench::Sleep(50);
        std::vector<task_bench::Got> ind = Take(RLU_ULCONGEST_IND);
        ASSERT_EQ(ind.size(), 1u);
        EXPECT_EQ(ind[0].At(0), 1);
        Release(11);
        task_bench::Sleep(20);
        ind = Take(RLU_ULCONGEST_IND);
        ASSERT_EQ(ind.size(), 1u);
        EXPECT_EQ(ind[0].At(0), 0);
    });
}

// The block of each coding scheme is as long as libosmocore's uplink block of that scheme.
TEST(RluBlocks, BlockSizesPerCodingSchemeAsLibosmocore)
{
    for (u8 cs = 0; cs < 4; ++cs) {
        RunRlu([cs] {
            const std::vector<Block> pass = FirstPass(Transfer({Pattern(10, 1)}, Cnf(cs)));
            ASSERT_EQ(pass.size(), 1u);
            EXPECT_EQ(pass[0].hdr.CS, cs);
            EXPECT_EQ(pass[0].data.size(), static_cast<size_t>(osmo_gprs_ul_block_size_bytes(static_cast<osmo_gprs_cs>(OSMO_GPRS_CS1 + cs))));
            // The octet holding the spare bits is zero, the usable ones before it filler.
            if (cs > 0) { EXPECT_EQ(pass[0].data.back(), 0); }
            EXPECT_EQ(pass[0].data[pass[0].data.size() - (cs > 0 ? 2 : 1)], 0x2B);
            UlAck(1, true, std::string(64, '1'));
            Release(0);
        });
    }
}

// Acknowledgements with any starting sequence number, bitmap, coding scheme and frame number,
// transmission reports of any block, discard and purge answers and short messages, in both RLC modes
// while a TBF runs: RLU neither stops nor reads or writes outside its tables (ASan, UBSan).
TEST(RluRobustness, SeededAcknowledgementsAndReports)
{
    RunRlu([] {
        std::mt19937 rng(4931);
        for (int round = 0; round < 4; ++round) {
            const u8 mode = static_cast<u8>(round & 1);
            for (int i = 0; i < 6; ++i) { QueueFrame(Hdr(0, mode), Pattern(1 + rng() % 600, static_cast<u8>(i)), 0, i == 5); }
            task_bench::Sleep(20);
            Confirm(Cnf(static_cast<u8>(rng() % 4), round >= 2, static_cast<u8>(rng() % 16), static_cast<u8>(1 + rng() % 4)));
            for (int i = 0; i < 150; ++i) {
                switch (rng() % 5) {
                case 0: {
                    std::string bits(64, '0');
                    for (char& b : bits) { b = rng() % 2 != 0 ? '1' : '0'; }
                    UlAck(static_cast<u8>(rng() % 128), rng() % 16 == 0, bits, static_cast<u8>(rng()), static_cast<u16>(rng()));
                    break;
                }
                case 1: TxInd(rng() % 300, static_cast<u16>(rng())); break;
                case 2: Transmit(static_cast<u16>(rng() % 42432)); break;
                case 3: task_bench::Post(RLU_MBX, MAC_ULACK_IND, 0, Bytes(rng() % 14, 0xFF)); break;
                default: {
                    // Discard and purge answers naming any blocks, their count beyond the list at times.
                    Bytes ind(4, 0);
                    const u32 n = rng() % 6;
                    ind[1] = static_cast<u8>(n + rng() % 3);
                    for (u32 j = 0; j < n; ++j) {
                        const u32 id = rng() % 300;
                        ind.insert(ind.end(), reinterpret_cast<const u8*>(&id), reinterpret_cast<const u8*>(&id) + 4);
                    }
                    task_bench::Post(RLU_MBX, rng() % 2 != 0 ? 0x000200A5u : 0x000200A3u, 0, ind);
                    break;
                }
                }
            }
            task_bench::Sleep(50);
            Release(11);
            task_bench::Sleep(20);
            task_bench::Received().clear();
        }
    });
}

TEST(RluTask, SimIndexOtherThanZeroOrOneIsRefused)
{
    RunRlu([] {
        task_bench::Post(RLU_MBX, RRP_ULREL_IND, 2, Bytes{0, 0, 0, 0});
        task_bench::Post(RLU_MBX, RLU_SUSPEND_REQ, 2, Bytes(4, 0));
        task_bench::PostEvent(RLU_MBX, {sxs_TimerIdForSim(RLU_QUEUEDATA_REQ, 3), 0, 0, 0});
        task_bench::Sleep(20);
        EXPECT_TRUE(Take(RRP_ULREL_REQ).empty());
        EXPECT_FALSE(rlu_HasLlcPdus(2, 0));
        EXPECT_FALSE(rlu_HasSdusFromFlows(2, 0));
    });
}

}  // namespace
