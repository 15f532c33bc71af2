/*
 * Drives the LAPDm task between two doubles, a layer 1 and an RR, from one self-restarting block
 * timer. Each tick lets the network catch up with simulated time, runs the network commands the
 * scenario has queued, then moves at most one frame up and one down. Requests from RrPost() and
 * frames from PostFrame() skip the timer and go straight to LAPDm's mailbox. The state is global
 * to the file and reset by Run(), so runs must follow one another, and the results of one stay
 * readable until the next begins.
 */
#include "lap_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>

#include "il_window.h"
#include "itf_l1.h"
#include "itf_lap.h"
#include "lap.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxr_tksd.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace lap_test {
namespace {

constexpr u32 kL1BlockTimer = 0x40028001u;   // the double's block clock, bit 30: a stack timer

Config g_config;
bool g_done;
bool g_holdUplink;
std::vector<AirFrame> g_air;
// Filled only when there is no peer; TakeUplink() empties it.
std::vector<AirFrame> g_taken;
// Gives Net() an empty list to refer to when a run has no network.
std::vector<NetEvent> g_noNet;
std::deque<std::function<void()>> g_netCommands;
u32 g_uplinkIndex, g_downlinkIndex;
std::unique_ptr<lapdm_net::LapdmNetwork> g_network;

// ---- Layer 1 ----

void SendTxInd(void* frame)
{
    // Copied by value from the frame's header. The request itself names the mailbox for the answer
    // and the Id to echo, and one with TxIndReq 0 gets no answer.
    const l1_DataReq_t req = *il_Hdr<l1_DataReq_t>(frame);
    if (req.TxIndReq == 0) { return; }
    void* ind = _sxr_HMalloc(sizeof(MsgHead_t) + sizeof(l1_TxInd_t), SXR_POOL_IDX);
    std::memset(ind, 0, sizeof(MsgHead_t) + sizeof(l1_TxInd_t));
    il_Head(ind)->Id = L1_TX_IND;
    il_Head(ind)->SimId = il_Head(frame)->SimId;
    auto* body = reinterpret_cast<l1_TxInd_t*>(static_cast<u8*>(ind) + sizeof(MsgHead_t));
    body->Id = req.Id;
    body->T200 = g_config.t200Frames;
    sxr_Send(ind, req.Mbx, 0);
}

// One uplink block: SAPI 0 frames first, then SAPI 3 (TS 44.006 5.8.1 priority on the DCCH).
void Uplink()
{
    // While held, frames stay in their queues and get no L1_TX_IND; the block timer keeps running.
    if (g_holdUplink) { return; }
    void* frame = sxr_QueueRmvFirst(l1_Sapi0FacchQueue);
    if (frame == nullptr) { frame = sxr_QueueRmvFirst(l1_Sapi3Queue); }
    if (frame == nullptr) { return; }
    const IlBody_t* body = il_Body(frame);
    // Takes 23 octets from DataOffset whatever DataLen says, so the recorded frame includes any
    // fill octets.
    std::vector<u8> octets(body->Data + body->DataOffset, body->Data + body->DataOffset + 23);
    // The index counts frames, not blocks: an empty block does not advance it. A dropped frame is
    // still recorded and still gets its L1_TX_IND, as a sender cannot see a loss on the air.
    const bool dropped = g_config.dropUplink(g_uplinkIndex++);
    g_air.push_back({true, dropped, octets, sim::Chip::Current().Now()});
    if (g_config.peer) {
        if (!dropped) { g_network->Uplink(octets); }
    } else {
        g_taken.push_back(g_air.back());
    }
    // Must come before the free, since it reads the request out of the frame.
    SendTxInd(frame);
    _sxr_HFree(&frame);
}

void PostL1DataInd(const std::vector<u8>& octets, bool sacch, u16 capacity, u32 sim)
{
    // DataLen is an end position counted from Data, not a length: 23 octets on the SACCH start at
    // 2 and give DataLen 25. The area grows to that if capacity is smaller.
    const u8 start = sacch ? 2 : 0;
    const u16 area = std::max<u16>(capacity, static_cast<u16>(start + octets.size()));
    void* msg = _sxr_HMalloc(IL_MSG_DATA_START + area, SXR_POOL_IDX);
    std::memset(msg, 0, IL_MSG_DATA_START + area);
    il_Head(msg)->Id = L1_DATA_IND;
    il_Head(msg)->SimId = sim;
    il_Hdr<l1_DataInd_t>(msg)->ChnId = sacch ? L1_SACCH_ID : L1_SDCCH_ID;
    IlBody_t* body = il_Body(msg);
    body->DataOffset = start;
    body->DataLen = static_cast<u16>(start + octets.size());
    if (!octets.empty()) { std::memcpy(body->Data + start, octets.data(), octets.size()); }
    sxr_Send(msg, LAP_MBX, 0);
}

void Downlink()
{
    const auto frame = g_network->Downlink();
    if (!frame) { return; }
    const std::vector<u8>& octets = *frame;
    const bool dropped = g_config.dropDownlink(g_downlinkIndex++);
    g_air.push_back({false, dropped, octets, sim::Chip::Current().Now()});
    if (!dropped) { PostL1DataInd(octets, false, 0, 0); }
}

// The order matters: the clock is set before commands start timers, and uplink goes before
// downlink so that a reply the network queues at once can leave in the same block.
void Block()
{
    if (g_config.peer) {
        g_network->Poll();
        while (!g_netCommands.empty()) {
            auto command = std::move(g_netCommands.front());
            g_netCommands.pop_front();
            command();
        }
    }
    Uplink();
    if (g_config.peer) { Downlink(); }
}

void StartBlockTimer()
{
    // Multiplying before dividing keeps the precision: 51 frames give 50135040 / 13000 = 3856. The
    // product fits in 32 bits up to 4369 frames.
    sxs_StartTimer(static_cast<u32>(g_config.blockFrames) * 983040u / 13000u, kL1BlockTimer, nullptr, FALSE, L1_MBX);
}

void L1Init()
{
    // The queues come first because the first block already reads them.
    l1s_NewTxQueues();
    StartBlockTimer();
}
void L1Msg(void* msg) { _sxr_HFree(&msg); }
void L1Timer(u32*)
{
    // Not restarting the timer is what lets the system go quiet after Done(); frames still queued
    // then are not sent.
    if (g_done) { return; }
    Block();
    StartBlockTimer();
}
constexpr sxs_TaskParse_t kL1Parse{L1Init, L1Msg, L1Timer, L1_MBX};

// ---- RR ----

bool IsDataIndication(u32 id) { return id == LAP_DATA_IND || id == LAP_UNIT_DATA_IND; }

// A data indication's window must lie inside its block: checked as it arrives.
void RrMsgParse(void* msg)
{
    // Recorded first, because the check below reads the newest entry back.
    task_bench::Record(msg, LAP_RR_MBX);
    const task_bench::Got& got = task_bench::Received().back();
    if (IsDataIndication(got.id) && !il_WindowOf(got.body).inside) {
        ADD_FAILURE_AT(__FILE__, __LINE__) << "data indication window outside its block";
    }
}
constexpr sxs_TaskParse_t kRrParse{nullptr, RrMsgParse, [](u32*) {}, LAP_RR_MBX};

// A data indication yields payload and header octets and leaves body empty; other messages yield
// body alone. Without a header in the window, hdr0 and hdr1 stay 0.
RrMsg RrMsgOf(const task_bench::Got& g)
{
    RrMsg m{g.id, g.sim, {}, {}, 0, 0, g.at};
    if (!IsDataIndication(m.id)) {
        m.body = g.body;
        return m;
    }
    il_Window window = il_WindowOf(g.body);
    if (!window.hdr.empty()) {
        m.hdr0 = window.hdr[0];
        m.hdr1 = window.hdr[1];
    }
    m.payload = std::move(window.data);
    return m;
}

constexpr sxs_TaskCfg_t kStack[] = {
    sxs_StackTask(SXS_TASK_L1, kL1Parse),
    sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
    sxs_StackTask(SXS_TASK_RR, kRrParse),
};

}  // namespace

sim::RunResult Run(sim::Chip& chip, const Config& config, void (*scenario)())
{
    g_config = config;
    g_done = false;
    g_holdUplink = false;
    g_air.clear();
    g_taken.clear();
    g_netCommands.clear();
    g_uplinkIndex = g_downlinkIndex = 0;
    g_noNet.clear();
    g_network.reset();   // the last run's network is kept until now: its events are looked at after it
    // Created before the tasks start, as the first block uses it. Without a peer it stays null and
    // queued network commands are never run.
    if (config.peer) { g_network = std::make_unique<lapdm_net::LapdmNetwork>(config.netT200Ms); }
    const sim::RunResult r = task_bench::Run(
        chip, {.stack = kStack, .scenario = scenario, .limit = sim::Seconds(config.limitSeconds), .endRow = false});
    return r;
}

void RrPost(u32 id, u8 sapi, const std::vector<u8>& l3, u8 chan, u8 offset, u32 sim)
{
    const u32 size = IL_MSG_DATA_START + offset + l3.size();
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memset(msg, 0xA5, size);   // poison: LAPDm must not read what RR did not fill
    // Clears the headers only, so the head room in front of the message keeps the poison. With
    // offset 8 and 45 octets, DataLen becomes 53.
    std::memset(msg, 0, IL_MSG_DATA_START);
    il_Head(msg)->Id = id;
    il_Head(msg)->SimId = sim;
    il_Body(msg)->Hdr.Raw[0] = sapi;
    il_Body(msg)->Hdr.Raw[1] = chan;
    il_Body(msg)->DataOffset = offset;
    il_Body(msg)->DataLen = static_cast<u16>(offset + l3.size());
    if (!l3.empty()) { std::memcpy(il_Body(msg)->Data + offset, l3.data(), l3.size()); }
    sxr_Send(msg, LAP_MBX, 0);
}

void Sleep(u32 ms) { task_bench::Sleep(ms); }

// Counts what has already arrived too, so waiting for a second message of the same id needs count
// 2; with 1 it returns at once.
bool WaitRr(u32 id, size_t count, u32 maxMs)
{
    return task_bench::WaitUntil([&] { return RrOf(id).size() >= count; }, maxMs, 10);
}

bool WaitNet(u8 rslType, size_t count, u32 maxMs)
{
    return task_bench::WaitUntil([&] { return NetOf(rslType).size() >= count; }, maxMs, 10);
}

void NetSend(u8 sapi, const std::vector<u8>& l3)
{
    // Captures the octets by value, since the command runs in a later block, when the caller's
    // vector may be gone.
    g_netCommands.push_back([sapi, l3] { g_network->Send(sapi, l3); });
}

void NetRelease(u8 sapi, bool local)
{
    g_netCommands.push_back([sapi, local] { g_network->Release(sapi, local); });
}

void NetEstablish(u8 sapi)
{
    g_netCommands.push_back([sapi] { g_network->Establish(sapi); });
}

void NewNetworkChannel()
{
    g_netCommands.push_back([] { g_network->Reopen(); });
}

void PostFrame(const std::vector<u8>& octets, bool sacch, u16 capacity, u32 sim)
{
    // Bypasses the block timer, the loss settings and the Air() record.
    PostL1DataInd(octets, sacch, capacity, sim);
}

std::vector<AirFrame> TakeUplink() { return std::exchange(g_taken, {}); }
void HoldUplink(bool hold) { g_holdUplink = hold; }

void Done() { g_done = true; }

std::vector<AirFrame>& Air() { return g_air; }
std::vector<RrMsg> Rr() { return RrOf(task_bench::ToMailbox(LAP_RR_MBX)); }
std::vector<NetEvent>& Net() { return g_network != nullptr ? g_network->Events() : g_noNet; }

std::vector<RrMsg> RrOf(u32 id) { return RrOf(task_bench::Message(id)); }

std::vector<RrMsg> RrOf(const task_bench::Filter& filter)
{
    std::vector<RrMsg> out;
    for (const task_bench::Got& g : task_bench::Of(filter)) { out.push_back(RrMsgOf(g)); }
    return out;
}

std::vector<NetEvent> NetOf(u8 rslType)
{
    return g_network != nullptr ? g_network->EventsOf(rslType) : std::vector<NetEvent>{};
}

u32 BlocksInUse() { return task_bench::BlocksInUse(); }

std::string Hex(const std::vector<u8>& octets)
{
    std::string s;
    char two[4];
    for (u8 o : octets) {
        std::snprintf(two, sizeof two, "%02x", o);
        s += two;
    }
    return s;
}

}  // namespace lap_test
