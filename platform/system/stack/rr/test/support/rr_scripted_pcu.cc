#include "rr_scripted_pcu.h"

#include <algorithm>

namespace rr_test {

namespace {

using l1_standin::Block;
using l1_standin::BlockSlot;
using l1_standin::Channel;

constexpr size_t kCs1Data = 20;        // a CS-1 data block's octets after its three of header
constexpr u8 kSns = 128, kWs = 64;
constexpr unsigned kAckEvery = 6;      // uplink blocks between two acknowledgements
constexpr unsigned kPollEvery = 8;     // downlink blocks between two polls
constexpr u32 kDlStartFrames = 104;    // from the assignment on the CCCH to the TBF's start
constexpr u32 kSingleBlockFrames = 104;   // from a single block's assignment to its block

Block AsBlock(const Bytes& b)
{
    Block out;
    out.fill(0x2B);
    std::copy_n(b.begin(), std::min(b.size(), out.size()), out.begin());
    return out;
}

// A PACKET DUMMY CONTROL BLOCK carrying `usf`.
Bytes DummyBlock(u8 usf)
{
    Bits b;
    b.Put(CtrlHdr(1, false, 0, usf), 8).Put(0x25, 6).Put(0, 2);
    return b.Block();
}

u8 Mod(int v) { return static_cast<u8>(((v % kSns) + kSns) % kSns); }

}  // namespace

bool ScriptedPcu::Lose()
{
    return cfg_.lossPercent != 0 && std::uniform_int_distribution<unsigned>(0, 99)(rng_) < cfg_.lossPercent;
}

void ScriptedPcu::Frame(std::uint32_t fn)
{
    fn_ = fn;
    net_.Frame(fn);
}

// ---- Uplink ----

void ScriptedPcu::SendAccess(std::uint32_t fn, std::uint8_t ra)
{
    net_.SendAccess(fn, ra);
    const bool onePhase = (ra & 0xF8) == 0x78, singleBlock = (ra & 0xF8) == 0x70;
    if (!onePhase && !singleBlock) { return; }
    const IaChannel ch{.tn = cfg_.tn, .tsc = cfg_.tsc, .arfcn = cfg_.arfcn, .ta = cfg_.ta};
    if (singleBlock) {
        // The block the starting time names must begin a radio block of the PDCH.
        const StartingTime st = StartingTimeOf(l1_standin::PdchBlockFrom((fn + kSingleBlockFrames) % l1_standin::kHyperframe));
        net_.QueueCcch(AsBlock(PacketIa(kIaUplinkTbf, ch, IaSingleBlock(st.t1, st.t3, st.t2), ra, fn)));
        return;
    }
    const Bytes ia = PacketIa(kIaUplinkTbf, ch, IaRest(IaDynamicUplink{.tfi = cfg_.ulTfi, .usf = cfg_.usf, .cs = cfg_.ulCs}), ra, fn);
    net_.QueueCcch(AsBlock(ia));
    OpenUplink(true);
}

// A new access starts a new window; a frame a lost TBF cut is the mobile's to send again.
void ScriptedPcu::OpenUplink(bool contentionOpen)
{
    ul_ = Uplink{};
    ul_.active = true;
    ul_.contentionOpen = contentionOpen;
}

// The second phase: the uplink TBF for the TLLI the request named, contention resolved by the
// assignment itself.
void ScriptedPcu::AnswerResourceRequest(u32 tlli)
{
    ++counts_.singleBlocks;
    prrTlli_ = tlli;
    Pua p{.tlli = tlli, .cs = cfg_.ulCs, .ta = cfg_.ta, .tfi = cfg_.ulTfi};
    p.usf[cfg_.tn] = cfg_.usf;
    control_.push_back(PuaBlock(p));
    OpenUplink(false);
}

void ScriptedPcu::Send(const BlockSlot& slot, const Block& block)
{
    if (slot.channel != Channel::Pdch) {
        net_.Send(slot, block);
        return;
    }
    TakeUplink(Bytes(block.begin(), block.end()), 0);
}

void ScriptedPcu::SendPdch(const BlockSlot& slot, const l1_standin::RadioBlock& block)
{
    const auto end = block.octets.begin() + static_cast<long>(block.Size());
    if (slot.channel != Channel::Pdch) {
        Send(slot, block.Head());
        return;
    }
    TakeUplink(Bytes(block.octets.begin(), end), block.cs);
}

void ScriptedPcu::TakeUplink(const Bytes& b, u8 cs)
{
    if (const auto d = ReadUlData(b, cs)) {
        ++counts_.ulBlocks;
        ++counts_.ulBlocksByCs[cs & 3];
        if (d->tlli) { ++counts_.ulWithTlli; }
        if (Lose()) {
            ++counts_.ulLost;
            return;
        }
        if (ul_.active && d->tfi == cfg_.ulTfi) { TakeUplinkData(*d); }
        return;
    }
    if (const auto tlli = ReadPrrTlli(b)) {
        AnswerResourceRequest(*tlli);
        return;
    }
    if (const auto a = ReadPdan(b)) {
        ++counts_.pdans;
        if (a->tfi == cfg_.dlTfi) { TakePdan(*a); }
        return;
    }
    if (!IsPacketControlAck(b)) { return; }
    if (ul_.active && ul_.finalSent) {
        ul_.active = false;
        ++ulEnded_;
    }
    // An unacknowledged downlink TBF ends with the acknowledgement of its polled last block.
    if (dl_.active && !dl_.acknowledged && dl_.vs == dl_.payload.size()) {
        dl_.active = false;
        dl_.done = true;
    }
}

void ScriptedPcu::TakeUplinkData(const UlData& d)
{
    Uplink& u = ul_;
    if (d.tlli && !ulTlli_) { ulTlli_ = d.tlli; }
    if (d.cv == 0) { u.finalBsn = d.bsn; }
    ++u.sinceAck;
    const bool inWindow = Mod(d.bsn - u.vq) < kWs;
    const bool beyondVr = Mod(d.bsn - u.vr) < kWs;
    if (inWindow && (beyondVr || !u.received[d.bsn])) {
        if (beyondVr) {
            for (u8 k = u.vr; k != d.bsn; k = Mod(k + 1)) { u.received[k] = false; }
            u.vr = Mod(d.bsn + 1);
        }
        u.received[d.bsn] = true;
        u.blocks[d.bsn] = d;
        while (u.received[u.vq] && u.vq != u.vr) {
            Reassemble(*u.blocks[u.vq]);
            u.blocks[u.vq].reset();
            u.vq = Mod(u.vq + 1);
        }
    }
    const bool complete = u.finalBsn && u.vq == Mod(*u.finalBsn + 1);
    if (u.sinceAck >= kAckEvery || complete || (u.finalBsn && u.sinceAck >= 2)) { QueuePuan(); }
}

// A frame ends at each length indicator but 0; after the last one with M 1 a new frame fills the
// block; the last block's data without a length indicator ends its frame.
void ScriptedPcu::Reassemble(const UlData& d)
{
    size_t pos = 0;
    const bool last = d.cv == 0;
    bool tail = d.lis.empty();   // the rest of the block belongs to the frame
    for (u8 li : d.lis) {
        const size_t len = li >> 2;
        if (len == 0) {
            tail = true;
            break;
        }
        ul_.frame.insert(ul_.frame.end(), d.data.begin() + static_cast<long>(pos), d.data.begin() + static_cast<long>(pos + len));
        pos += len;
        ulFrames_.push_back(ul_.frame);
        ul_.frame.clear();
        tail = (li & 0x02) != 0 && (li & 0x01) != 0;
    }
    if (tail) {
        ul_.frame.insert(ul_.frame.end(), d.data.begin() + static_cast<long>(std::min(pos, d.data.size())), d.data.end());
        if (last && !ul_.frame.empty() && (d.lis.empty() || (d.lis.back() >> 2) != 0)) {
            ulFrames_.push_back(ul_.frame);
            ul_.frame.clear();
        }
    }
}

void ScriptedPcu::QueuePuan()
{
    Uplink& u = ul_;
    u.sinceAck = 0;
    u64 rbb = 0;
    for (int i = 0; i < kWs; ++i) {
        const u8 bsn = Mod(u.vr - kWs + i);
        const bool below = Mod(u.vq - bsn) <= kWs && Mod(u.vq - bsn) != 0;   // left behind V(Q)
        if (below || u.received[bsn]) { rbb |= u64{1} << (63 - i); }
    }
    const bool final = u.finalBsn && u.vq == Mod(*u.finalBsn + 1);
    Puan p;
    p.tfi = cfg_.ulTfi;
    p.cs = cfg_.ulCs;
    p.final = final;
    p.ssn = u.vr;
    p.rbb = rbb;
    p.polled = final;
    if (u.contentionOpen && ulTlli_) {
        p.tlli = ulTlli_;
        u.contentionOpen = false;
    }
    u.finalSent = u.finalSent || final;
    control_.push_back(PuanBlock(p));
    ++counts_.puans;
}

// ---- Downlink ----

void ScriptedPcu::SendDownlink(u32 tlli, const std::vector<Bytes>& frames, bool acknowledged)
{
    dl_ = Downlink{};
    dl_.acknowledged = acknowledged;
    dl_.active = true;
    dl_.done = false;
    Segment(frames);
    dl_.state.assign(dl_.payload.size(), DlState::New);
    dl_.start = (fn_ + kDlStartFrames) % l1_standin::kHyperframe;
    const StartingTime st = StartingTimeOf(dl_.start);
    const IaChannel ch{.tn = cfg_.tn, .tsc = cfg_.tsc, .arfcn = cfg_.arfcn, .ta = cfg_.ta};
    const IaDownlink rest{.tlli = tlli, .tfi = cfg_.dlTfi, .acknowledged = acknowledged, .polled = false,
                          .t1 = st.t1, .t3 = st.t3, .t2 = st.t2};
    net_.QueueCcch(AsBlock(PacketIa(kIaDownlinkTbf, ch, IaRest(rest), 0x11, fn_)));
}

// Each block's length indicators and data: a frame ending inside a block gets a length indicator
// (M 1 when another frame follows in the block); one that would end flush with a block before the
// TBF's last moves its last octet on behind a length indicator 0.
void ScriptedPcu::Segment(const std::vector<Bytes>& frames)
{
    size_t f = 0, off = 0;
    while (f < frames.size()) {
        size_t space = kCs1Data;
        std::vector<u8> lis;
        Bytes data;
        while (space > 0 && f < frames.size()) {
            const Bytes& fr = frames[f];
            const size_t rem = fr.size() - off;
            if (!lis.empty()) { lis.back() = static_cast<u8>(lis.back() & ~1); }
            if (rem < space) {
                lis.push_back(static_cast<u8>(rem << 2 | 1));
                data.insert(data.end(), fr.begin() + static_cast<long>(off), fr.end());
                space -= rem + 1;
                ++f;
                off = 0;
                if (space > 0 && f < frames.size()) { lis.back() = static_cast<u8>(lis.back() | 2); }
                continue;
            }
            if (rem == space && f + 1 < frames.size()) {
                lis.push_back(0x01);
                --space;
            } else if (!lis.empty()) {
                lis.back() = static_cast<u8>(lis.back() | 1);
            }
            data.insert(data.end(), fr.begin() + static_cast<long>(off), fr.begin() + static_cast<long>(off + space));
            off += space;
            space = 0;
            if (off == fr.size()) {
                ++f;
                off = 0;
            }
        }
        dl_.lis.push_back(lis);
        dl_.payload.push_back(data);
    }
}

void ScriptedPcu::TakePdan(const Pdan& a)
{
    Downlink& d = dl_;
    if (!d.active) { return; }
    if (!d.acknowledged) {
        if (a.final) {
            d.active = false;
            d.done = true;
        }
        return;
    }
    // The bitmap's BSNs as indexes of the TBF's blocks at or after V(A).
    for (int i = 0; i < kWs; ++i) {
        const u8 bsn = Mod(a.ssn - kWs + i);
        const size_t idx = d.va + Mod(bsn - static_cast<int>(d.va % kSns));
        if (idx >= d.vs) { continue; }
        const bool got = ((a.rbb >> (63 - i)) & 1) != 0;
        if (got) {
            d.state[idx] = DlState::Acked;
        } else if (d.state[idx] == DlState::Pending) {
            d.state[idx] = DlState::Nacked;
        }
    }
    while (d.va < d.vs && d.state[d.va] == DlState::Acked) { ++d.va; }
    if (a.final || d.va == d.payload.size()) {
        d.active = false;
        d.done = true;
    }
}

std::optional<Bytes> ScriptedPcu::NextDownlinkData(u32 fn)
{
    Downlink& d = dl_;
    const u32 since = (fn + l1_standin::kHyperframe - d.start) % l1_standin::kHyperframe;
    if (!d.active || d.payload.empty() || since > l1_standin::kHyperframe / 2) { return std::nullopt; }
    size_t idx = d.payload.size();
    for (size_t i = d.va; i < d.vs && idx == d.payload.size(); ++i) {
        if (d.state[i] == DlState::Nacked) { idx = i; }
    }
    if (idx == d.payload.size() && d.vs < d.payload.size() && (!d.acknowledged || d.vs - d.va < kWs)) { idx = d.vs++; }
    if (idx == d.payload.size()) {
        if (!d.acknowledged) { return std::nullopt; }
        // Stalled, or everything sent: the oldest not yet acknowledged again.
        for (size_t i = d.va; i < d.vs && idx == d.payload.size(); ++i) {
            if (d.state[i] != DlState::Acked) { idx = i; }
        }
        if (idx == d.payload.size()) { return std::nullopt; }
    }
    if (d.state[idx] != DlState::New) { ++counts_.dlRepeats; }
    d.state[idx] = d.acknowledged ? DlState::Pending : DlState::Acked;
    const bool last = idx + 1 == d.payload.size();
    const bool poll = last || ++d.sincePoll >= kPollEvery;
    if (poll) { d.sincePoll = 0; }
    ++counts_.dlBlocks;
    return DlDataBlock({.usf = ul_.active ? cfg_.usf : static_cast<u8>((cfg_.usf + 1) & 7), .polled = poll, .tfi = cfg_.dlTfi,
                        .fbi = last, .bsn = static_cast<u8>(idx % kSns), .lis = d.lis[idx], .data = d.payload[idx]});
}

std::optional<Block> ScriptedPcu::Receive(const BlockSlot& slot)
{
    if (slot.channel != Channel::Pdch) { return net_.Receive(slot); }
    if (slot.tn != cfg_.tn) { return std::nullopt; }
    const u8 usf = ul_.active && !ul_.finalSent ? cfg_.usf : static_cast<u8>((cfg_.usf + 1) & 7);
    if (!control_.empty()) {
        Bytes b = control_.front();
        control_.pop_front();
        b[0] = static_cast<u8>((b[0] & 0xF8) | usf);
        return AsBlock(b);
    }
    if (auto data = NextDownlinkData(slot.fn)) {
        (*data)[0] = static_cast<u8>(((*data)[0] & 0xF8) | usf);
        if (Lose()) {
            ++counts_.dlLost;
            return std::nullopt;
        }
        return AsBlock(*data);
    }
    return AsBlock(DummyBlock(usf));
}

}  // namespace rr_test
