#include "l1_standin.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "hal_critical_section.h"
#include "itf_l1.h"
#include "itf_lap.h"
#include "l1_idle.h"
#include "l1_packet.h"
#include "sim/chip.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "standin_idle.h"
#include "standin_pbcch.h"

namespace l1_standin {
namespace {

constexpr u32 kFrameTimer = 0x40020001u;   // the stand-in's frame clock, bit 30: a stack timer
constexpr u8 kRrMbx = 3;
constexpr u8 kCbMbx = 17;
constexpr u8 kRluMbx = 12;
// Frames a synchronisation takes to find a cell, or to give up; between two monitoring reports.
constexpr u32 kSynchFoundFrames = 10, kSynchLostFrames = 60, kMonitorFrames = 102;
constexpr u32 kFramesPerCbchSlot = 408;   // a CBCH message slot: 8 multiframes
constexpr u16 kReducedFrames = 42432;      // the reduced frame number's modulus (TS 44.018 10.5.2.38)
// T200 reported with L1_TX_IND on an SDCCH, in frames: SAPI 0 and SAPI 3.
constexpr u16 kT200Sapi0 = 45, kT200Sapi3 = 96;
constexpr u8 kEndTxDueDate = 5;
// L1_ERROR_IND causes of the connection: the radio link timed out; the new channel of a handover
// cannot be reached.
constexpr u8 kErrRadioLink = 1, kErrNoChannel = 3;
// Handover kinds of L1_CONNECT_REQ: non-synchronised, the synchronised ones, back to the old channel.
constexpr u8 kHoNonSync = 2, kHoLastSync = 5, kHoOldChannel = 6;
constexpr u8 kTaKept = 0xFF;   // the way back: the old channel's timing advance
// HANDOVER ACCESS bursts of a synchronised handover: four, one uplink block (TS 44.018 3.4.4.2.1).
constexpr u32 kSyncAccessBlocks = 1;
// The layer-2 fill frame, from its address octet (TS 44.006 5.4.2.3).
constexpr Block kFillFrame{0x01, 0x03, 0x01, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B,
                           0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B};

struct Rach {
    l1_RachOnReq_t req;
    u32 sim;
    u32 countdown;   // RACH frames to let pass before the next burst
    u32 sent;
};

// A carrier RR asked to synchronise on: answered once its frame comes, then read as asked.
struct Synch {
    u32 sim;
    u8 bcchRead;          // 1-3 read its BCCH, 4 not; +0x10 the extended BCCH
    u32 dueFn;
    bool answered = false;
    bool found = false;
};

struct Monitor {
    u32 sim;
    l1_MonitorReq_t req;
    u32 countdown;        // frames to the next report
};

// HANDOVER ACCESS on the new channel, in place of its uplink blocks.
struct HandoverAccess {
    u8 hoRef;
    bool untilPhyInfo;    // non-synchronised: until PHYSICAL INFORMATION
    u32 blocksLeft;       // synchronised: the blocks still to send
};

struct Cbch {
    u32 sim;
    u32 skipToSlot;       // CBCH slots before this one are not read
    bool skipping = false;
};

// The packet side: a TBF configuration takes effect at its starting time (confirmed then); the
// packet channels in force then read the downlink blocks of their timeslots, and the uplink
// sends in the blocks the USFs grant (dynamic and extended dynamic allocation), in those a fixed
// allocation's bitmap names from the starting time on, in the single block of a two-phase access
// (the block period the starting time begins, its timeslot read on until the next configuration),
// and in the polled blocks RR handed over by reference.
struct TbfCfg {
    u32 sim;
    l1_TBFCfgReq_t req;
    u8 directions;   // L1_TBF_CFG_CNF's bitmap: bit 0 uplink, bit 1 downlink
    std::vector<u8> fixedBitmap;   // a fixed allocation's timeslot bitmap per block period
};
struct Pdch {
    u32 sim = 0;
    u8 ulTs = 0;                 // timeslot bitmaps, timeslot 0 in bit 7
    u8 dlTs = 0;
    bool usfDriven = false;      // the uplink waits for its USF
    std::array<u8, 8> usf{};     // per timeslot
    u8 usfBlocks = 1;            // uplink blocks one USF grants
    u8 ulTfi = 0;                // written into the uplink data blocks
    u8 ta = 0;                   // the timing advance the uplink is sent with
    bool Any() const { return ulTs != 0 || dlTs != 0; }
};
struct Grant {
    u8 tn;
    u32 fn;                      // the block's first frame
};
struct Polled {
    u32 sim;
    u8 index;
    u16 st;
    void* msg;                   // RR's message, shared: RR may rewrite the block until it goes
};
constexpr u16 kTbfParTa = 0x0004;                        // l1_CmnAssgt_t's ParamBitmap: a timing advance
constexpr u8 kTaUnknown = 0xFF, kTaMax = 63;
constexpr u8 kPolledNormal = 1, kPolledAccess8 = 2, kPolledAccess11 = 3;   // l1_PSDataReq_t's Format

// The PBCCH blocks an L1_PBCCH_REQ names, read each time they come until stopped or replaced.
struct PbcchRead {
    u32 sim;
    l1_PBcchReq_t req;
    PbcchLayout Layout() const { return {req.PBcchBlks, req.PS1RepeatPeriod, req.PsiHrNb, req.PsiLrNb}; }
};

struct State {
    Air* air = nullptr;
    Config config;
    bool stopped = false;
    u32 lastFn = 0;               // the last frame run
    std::minstd_rand random;
    std::optional<Rach> rach;
    bool ccch = false;            // CCCH blocks go to RR
    u32 ccchSim = 0;              // for the SIM that asked last
    u16 servingArfcn = 0;         // the cell whose CCCH and CBCH are read
    std::map<u16, Synch> synchs;
    std::optional<Monitor> monitor;
    std::optional<Cbch> cbch;
    // In a world: the camping request's paging group, and the serving cell's BCCH by TC.
    std::optional<l1_CchReq_t> paging;
    BcchWishes bcchWishes;
    u32 bcchSim = 0;
    std::optional<Dedicated> dedicated;
    u32 dedicatedSim = 0;
    bool connectCnfDue = false;
    std::optional<HandoverAccess> hoAccess;
    u8 taBeforeHandover = 0;      // the old channel's, for the way back to it
    u32 radioLinkMax = 0;         // the radio link counter's start, in SACCH blocks
    u32 radioLink = 0;
    std::vector<Request> requests;
    std::vector<Sent> uplink;
    std::vector<Delivered> downlink;
    u32 missed = 0;
    std::optional<TbfCfg> tbfCfg;
    std::vector<Polled> polled;
    std::optional<PbcchRead> pbcch;
    Pdch pdch;
    std::vector<Grant> grants;
    u32 uncoded = 0;
};
State g;

u32 Draw(u32 below) { return below == 0 ? 0 : static_cast<u32>(g.random() % below); }

// ---- Messages to the layers above ----

void* NewMessage(u32 id, u32 sim, u32 bodySize)
{
    void* msg = _sxr_HMalloc(sizeof(MsgHead_t) + bodySize, SXR_POOL_IDX);
    std::memset(msg, 0, sizeof(MsgHead_t) + bodySize);
    il_Head(msg)->Id = id;
    il_Head(msg)->SimId = sim;
    return msg;
}

template <typename T>
T* BodyOf(void* msg)
{
    return reinterpret_cast<T*>(static_cast<u8*>(msg) + sizeof(MsgHead_t));
}

// A received block as L1_DATA_IND: its octets (23 but on a PDCH in CS-2 to CS-4) and coding
// scheme, the payload from the first (from the third on the SACCH, where layer 1's header comes
// first and LAPDm's frame after it).
void Deliver(const BlockSlot& slot, const RadioBlock& block, u8 chnId, u32 sim, u8 mbx, u16 arfcn)
{
    g.downlink.push_back({slot, block.Head()});
    const size_t size = block.Size();
    void* msg = NewMessage(L1_DATA_IND, sim, offsetof(IlBody_t, Data) + size);
    auto* ind = il_Hdr<l1_DataInd_t>(msg);
    ind->Arfcn = static_cast<s16>(arfcn);
    ind->ChnId = chnId;
    ind->Cs = block.cs;
    ind->TN = slot.tn;
    ind->Timestamp = slot.fn;
    IlBody_t* body = il_Body(msg);
    std::memcpy(body->Data, block.octets.data(), size);
    body->DataOffset = chnId == L1_SACCH_ID ? 2 : 0;
    body->DataLen = static_cast<u16>(size);
    sxr_Send(msg, mbx, 0);
}
void Deliver(const BlockSlot& slot, const Block& block, u8 chnId, u32 sim, u8 mbx, u16 arfcn)
{
    Deliver(slot, RadioBlock::Cs1(block), chnId, sim, mbx, arfcn);
}

void SendTxInd(const l1_DataReq_t& req, u32 sim, u16 t200, u32 fn)
{
    if (req.TxIndReq == 0) { return; }
    void* msg = NewMessage(L1_TX_IND, sim, sizeof(l1_TxInd_t));
    auto* ind = BodyOf<l1_TxInd_t>(msg);
    ind->Id = req.Id;
    ind->T200 = t200;
    ind->Timestamp = static_cast<u16>(fn % kReducedFrames);
    ind->EndTxDueDate = kEndTxDueDate;
    sxr_Send(msg, req.Mbx, 0);
}

// ---- The random access (TS 44.018 3.3.1.1.2) ----

void StartRach(const l1_RachOnReq_t& req, u32 sim)
{
    Rach r{req, sim, 0, 0};
    // The first burst after a random number of RACH frames: up to 8, or up to T when larger.
    const u32 draw = 1 + Draw(req.T <= 8 ? 8 : req.T);
    r.countdown = draw >= 2 ? draw - 1 : draw;
    g.rach = r;
    g.ccch = true;   // the answer comes on the AGCH
    g.ccchSim = sim;
}

void RachFrame(u32 fn)
{
    Rach& r = *g.rach;
    if (r.countdown > 0) {
        --r.countdown;
        return;
    }
    const u16 random = static_cast<u16>(Draw(1u << std::min<u8>(r.req.RandSize, 15)));
    const u16 info = static_cast<u16>(r.req.RachInfo | random);
    g.air->SendAccess(fn, static_cast<u8>(info));
    g.uplink.push_back({{Channel::Ccch, 0, fn}, info, {}});
    void* msg = NewMessage(L1_RACH_IND, r.sim, sizeof(l1_RachInd_t));
    BodyOf<l1_RachInd_t>(msg)->Info = info;
    BodyOf<l1_RachInd_t>(msg)->RFN = static_cast<u16>(fn % kReducedFrames);
    sxr_Send(msg, kRrMbx, 0);
    r.countdown = r.req.S + Draw(std::max<u32>(r.req.T, 1));
    if (++r.sent > r.req.NbMaxRetrans) { g.rach.reset(); }
}

// ---- The dedicated channel ----

// A HANDOVER ACCESS burst in place of the block while the handover asks for them.
bool HandoverAccessBlock(const BlockSlot& slot)
{
    if (!g.hoAccess) { return false; }
    HandoverAccess& h = *g.hoAccess;
    g.air->SendHandoverAccess(slot, h.hoRef);
    g.uplink.push_back({slot, h.hoRef, {}, true});
    if (!h.untilPhyInfo && --h.blocksLeft == 0) { g.hoAccess.reset(); }
    return true;
}

// The next frame LAPDm queued for the main channel: SAPI 0 first, then SAPI 3.
void ServeMainChannel(const BlockSlot& slot)
{
    if (HandoverAccessBlock(slot)) { return; }
    u16 t200 = kT200Sapi0;
    void* frame = sxr_QueueRmvFirst(l1_Sapi0FacchQueue);
    if (frame == nullptr) {
        frame = sxr_QueueRmvFirst(l1_Sapi3Queue);
        t200 = kT200Sapi3;
    }
    Block block = kFillFrame;
    if (frame != nullptr) {
        const IlBody_t* body = il_Body(frame);
        std::memcpy(block.data(), body->Data + body->DataOffset, block.size());
        SendTxInd(*il_Hdr<l1_DataReq_t>(frame), g.dedicatedSim, t200, slot.fn);
        _sxr_HFree(&frame);
    }
    g.air->Send(slot, block);
    g.uplink.push_back({slot, 0, block});
}

// The SACCH: layer 1's header (power level, timing advance), then LAPDm's frame or the fill frame.
void ServeSacch(const BlockSlot& slot)
{
    if (g.hoAccess) { return; }   // nothing but access bursts before the new channel is taken
    void* frame = nullptr;
    {
        CriticalSection cs;   // LAPDm exchanges the pointer from its task
        frame = l1_Sapi0SacchPtr;
        l1_Sapi0SacchPtr = nullptr;
    }
    Block block{};
    std::copy(kFillFrame.begin(), kFillFrame.end() - 2, block.begin() + 2);
    if (frame != nullptr) {
        const IlBody_t* body = il_Body(frame);
        std::memcpy(block.data() + 2, body->Data + body->DataOffset, block.size() - 2);
        _sxr_HFree(&frame);
    }
    block[0] = 0;   // power level: the strongest
    block[1] = g.dedicated->ta;
    g.air->Send(slot, block);
    g.uplink.push_back({slot, 0, block});
}

u8 DedicatedChnId(Channel channel)
{
    if (channel == Channel::Sacch || channel == Channel::SacchT) { return L1_SACCH_ID; }
    return channel == Channel::Tch ? L1_FACCH_ID : L1_SDCCH_ID;
}

// Levels in minus dBm as layer 1 reports them (smaller is stronger); RXLEV 0-63 (TS 45.008 8.1.4).
u8 MinusDbm(int dBm) { return static_cast<u8>(std::clamp(-dBm, 0, 255)); }
u8 RxLev(int dBm) { return static_cast<u8>(std::clamp(dBm + 110, 0, 63)); }

void SendMessage(u32 id, u32 sim, const void* body, u32 size)
{
    void* msg = NewMessage(id, sim, size);
    std::memcpy(BodyOf<u8>(msg), body, size);
    sxr_Send(msg, kRrMbx, 0);
}

void ErrorInd(u32 sim, u16 arfcn, u8 cause)
{
    const l1_ErrorInd_t ind{.Arfcn = arfcn, .Cause = cause, .Pad = {}};
    SendMessage(L1_ERROR_IND, sim, &ind, sizeof ind);
}

// The measurements of a SACCH period on the dedicated channel: the serving carrier's level and
// quality, and the levels of the carriers RR asked to monitor.
void DedicatedMeasurement()
{
    const Dedicated& channel = *g.dedicated;
    l1_MonitorInd_t ind{};
    if (g.monitor) {
        ind.MonNb = std::min<u8>(g.monitor->req.MonNb, L1_MONITOR_LIST_SIZE);
        ind.Tag = g.monitor->req.Tag;
        for (u8 i = 0; i < ind.MonNb; ++i) { ind.RlaL[i] = MinusDbm(g.air->LevelDbm(g.monitor->req.ArfcnL[i])); }
    }
    const int serving = g.air->LevelDbm(channel.arfcn);
    ind.RlaVal = MinusDbm(serving);
    ind.RxLevFull = ind.RxLevSub = RxLev(serving);
    ind.RxQualFull = ind.RxQualSub = 0;
    ind.NbrRcvdBlocks = 1;
    ind.TA = channel.ta;
    SendMessage(L1_MONITOR_IND, g.dedicatedSim, &ind, sizeof ind);
}

// The radio link counter (TS 45.008 5.2): one down per SACCH block not decoded, two up per one
// decoded, at most its start; at zero the link has failed.
void CountRadioLink(bool decoded)
{
    if (g.radioLinkMax == 0) { return; }
    if (decoded) {
        g.radioLink = std::min(g.radioLink + 2, g.radioLinkMax);
        return;
    }
    if (--g.radioLink > 0) { return; }
    g.radioLink = g.radioLinkMax;
    ErrorInd(g.dedicatedSim, g.dedicated->arfcn, kErrRadioLink);
}

void DedicatedFrame(u32 fn)
{
    const Dedicated& channel = *g.dedicated;
    if (g.connectCnfDue) {
        g.connectCnfDue = false;
        sxr_Send(NewMessage(L1_CONNECT_CNF, g.dedicatedSim, sizeof(l1_ConnectCnf_t)), kRrMbx, 0);
    }
    if (auto up = UplinkStarting(channel, fn)) {
        if (up->channel == Channel::Sacch || up->channel == Channel::SacchT) {
            ServeSacch(*up);
        } else {
            ServeMainChannel(*up);
        }
    }
    if (auto down = DownlinkEnding(channel, fn)) {
        const bool sacch = down->channel == Channel::Sacch || down->channel == Channel::SacchT;
        const bool decodable = g.air->Decodable(channel.arfcn);
        auto block = g.air->Receive(*down);
        if (block && decodable) {
            Deliver(*down, *block, DedicatedChnId(down->channel), g.dedicatedSim, LAP_MBX, g.config.arfcn);
        }
        if (sacch && !g.hoAccess) {
            DedicatedMeasurement();
            CountRadioLink(decodable);
        }
    }
}

// ---- The world of several cells: synchronisation, monitoring, the CBCH ----

void SynchFrame(u32 fn)
{
    for (auto& [arfcn, synch] : g.synchs) {
        if (synch.answered || fn != synch.dueFn) { continue; }
        synch.answered = true;
        const auto bsic = g.air->Synchronise(arfcn);
        synch.found = bsic.has_value();
        if (bsic) {
            void* msg = NewMessage(L1_SYNCH_FOUND, synch.sim, sizeof(l1_SynchFound_t));
            BodyOf<l1_SynchFound_t>(msg)->Arfcn = static_cast<s16>(arfcn);
            BodyOf<l1_SynchFound_t>(msg)->Bsic = *bsic;
            sxr_Send(msg, kRrMbx, 0);
        } else {
            void* msg = NewMessage(L1_SYNCH_NOT_FOUND, synch.sim, sizeof(l1_SynchNotFound_t));
            BodyOf<l1_SynchNotFound_t>(msg)->Arfcn = static_cast<s16>(arfcn);
            sxr_Send(msg, kRrMbx, 0);
        }
    }
    // The BCCH of the carriers found and read, in the frames of the normal BCCH block.
    const auto slot = CcchBlockEnding(fn);
    if (!slot || slot->channel != Channel::Bcch) { return; }
    for (const auto& [arfcn, synch] : g.synchs) {
        const u8 read = synch.bcchRead & 0x0F;
        if (!synch.found || read < 1 || read > 3) { continue; }
        if (auto block = g.air->ReceiveOn(arfcn, *slot)) { Deliver(*slot, *block, L1_BCCH_ID, synch.sim, kRrMbx, arfcn); }
    }
}

void MonitorFrame()
{
    Monitor& m = *g.monitor;
    if (m.countdown-- > 0) { return; }
    m.countdown = kMonitorFrames - 1;
    void* msg = NewMessage(L1_MONITOR_IND, m.sim, sizeof(l1_MonitorInd_t));
    auto* ind = BodyOf<l1_MonitorInd_t>(msg);
    ind->MonNb = std::min<u8>(m.req.MonNb, L1_MONITOR_LIST_SIZE);
    ind->Tag = m.req.Tag;
    for (u8 i = 0; i < ind->MonNb; ++i) { ind->RlaL[i] = MinusDbm(g.air->LevelDbm(m.req.ArfcnL[i])); }
    const int serving = g.air->LevelDbm(g.servingArfcn);
    ind->RlaVal = MinusDbm(serving);
    ind->RxLevFull = ind->RxLevSub = RxLev(serving);
    sxr_Send(msg, kRrMbx, 0);
}

void CbchFrame(u32 fn)
{
    const auto slot = CbchBlockEnding(fn);
    if (!slot) { return; }
    Cbch& c = *g.cbch;
    const u32 cbchSlot = slot->fn / kFramesPerCbchSlot;
    // The blocks of skipped slots are neither read nor delivered.
    if (c.skipping && cbchSlot < c.skipToSlot) { return; }
    c.skipping = false;
    if (auto block = g.air->ReceiveOn(g.servingArfcn, *slot)) { Deliver(*slot, *block, L1_CBCH_ID, c.sim, kCbMbx, g.servingArfcn); }
}

// The serving cell's BCCH blocks RR asked for by TC, the extended BCCH's at the first CCCH block.
// True when the block was taken as BCCH.
bool BcchByTc(const BlockSlot& slot)
{
    const bool extended = slot.channel == Channel::Ccch;
    if (extended && slot.fn % 51 != 6) { return false; }
    if (!g.bcchWishes.Wants(slot.fn, extended)) { return false; }
    const u16 arfcn = g.bcchWishes.Arfcn();
    if (auto block = g.air->ReceiveOn(arfcn, slot)) {
        g.bcchWishes.Read(slot.fn, extended);
        Deliver({Channel::Bcch, slot.tn, slot.fn}, *block, L1_BCCH_ID, g.bcchSim, kRrMbx, arfcn);
    }
    return true;
}

// A CCCH block the camping request does not read (its paging group's only, in a world; every
// block while an access waits for its answer).
bool SkipsCcchBlock(const BlockSlot& slot)
{
    return slot.channel == Channel::Ccch && g.paging && !g.rach && !ReadsCcchBlock(*g.paging, slot.fn);
}

// The serving cell's BCCH and CCCH blocks whose last burst is frame `fn`.
void ServingCellFrame(u32 fn)
{
    const auto slot = CcchBlockEnding(fn);
    if (!slot || (g.bcchWishes.Active() && BcchByTc(*slot)) || !g.ccch) { return; }
    if ((slot->channel == Channel::Bcch && !g.config.bcch) || SkipsCcchBlock(*slot)) { return; }
    if (auto block = g.air->ReceiveOn(g.servingArfcn, *slot)) {
        Deliver(*slot, *block, slot->channel == Channel::Bcch ? L1_BCCH_ID : L1_CCCH_ID, g.ccchSim, kRrMbx, g.servingArfcn);
    }
}

// ---- Packet channels ----

bool BitOf(const u32* words, u32 bit) { return bit < 64 && (words[bit / 32] & (1u << (bit % 32))) != 0; }

// Whether the request's bitmaps name the PSI at `place` (PSI1 is a message of the high-rate cycle).
bool Wanted(const l1_PBcchReq_t& req, const PsiPlace& place)
{
    if (place.kind == PsiPlace::Cycle::LowRate) { return BitOf(req.PsiLrBitMap, place.cycle); }
    return place.cycle < 32 && (req.PsiHrBitMap & (1u << place.cycle)) != 0;
}

// The PBCCH block ending in frame `fn`, where layer 1 expects it from the request, delivered when
// its bitmaps name it and the carrier sent one there.
void PbcchFrame(u32 fn)
{
    const PbcchRead& read = *g.pbcch;
    const PbcchLayout layout = read.Layout();
    const auto slot = PbcchBlockEnding(layout, read.req.Tn, fn);
    if (!slot) { return; }
    const auto place = PsiPlaceAt(layout, slot->fn);
    if (!place || !Wanted(read.req, *place)) { return; }
    if (auto block = g.air->ReceiveOn(read.req.Arfcn, *slot)) {
        Deliver(*slot, *block, L1_PBCCH_ID, read.sim, kRrMbx, read.req.Arfcn);
    }
}

bool AtReducedFrame(u16 st, u32 fn) { return st == 0xFFFF || st == fn % kReducedFrames; }
constexpr u8 TsBit(u8 tn) { return static_cast<u8>(0x80u >> tn); }

// A PACKET DOWNLINK DUMMY CONTROL BLOCK without a poll: layer 1 keeps it from the layers above.
bool IsPdchDummy(const RadioBlock& r)
{
    const auto& b = r.octets;
    return r.cs == 0 && (b[0] & 0xC8u) == 0x40u && (b[1] & 0xFCu) == 0x94u && b[2] == 0x2B;
}

void ApplyTbfCfg(const TbfCfg& c, u32 fn)
{
    const l1_CmnAssgt_t& a = c.req.CmnAssgt;
    Pdch& p = g.pdch;
    p.sim = c.sim;
    if ((c.directions & 0x01) != 0) {
        p.ulTs = a.TsAlloc[0];
        p.usfDriven = a.MacMode == L1_MAC_DYNAMIC || a.MacMode == L1_MAC_EXT_DYNAMIC;
        std::copy(std::begin(c.req.MacDyn.USF), std::end(c.req.MacDyn.USF), p.usf.begin());
        p.usfBlocks = c.req.MacDyn.USFGranularity != 0 ? 4 : 1;
        p.ulTfi = a.TFI[0] & 0x1F;
        if (a.MacMode == L1_MAC_FIXED_BLOCKS) {
            // One block, on the lowest timeslot, in the period the starting time begins.
            g.grants.clear();
            for (u8 tn = 0; tn < 8; ++tn) {
                if ((p.ulTs & TsBit(tn)) != 0) {
                    g.grants.push_back({tn, PdchBlockFrom(fn)});
                    break;
                }
            }
        }
        if (a.MacMode == L1_MAC_FIXED_ALLOC) {
            g.grants.clear();
            // Block period k of the bitmap is the k-th from the one the starting time begins.
            u32 block = PdchBlockFrom(fn);
            for (const u8 entry : c.fixedBitmap) {
                for (u8 tn = 0; tn < 8; ++tn) {
                    if ((entry & p.ulTs & TsBit(tn)) != 0) { g.grants.push_back({tn, block}); }
                }
                block = PdchBlockAfter((block + 3) % kHyperframe);
            }
        }
    }
    if ((c.directions & 0x02) != 0) { p.dlTs = a.TsAlloc[1]; }
    // A configuration without a known timing advance (a downlink assignment may leave it out)
    // keeps the one in use, as layer 1 does.
    if ((a.ParamBitmap & kTbfParTa) != 0 && a.GPTimAdv.TAValue != kTaUnknown) { p.ta = std::min(a.GPTimAdv.TAValue, kTaMax); }
    g.air->OpenPdch(a.TSC, p.ta);
}

// Drops the packet-data blocks `drop` picks (all when null) and lists them to RLU as `answer`.
void PurgeDataQueue(u32 answer, u32 sim, const l1_TxDiscardReq_t* drop, u8 nbDrop)
{
    const u16 load = sxr_QueueGetLoad(l1_PDataQueue);
    void* ind = NewMessage(answer, sim, sizeof(l1_PDataPurgeInd_t) + load * sizeof(u32));
    auto* list = BodyOf<l1_PDataPurgeInd_t>(ind);
    list->QueueId = l1_PDataQueue;
    for (u16 i = 0; i < load; ++i) {
        void* block = sxr_QueueRmvFirst(l1_PDataQueue);
        const u32 id = il_Hdr<l1_DataReq_t>(block)->Id;
        const bool listed = drop == nullptr || std::find(drop->Id, drop->Id + nbDrop, id) != drop->Id + nbDrop;
        if (listed) {
            (void)l1s_PDataQueuePurge(list, block);
        } else {
            (void)_sxr_QueueLast(block, l1_PDataQueue, TRUE);
        }
    }
    sxr_Send(ind, kRluMbx, 0);
}

// The blocks RLU queued for an uplink TBF that ends go with it, as layer 1 drops them: sent in a
// later TBF they would carry the old one's block numbers. RLU hears which (L1_PDATA_PURGE_IND).
void PurgeUplinkData()
{
    if (sxr_QueueGetLoad(l1_PDataQueue) == 0) { return; }
    PurgeDataQueue(L1_PDATA_PURGE_IND, g.pdch.sim, nullptr, 0);
}

void ReleaseTbfs(u8 directions)
{
    if ((directions & 0x01) != 0) {
        g.pdch.ulTs = 0;
        g.grants.clear();
        PurgeUplinkData();
    }
    if ((directions & 0x02) != 0) { g.pdch.dlTs = 0; }
    if ((directions & 0x03) == 0x03) {
        for (Polled& p : g.polled) { _sxr_HFree(&p.msg); }
        g.polled.clear();
    }
}

// The block for an uplink block the network granted: an RLC/MAC control block first, then an
// RLC data block (its TFI written here, as the MAC leaves it to layer 1), else the uplink dummy
// control block. A block in a coding scheme the back end does not code is counted and dropped.
RadioBlock TakeUplinkBlock(u32 fn)
{
    for (u8 queue : {l1_PCtrlQueue, l1_PDataQueue}) {
        while (void* msg = sxr_QueueRmvFirst(queue)) {
            const auto* req = il_Hdr<l1_DataReq_t>(msg);
            const IlBody_t* body = il_Body(msg);
            const bool coded = g.air->Codes(req->Cs) && body->DataLen > body->DataOffset;
            RadioBlock block;
            if (coded) {
                block.cs = req->Cs;
                std::fill_n(block.octets.begin(), block.Size(), 0x2B);
                std::memcpy(block.octets.data(), body->Data + body->DataOffset,
                            std::min<size_t>(block.Size(), body->DataLen - body->DataOffset));
                SendTxInd(*req, g.pdch.sim, 0, fn);
            } else {
                ++g.uncoded;
            }
            _sxr_HFree(&msg);
            if (!coded) { continue; }
            if (queue == l1_PDataQueue) { block.octets[1] = static_cast<u8>((block.octets[1] & 0xC1) | g.pdch.ulTfi << 1); }
            return block;
        }
    }
    RadioBlock dummy;
    CriticalSection cs;   // RR's MAC rewrites the dummy's TLLI from its task
    std::copy_n(l1_PUlDumCtrl, kRadioBlockOctets[0], dummy.octets.begin());
    return dummy;
}

void SendPdch(u8 tn, u32 fn, const RadioBlock& block)
{
    const BlockSlot slot{Channel::Pdch, tn, fn};
    g.air->SendPdch(slot, block);
    g.uplink.push_back({slot, 0, block.Head()});
}

// The polled blocks of this frame go up (a block in normal format, four access bursts with the
// 8- or 11-bit value RR wrote in the others) and are reported sent.
void PolledFrame(u32 fn)
{
    for (auto it = g.polled.begin(); it != g.polled.end();) {
        if (!AtReducedFrame(it->st, fn)) {
            ++it;
            continue;
        }
        const l1_PSDataReq_t req = *il_Hdr<l1_PSDataReq_t>(it->msg);
        if (req.Format == kPolledNormal && req.TN < 8) {
            Block block;
            block.fill(0x2B);
            {
                CriticalSection cs;   // RR replaces a polled block's octets inside one
                const IlBody_t* body = il_Body(it->msg);
                std::memcpy(block.data(), body->Data, std::min<size_t>(block.size(), body->DataLen));
            }
            // The polled block takes the place of whatever a USF granted there.
            std::erase_if(g.grants, [&](const Grant& gr) { return gr.tn == req.TN && gr.fn == fn; });
            SendPdch(req.TN, fn, RadioBlock::Cs1(block));
        } else if ((req.Format == kPolledAccess8 || req.Format == kPolledAccess11) && req.TN < 8) {
            u16 info = 0;
            {
                CriticalSection cs;
                const IlBody_t* body = il_Body(it->msg);
                info = body->DataLen == 0 ? 0 : body->Data[0];
                if (req.Format == kPolledAccess11 && body->DataLen >= 2) { info = static_cast<u16>(info | body->Data[1] << 8); }
            }
            info &= req.Format == kPolledAccess11 ? 0x7FF : 0xFF;
            std::erase_if(g.grants, [&](const Grant& gr) { return gr.tn == req.TN && gr.fn == fn; });
            const BlockSlot slot{Channel::Pdch, req.TN, fn};
            g.air->SendPdchAccess(slot, info, req.Format == kPolledAccess11);
            g.uplink.push_back({slot, info, {}});
        }
        void* msg = NewMessage(L1_PS_DATA_IND, it->sim, sizeof(l1_PSDataInd_t));
        *BodyOf<l1_PSDataInd_t>(msg) = l1_PSDataInd_t{.Index = it->index, .EndTxDueDate = kEndTxDueDate};
        sxr_Send(msg, kRrMbx, 0);
        _sxr_HFree(&it->msg);
        it = g.polled.erase(it);
    }
}

// The downlink blocks ending in this frame on the TBFs' timeslots: a USF naming ours on an
// uplink timeslot grants the next block(s) there, and a block period with such a USF is told to
// RR once (`L1_USF_IND`, empty); every block but a plain dummy goes to RR.
void PdchDownlinkFrame(u32 fn)
{
    const Pdch& p = g.pdch;
    bool granted = false;
    for (u8 tn = 0; tn < 8; ++tn) {
        if (((p.ulTs | p.dlTs) & TsBit(tn)) == 0) { continue; }
        const auto slot = PdchBlockEnding(tn, fn);
        if (!slot) { return; }   // the same frames on every timeslot
        const auto block = g.air->ReceivePdch(*slot);
        if (!block) { continue; }
        if (p.usfDriven && (p.ulTs & TsBit(tn)) != 0 && (block->octets[0] & 0x07) == p.usf[tn]) {
            granted = true;
            u32 next = PdchBlockAfter(fn);
            for (u8 i = 0; i < p.usfBlocks; ++i) {
                g.grants.push_back({tn, next});
                next = PdchBlockAfter((next + 3) % kHyperframe);
            }
        }
        if (!IsPdchDummy(*block)) { Deliver(*slot, *block, L1_PDCH_ID, p.sim, kRrMbx, g.servingArfcn); }
    }
    if (granted) { sxr_Send(NewMessage(L1_USF_IND, p.sim, 0), kRrMbx, 0); }
}

void PacketFrame(u32 fn)
{
    if (g.tbfCfg && AtReducedFrame(g.tbfCfg->req.CmnAssgt.ST, fn)) {
        ApplyTbfCfg(*g.tbfCfg, fn);
        void* msg = NewMessage(L1_TBF_CFG_CNF, g.tbfCfg->sim, sizeof(l1_TBFCfgCnf_t));
        BodyOf<l1_TBFCfgCnf_t>(msg)->TBFBitmap = g.tbfCfg->directions;
        sxr_Send(msg, kRrMbx, 0);
        g.tbfCfg.reset();
    }
    if (!g.polled.empty()) { PolledFrame(fn); }
    for (auto it = g.grants.begin(); it != g.grants.end();) {
        if (it->fn != fn) {
            ++it;
            continue;
        }
        SendPdch(it->tn, fn, TakeUplinkBlock(fn));
        it = g.grants.erase(it);
    }
    if (g.pdch.Any()) { PdchDownlinkFrame(fn); }
}

void RunFrame(u32 fn)
{
    g.air->Frame(fn);
    if (g.tbfCfg || !g.polled.empty() || g.pdch.Any()) { PacketFrame(fn); }
    if (g.rach && IsRachFrame(fn)) { RachFrame(fn); }
    if (g.dedicated) { DedicatedFrame(fn); }
    if (!g.dedicated) { ServingCellFrame(fn); }
    if (!g.synchs.empty()) { SynchFrame(fn); }
    if (g.monitor && !g.dedicated) { MonitorFrame(); }
    if (g.cbch && !g.dedicated) { CbchFrame(fn); }
    if (g.pbcch && !g.dedicated) { PbcchFrame(fn); }
}

// ---- Requests ----

template <typename T>
T BodyCopy(void* msg)
{
    T body{};
    const u32 size = sxr_GetMemSize(msg) - sizeof(MsgHead_t);
    std::memcpy(&body, BodyOf<u8>(msg), std::min<u32>(size, sizeof body));
    return body;
}

// A handover's target in a world: found by its synchronisation with the commanded BSIC.
bool TargetReachable(const l1_ConnectReq_t& req)
{
    if (!g.air->HasWorld()) { return true; }
    const auto bsic = g.air->Synchronise(req.Arfcn);
    return bsic && *bsic == req.Bsic;
}

void Connect(void* msg)
{
    const auto req = BodyCopy<l1_ConnectReq_t>(msg);
    const u32 sim = il_Head(msg)->SimId;
    Dedicated channel{req.ChanType, req.TdmaOffset, req.TN, req.Tsc, req.Arfcn, req.TA};
    // SDCCHs and TCH/F are served: another traffic channel is recorded and never confirmed.
    if ((req.ChanType & 0x40) == 0 && !channel.TchF()) { return; }
    g.rach.reset();
    g.hoAccess.reset();
    const bool handover = req.HoType >= kHoNonSync && req.HoType <= kHoLastSync;
    if (handover && g.dedicated) { g.taBeforeHandover = g.dedicated->ta; }
    if (req.HoType == kHoOldChannel && req.TA == kTaKept) { channel.ta = g.taBeforeHandover; }
    if (handover && !TargetReachable(req)) {
        // The old channel was left for the new one, which is not there.
        g.dedicated.reset();
        g.connectCnfDue = false;
        g.air->Release();
        ErrorInd(sim, req.Arfcn, kErrNoChannel);
        return;
    }
    if (handover) { g.hoAccess = HandoverAccess{req.HORef, req.HoType == kHoNonSync, kSyncAccessBlocks}; }
    g.dedicated = channel;
    g.dedicatedSim = sim;
    g.connectCnfDue = true;
    g.radioLinkMax = 4u * (req.CellOptions.Rlt + 1u);
    g.radioLink = g.radioLinkMax;
    g.air->Connect(channel);
    if (req.CipherParam.Start) {
        std::array<u8, 8> kc;
        std::copy(std::begin(req.CipherParam.Kc), std::end(req.CipherParam.Kc), kc.begin());
        g.air->Cipher(static_cast<u8>(req.CipherParam.Algo + 1), kc);
    }
}

void Cipher(void* msg)
{
    const auto req = BodyCopy<l1_CiphParam_t>(msg);
    std::array<u8, 8> kc;
    std::copy(std::begin(req.Kc), std::end(req.Kc), kc.begin());
    // Algo is the cipher mode setting's algorithm identifier: 0 for A5/1.
    g.air->Cipher(req.Start ? static_cast<u8>(req.Algo + 1) : 0, kc);
}

void Release()
{
    g.dedicated.reset();
    g.hoAccess.reset();
    g.connectCnfDue = false;
    g.air->Release();
    // What LAPDm queued for the channel goes with it.
    for (u8 queue : {l1_Sapi0FacchQueue, l1_Sapi3Queue}) {
        while (void* frame = sxr_QueueRmvFirst(queue)) { _sxr_HFree(&frame); }
    }
    void* sacch = nullptr;
    {
        CriticalSection cs;
        sacch = l1_Sapi0SacchPtr;
        l1_Sapi0SacchPtr = nullptr;
    }
    if (sacch != nullptr) { _sxr_HFree(&sacch); }
}

// L1_POWER_REQ comes back as L1_POWER_RSP with each carrier's level.
void Power(void* msg, u32 sim)
{
    const u32 size = sxr_GetMemSize(msg) - sizeof(MsgHead_t);
    if (size < offsetof(l1_PowerReq_t, List)) { return; }
    auto* req = BodyOf<l1_PowerReq_t>(msg);
    const u32 fits = (size - offsetof(l1_PowerReq_t, List)) / sizeof(ArfRssi_t);
    const u32 nb = std::min<u32>({req->Nb, L1_POWER_LIST_SIZE, fits});
    void* rsp = NewMessage(L1_POWER_RSP, sim, size);
    std::memcpy(BodyOf<u8>(rsp), req, size);
    auto* body = BodyOf<l1_PowerRsp_t>(rsp);
    body->Nb = static_cast<u16>(nb);
    for (u32 i = 0; i < nb; ++i) { body->List[i].Rssi = MinusDbm(g.air->LevelDbm(body->List[i].Arfcn)); }
    sxr_Send(rsp, kRrMbx, 0);
}

void SynchReq(void* msg, u32 sim)
{
    const auto req = BodyCopy<l1_SynchReq_t>(msg);
    const u16 arfcn = static_cast<u16>(req.Arfcn);
    const bool found = g.air->Synchronise(arfcn).has_value();
    g.synchs[arfcn] = Synch{sim, req.BcchRead, (g.lastFn + (found ? kSynchFoundFrames : kSynchLostFrames)) % kHyperframe};
}

void SynchUpdate(void* msg)
{
    const auto req = BodyCopy<l1_SynchUpdateReq_t>(msg);
    auto it = g.synchs.find(static_cast<u16>(req.Arfcn));
    if (it != g.synchs.end()) { it->second.bcchRead = req.BcchRead; }
}

void CbchSkip(void* msg)
{
    if (!g.cbch) { return; }
    const auto req = BodyCopy<l1_CbchSkipReq_t>(msg);
    if ((req.BitMap & 0x10) == 0 || req.NbPeriod == 0) { return; }
    // The slots after the one in progress.
    g.cbch->skipToSlot = (g.lastFn / kFramesPerCbchSlot) + 1 + req.NbPeriod;
    g.cbch->skipping = true;
}

// The cell becomes the serving one: it leaves the synchronised cells, and its CCCH is read in the
// request's paging group.
void Camp(const l1_CchReq_t& req)
{
    g.servingArfcn = req.Arfcn;
    g.synchs.erase(req.Arfcn);
    g.paging = req;
}

// What a world answers; without one these requests are only recorded.
void WorldRequest(u32 id, void* msg, u32 sim)
{
    switch (id) {
    case L1_POWER_REQ: Power(msg, sim); break;
    case L1_SYNCH_REQ: SynchReq(msg, sim); break;
    case L1_STOP_SYNCH_REQ: g.synchs.erase(static_cast<u16>(BodyCopy<l1_StopSynchReq_t>(msg).Arfcn)); break;
    case L1_SYNCH_UPDATE_REQ: SynchUpdate(msg); break;
    case L1_MONITOR_REQ: g.monitor = Monitor{sim, BodyCopy<l1_MonitorReq_t>(msg), 0}; break;
    case L1_CBCH_REQ: g.cbch = Cbch{sim, 0}; break;
    case L1_CBCH_SKIP_REQ: CbchSkip(msg); break;
    case L1_CCH_REQ: Camp(BodyCopy<l1_CchReq_t>(msg)); break;
    case L1_BCCH_REQ:
        g.bcchWishes.Take(BodyCopy<l1_BcchReq_t>(msg));
        g.bcchSim = sim;
        break;
    case L1_STOP_CH_REQ: {
        const u8 map = BodyCopy<l1_StopChReq_t>(msg).CfgBitMap;
        if ((map & 0x30) != 0) { g.cbch.reset(); }
        if ((map & 0x01) != 0) { g.paging.reset(); }
        if ((map & 0x02) != 0) { g.bcchWishes.Clear(); }
        break;
    }
    default: break;
    }
}

void TaskMsg(void* msg)
{
    const u32 id = il_Head(msg)->Id;
    const u32 sim = il_Head(msg)->SimId;
    const u32 size = sxr_GetMemSize(msg);
    g.requests.push_back({id, sim, std::vector<u8>(BodyOf<u8>(msg), BodyOf<u8>(msg) + (size - sizeof(MsgHead_t))),
                          sim::Chip::Current().Now()});
    switch (id) {
    case L1_RACHON_REQ: StartRach(BodyCopy<l1_RachOnReq_t>(msg), sim); break;
    case L1_RACHUPDT_REQ:
        if (g.rach) {
            const auto u = BodyCopy<l1_RachUpdtReq_t>(msg);
            g.rach->req.TxPower = u.TxPower;
            g.rach->req.S = u.S;
            g.rach->req.T = u.T;
            g.rach->req.NbMaxRetrans = u.NbMaxRetrans;
            g.rach->req.PersistenceLevel = u.PersistenceLevel;
        }
        break;
    case L1_RACHOFF_REQ: g.rach.reset(); break;
    case L1_CCH_REQ:
        g.ccch = true;
        g.ccchSim = sim;
        break;
    case L1_STOP_CH_REQ: {
        const u8 map = BodyCopy<l1_StopChReq_t>(msg).CfgBitMap;
        if ((map & L1_STOP_CCCH) != 0) { g.ccch = false; }
        if ((map & L1_STOP_PBCCH) != 0) { g.pbcch.reset(); }
        break;
    }
    case L1_PBCCH_REQ: g.pbcch = PbcchRead{sim, BodyCopy<l1_PBcchReq_t>(msg)}; break;
    case L1_CONNECT_REQ: Connect(msg); break;
    case L1_CIPHER_REQ: Cipher(msg); break;
    case L1_RELEASE_REQ: Release(); break;
    case L1_PHY_INFO_REQ:
        // The new channel is taken: access bursts end, the network's timing advance applies.
        if (g.hoAccess && g.hoAccess->untilPhyInfo) { g.hoAccess.reset(); }
        if (g.dedicated) { g.dedicated->ta = BodyCopy<l1_PhyInfoReq_t>(msg).TA; }
        break;
    case L1_CELLOPTUPDT_REQ:
        g.radioLinkMax = 4u * (BodyCopy<l1_CellOptUpdtReq_t>(msg).Rlt + 1u);
        g.radioLink = std::min(g.radioLink, g.radioLinkMax);
        break;
    case L1_TBF_CFG_REQ: {
        const auto req = BodyCopy<l1_TBFCfgReq_t>(msg);
        g.tbfCfg = TbfCfg{sim, req, static_cast<u8>(req.TBFBitmap & 0x03), {}};
        // A fixed allocation's bitmap lies in the same message: taken now, as layer 1 copies it.
        const u8* body = BodyOf<u8>(msg);
        const u8* bitmap = req.MacFixed.AllocationBitmap;
        if (req.CmnAssgt.MacMode == L1_MAC_FIXED_ALLOC && bitmap != nullptr && bitmap >= body && bitmap + req.MacFixed.AllocationLen <= body + (size - sizeof(MsgHead_t))) {
            g.tbfCfg->fixedBitmap.assign(bitmap, bitmap + req.MacFixed.AllocationLen);
        }
        break;
    }
    case L1_TBF_REL_REQ: {
        // A configuration still waiting for its starting time loses the released directions
        // only: a downlink assigned on the PACCH outlives the uplink TBF that carried it.
        const u8 released = BodyCopy<l1_TBFRelReq_t>(msg).TBFBitmap;
        ReleaseTbfs(released);
        if (g.tbfCfg) {
            g.tbfCfg->directions = static_cast<u8>(g.tbfCfg->directions & ~released);
            if ((g.tbfCfg->directions & 0x03) == 0) { g.tbfCfg.reset(); }
        }
        break;
    }
    case L1_PDCH_REL_REQ: {
        const u8 kept = BodyCopy<l1_PDCHRelReq_t>(msg).NewTsAlloc;
        g.pdch.ulTs &= kept;
        g.pdch.dlTs &= kept;
        std::erase_if(g.grants, [&](const Grant& gr) { return (kept & TsBit(gr.tn)) == 0; });
        break;
    }
    // RLU holds back its sending until it hears which blocks went, so both are answered even
    // when nothing was queued.
    case L1_PDATA_PURGE_REQ: PurgeDataQueue(L1_PDATA_PURGE_IND, sim, nullptr, 0); break;
    case L1_TX_DISCARD_REQ: {
        if (size < sizeof(MsgHead_t) + sizeof(l1_TxDiscardReq_t)) { break; }
        const auto* req = reinterpret_cast<const l1_TxDiscardReq_t*>(static_cast<const u8*>(msg) + sizeof(MsgHead_t));
        const u32 room = (size - sizeof(MsgHead_t) - sizeof(l1_TxDiscardReq_t)) / sizeof(u32);
        PurgeDataQueue(L1_TX_DISCARD_IND, sim, req, static_cast<u8>(std::min<u32>(req->NbId, room)));
        break;
    }
    case L1_PS_DATA_REQ: {
        if (size < IL_MSG_DATA_START) { break; }
        const l1_PSDataReq_t req = *il_Hdr<l1_PSDataReq_t>(msg);
        sxr_Link(msg);   // RR keeps its own reference to the block
        g.polled.push_back({sim, req.Index, req.ST, msg});
        break;
    }
    case L1_CHN_QUALITY_REQ: {
        // The serving carrier's level as the C value; no interference measured.
        void* ind = NewMessage(L1_CHN_QUALITY_IND, sim, sizeof(l1_ChnQualityInd_t));
        BodyOf<l1_ChnQualityInd_t>(ind)->C = static_cast<u8>(std::clamp(g.air->LevelDbm(g.servingArfcn) + 110, 0, 63));
        sxr_Send(ind, kRrMbx, 0);
        break;
    }
    default: break;   // recorded only: later stand-ins act on more
    }
    if (g.air->HasWorld()) { WorldRequest(id, msg, sim); }
    _sxr_HFree(&msg);
}

// ---- The frame clock ----

u32 Ticks(sim::Time span) { return static_cast<u32>(std::max<sim::Time>(1, (span + sim::kTick - 1) / sim::kTick)); }

void StartFrameTimer()
{
    const sim::Time now = sim::Chip::Current().Now();
    // Just after the next frame begins, so that the back end has moved into it.
    const sim::Time next = g.air->FrameStart((g.lastFn + 1) % kHyperframe) + sim::kTick / 2;
    sxs_StartTimer(Ticks(next > now ? next - now : 0), kFrameTimer, nullptr, FALSE, L1_MBX);
}

void RunFrames()
{
    const u32 now = g.air->FrameNumber();
    u32 behind = (now + kHyperframe - g.lastFn) % kHyperframe;
    if (behind > 1) { g.missed += behind - 1; }
    // Frames that went by unseen are run late all the same: their blocks are still to be
    // read, and a back end refuses an uplink whose time has passed.
    while (g.lastFn != now && behind-- > 0) {
        g.lastFn = (g.lastFn + 1) % kHyperframe;
        RunFrame(g.lastFn);
    }
}

void TaskInit()
{
    l1s_NewTxQueues();
    g.lastFn = (g.air->FrameNumber() + kHyperframe - 1) % kHyperframe;
    StartFrameTimer();
}

void TaskTimer(u32* evt)
{
    if (evt[0] != kFrameTimer || g.stopped) { return; }
    RunFrames();
    StartFrameTimer();
}

}  // namespace

const sxs_TaskParse_t kTaskParse{TaskInit, TaskMsg, TaskTimer, L1_MBX};

void Install(Air& air, const Config& config)
{
    g = State{};
    g.air = &air;
    g.config = config;
    g.random.seed(config.seed);
    g.ccch = config.camped;
    g.servingArfcn = config.arfcn;
}

void Stop() { g.stopped = true; }

const std::vector<Request>& Requests() { return g.requests; }
const std::vector<Sent>& Uplink() { return g.uplink; }
const std::vector<Delivered>& Downlink() { return g.downlink; }
u32 MissedFrames() { return g.missed; }
u32 UncodedBlocks() { return g.uncoded; }

}  // namespace l1_standin
