#include "lap_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>

extern "C" {
#include <osmocom/core/application.h>
#include <osmocom/core/logging.h>
#include <osmocom/core/msgb.h>
#include <osmocom/gsm/tlv.h>
#include <osmocom/core/timer.h>
#include <osmocom/gsm/lapdm.h>
#include <osmocom/gsm/protocol/gsm_08_58.h>
#include <osmocom/gsm/rsl.h>
}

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
constexpr u8 kChanNr = RSL_CHAN_SDCCH4_ACCH;  // SDCCH/4, subchannel 0

Config g_config;
bool g_done;
bool g_holdUplink;
std::vector<AirFrame> g_air;
std::vector<AirFrame> g_taken;
std::vector<NetEvent> g_net;
std::deque<std::function<void()>> g_netCommands;
u32 g_uplinkIndex, g_downlinkIndex;
lapdm_channel* g_lc;

void SetOsmoClock()
{
    const sim::Time now = sim::Chip::Current().Now();
    timespec* ts = osmo_clock_override_gettimespec(CLOCK_MONOTONIC);
    ts->tv_sec = static_cast<time_t>(now / sim::kUnitsPerSecond);
    ts->tv_nsec = static_cast<long>((now % sim::kUnitsPerSecond) * 1000000000ull / sim::kUnitsPerSecond);
}

// ---- The network's layer 3 behind libosmocore's LAPDm ----

int NetL3(msgb* msg, lapdm_entity*, void*)
{
    const auto* rll = reinterpret_cast<const abis_rsl_rll_hdr*>(msgb_data(msg));
    NetEvent event{rll->c.msg_type, static_cast<u8>(rll->link_id & 7), {}};
    tlv_parsed tp;
    const int headerLen = sizeof(abis_rsl_rll_hdr);
    if (msgb_length(msg) > headerLen &&
        rsl_tlv_parse(&tp, msgb_data(msg) + headerLen, msgb_length(msg) - headerLen) >= 0 &&
        TLVP_PRESENT(&tp, RSL_IE_L3_INFO)) {
        event.l3.assign(TLVP_VAL(&tp, RSL_IE_L3_INFO), TLVP_VAL(&tp, RSL_IE_L3_INFO) + TLVP_LEN(&tp, RSL_IE_L3_INFO));
    }
    g_net.push_back(event);
    msgb_free(msg);
    return 0;
}

int NetL1(osmo_prim_hdr* oph, void*)
{
    if (oph->msg != nullptr) { msgb_free(oph->msg); }
    return 0;
}

void OpenNetwork()
{
    g_lc = new lapdm_channel{};
    const int t200[_NR_DL_SAPI] = {g_config.netT200Ms, g_config.netT200Ms};
    lapdm_channel_init3(g_lc, LAPDM_MODE_BTS, t200, t200, GSM_LCHAN_SDCCH, "net");
    lapdm_channel_set_flags(g_lc, LAPDM_ENT_F_POLLING_ONLY);
    lapdm_channel_set_l1(g_lc, NetL1, nullptr);
    lapdm_channel_set_l3(g_lc, NetL3, nullptr);
}

void CloseNetwork()
{
    if (g_lc == nullptr) { return; }
    lapdm_channel_exit(g_lc);
    delete g_lc;
    g_lc = nullptr;
}

void ToNetwork(const std::vector<u8>& octets)
{
    msgb* msg = msgb_alloc_headroom(128, 64, "ul");
    msg->l2h = msgb_put(msg, octets.size());
    std::memcpy(msg->l2h, octets.data(), octets.size());
    osmo_phsap_prim pp{};
    osmo_prim_init(&pp.oph, SAP_GSM_PH, PRIM_PH_DATA, PRIM_OP_INDICATION, msg);
    pp.u.data.chan_nr = kChanNr;
    pp.u.data.link_id = 0;
    lapdm_phsap_up(&pp.oph, &g_lc->lapdm_dcch);
}

// ---- Layer 1 ----

void SendTxInd(void* frame)
{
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
    if (g_holdUplink) { return; }
    void* frame = sxr_QueueRmvFirst(l1_Sapi0FacchQueue);
    if (frame == nullptr) { frame = sxr_QueueRmvFirst(l1_Sapi3Queue); }
    if (frame == nullptr) { return; }
    const IlBody_t* body = il_Body(frame);
    std::vector<u8> octets(body->Data + body->DataOffset, body->Data + body->DataOffset + 23);
    const bool dropped = g_config.dropUplink(g_uplinkIndex++);
    g_air.push_back({true, dropped, octets, sim::Chip::Current().Now()});
    if (g_config.peer) {
        if (!dropped) { ToNetwork(octets); }
    } else {
        g_taken.push_back(g_air.back());
    }
    SendTxInd(frame);
    _sxr_HFree(&frame);
}

void PostL1DataInd(const std::vector<u8>& octets, bool sacch, u16 capacity, u32 sim)
{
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
    osmo_phsap_prim pp{};
    if (lapdm_phsap_dequeue_prim(&g_lc->lapdm_dcch, &pp) != 0) { return; }
    const u8* l2 = static_cast<const u8*>(msgb_l2(pp.oph.msg));
    std::vector<u8> octets(l2, l2 + msgb_l2len(pp.oph.msg));
    msgb_free(pp.oph.msg);
    const bool dropped = g_config.dropDownlink(g_downlinkIndex++);
    g_air.push_back({false, dropped, octets, sim::Chip::Current().Now()});
    if (!dropped) { PostL1DataInd(octets, false, 0, 0); }
}

void Block()
{
    if (g_config.peer) {
        SetOsmoClock();
        osmo_timers_prepare();
        osmo_timers_update();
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
    sxs_StartTimer(static_cast<u32>(g_config.blockFrames) * 983040u / 13000u, kL1BlockTimer, nullptr, FALSE, L1_MBX);
}

void L1Init()
{
    l1s_NewTxQueues();
    StartBlockTimer();
}
void L1Msg(void* msg) { _sxr_HFree(&msg); }
void L1Timer(u32*)
{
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
    task_bench::Record(msg, LAP_RR_MBX);
    const task_bench::Got& got = task_bench::Received().back();
    if (IsDataIndication(got.id) && !il_WindowOf(got.body).inside) {
        ADD_FAILURE_AT(__FILE__, __LINE__) << "data indication window outside its block";
    }
}
constexpr sxs_TaskParse_t kRrParse{nullptr, RrMsgParse, [](u32*) {}, LAP_RR_MBX};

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
    g_net.clear();
    g_netCommands.clear();
    g_uplinkIndex = g_downlinkIndex = 0;
    if (config.peer) {
        static bool quiet = [] {   // libosmocore logs to stderr unless told otherwise
            static const log_info info{};
            osmo_init_logging2(nullptr, &info);
            log_set_all_filter(osmo_stderr_target, 0);
            log_set_log_level(osmo_stderr_target, LOGL_FATAL);
            return true;
        }();
        (void)quiet;
        osmo_clock_override_enable(CLOCK_MONOTONIC, true);
        *osmo_clock_override_gettimespec(CLOCK_MONOTONIC) = {};
        OpenNetwork();
    }
    const sim::RunResult r = task_bench::Run(
        chip, {.stack = kStack, .scenario = scenario, .limit = sim::Seconds(config.limitSeconds), .endRow = false});
    CloseNetwork();
    return r;
}

void RrPost(u32 id, u8 sapi, const std::vector<u8>& l3, u8 chan, u8 offset, u32 sim)
{
    const u32 size = IL_MSG_DATA_START + offset + l3.size();
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memset(msg, 0xA5, size);   // poison: LAPDm must not read what RR did not fill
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
    g_netCommands.push_back([sapi, l3] {
        msgb* msg = msgb_alloc_headroom(512, 128, "dl");
        msg->l3h = msgb_put(msg, l3.size());
        std::memcpy(msg->l3h, l3.data(), l3.size());
        rsl_rll_push_l3(msg, RSL_MT_DATA_REQ, kChanNr, sapi, 1);
        lapdm_rslms_recvmsg(msg, g_lc);
    });
}

void NetRelease(u8 sapi, bool local)
{
    g_netCommands.push_back([sapi, local] {
        msgb* msg = rsl_rll_simple(RSL_MT_REL_REQ, kChanNr, sapi, 1);
        msgb_tv_put(msg, RSL_IE_RELEASE_MODE, local ? 1 : 0);
        msg->l3h = msg->tail;   // no layer-3 message
        lapdm_rslms_recvmsg(msg, g_lc);
    });
}

void NetEstablish(u8 sapi)
{
    g_netCommands.push_back([sapi] {
        msgb* msg = rsl_rll_simple(RSL_MT_EST_REQ, kChanNr, sapi, 1);
        msg->l3h = msg->tail;
        lapdm_rslms_recvmsg(msg, g_lc);
    });
}

void NewNetworkChannel()
{
    g_netCommands.push_back([] {
        CloseNetwork();
        OpenNetwork();
    });
}

void PostFrame(const std::vector<u8>& octets, bool sacch, u16 capacity, u32 sim)
{
    PostL1DataInd(octets, sacch, capacity, sim);
}

std::vector<AirFrame> TakeUplink() { return std::exchange(g_taken, {}); }
void HoldUplink(bool hold) { g_holdUplink = hold; }

void Done() { g_done = true; }

std::vector<AirFrame>& Air() { return g_air; }
std::vector<RrMsg> Rr() { return RrOf(task_bench::ToMailbox(LAP_RR_MBX)); }
std::vector<NetEvent>& Net() { return g_net; }

std::vector<RrMsg> RrOf(u32 id) { return RrOf(task_bench::Message(id)); }

std::vector<RrMsg> RrOf(const task_bench::Filter& filter)
{
    std::vector<RrMsg> out;
    for (const task_bench::Got& g : task_bench::Of(filter)) { out.push_back(RrMsgOf(g)); }
    return out;
}

std::vector<NetEvent> NetOf(u8 rslType)
{
    std::vector<NetEvent> out;
    for (const NetEvent& e : g_net) {
        if (e.rslType == rslType) { out.push_back(e); }
    }
    return out;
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
