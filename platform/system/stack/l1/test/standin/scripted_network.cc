#include "scripted_network.h"

#include <algorithm>

extern "C" {
#include <osmocom/gsm/protocol/gsm_04_08.h>
}

#include "sim/chip.h"

namespace l1_standin {
namespace {

// GSM's layer 2 padding octet, for what a message leaves unused in its block.
constexpr std::uint8_t kFill = 0x2B;

// An SDCCH's fill frame: a UI frame of SAPI 0 without information (TS 44.006 5.4.2.3).
bool IsFillFrame(const std::uint8_t* frame) { return frame[0] == 0x01 && frame[1] == 0x03 && frame[2] == 0x01; }

// The channel type and TDMA offset field of a channel description (TS 44.018 10.5.2.5).
std::uint8_t ChannelTypeAndOffset(const Dedicated& c)
{
    // Subchannel 2 of an SDCCH/4 gives 0x06, subchannel 3 of an SDCCH/8 gives 0x0B. The caller
    // shifts this up by three and adds the timeslot: 0x06 on timeslot 0 becomes channel number
    // 0x30.
    return c.Sdcch4() ? static_cast<std::uint8_t>(0x04 | (c.sub & 3)) : static_cast<std::uint8_t>(0x08 | (c.sub & 7));
}

// PHYSICAL INFORMATION (TS 44.018 9.1.28) in a UI frame of SAPI 0 from the network (TS 44.006:
// address C/R 1, control UI, length 3).
Block PhysicalInformationFrame(std::uint8_t ta)
{
    Block block;
    block.fill(kFill);
    // The length octet keeps the length in its upper six bits: 3 becomes 0x0D. The three octets
    // counted are the discriminator, the message type and the timing advance.
    const std::uint8_t frame[] = {0x03, 0x03, (3 << 2) | 0x01, GSM48_PDISC_RR, GSM48_MT_RR_HANDO_INFO, ta};
    std::copy(std::begin(frame), std::end(frame), block.begin());
    return block;
}

}  // namespace

// `ra` and `fn` must be those of the access answered: the mobile compares the request reference
// with its own requests and ignores an assignment that matches none.
Block ImmediateAssignment(std::uint8_t ra, std::uint32_t fn, const Dedicated& channel)
{
    Block block;
    block.fill(kFill);
    auto* ia = reinterpret_cast<gsm48_imm_ass*>(block.data());
    ia->proto_discr = GSM48_PDISC_RR;
    ia->msg_type = GSM48_MT_RR_IMM_ASS;
    ia->page_mode = 0;
    ia->chan_desc.chan_nr = static_cast<std::uint8_t>((ChannelTypeAndOffset(channel) << 3) | (channel.tn & 7));
    ia->chan_desc.h0.tsc = channel.tsc & 7;
    ia->chan_desc.h0.h = 0;
    ia->chan_desc.h0.spare = 0;
    // The ten-bit carrier number is split 2 + 8: 871 (0x367) gives 3 and 0x67.
    ia->chan_desc.h0.arfcn_high = (channel.arfcn >> 8) & 3;
    ia->chan_desc.h0.arfcn_low = channel.arfcn & 0xFF;
    ia->req_ref.ra = ra;
    const auto time = RequestReferenceTime(fn);
    // The two octets hold T1' (5 bits), T3 (6 bits, split 3 and 3 across the octets) and T2 (5
    // bits).
    ia->req_ref.t1 = time[0] >> 3;
    ia->req_ref.t3_high = time[0] & 7;
    ia->req_ref.t3_low = time[1] >> 5;
    ia->req_ref.t2 = time[1] & 0x1F;
    ia->timing_advance = channel.ta;
    ia->mob_alloc_len = 0;
    // The L2 pseudo length counts the octets after it up to the rest octets (TS 44.018 10.5.2.19).
    const std::uint8_t length = sizeof(gsm48_imm_ass) - 1;
    // The structure has 12 octets, so the length is 11 and the field 0x2D.
    ia->l2_plen = static_cast<std::uint8_t>((length << 2) | 0x01);
    return block;
}

ScriptedNetwork::ScriptedNetwork(std::uint32_t firstFn, int t200Ms) : firstFn_(firstFn % kHyperframe), link_(t200Ms) {}

std::uint32_t ScriptedNetwork::FrameNumber()
{
    // The frame number is derived from simulated time, not counted, so it stays right however
    // seldom it is asked for.
    return static_cast<std::uint32_t>((firstFn_ + sim::Chip::Current().Now() / kFrame) % kHyperframe);
}

sim::Time ScriptedNetwork::FrameStart(std::uint32_t fn)
{
    const sim::Time now = sim::Chip::Current().Now();
    const sim::Time current = now - now % kFrame;
    std::int64_t ahead = (static_cast<std::int64_t>(fn) - FrameNumber()) % kHyperframe;
    // Takes the shorter way round the hyperframe. For frame 2 asked three frames before the wrap,
    // the difference is 5 - kHyperframe; adding kHyperframe gives 5 frames ahead rather than
    // nearly a hyperframe back.
    if (ahead > kHyperframe / 2) { ahead -= kHyperframe; }
    if (ahead < -static_cast<std::int64_t>(kHyperframe / 2)) { ahead += kHyperframe; }
    return static_cast<sim::Time>(static_cast<std::int64_t>(current) + ahead * static_cast<std::int64_t>(kFrame));
}

void ScriptedNetwork::Frame(std::uint32_t) { link_.Poll(); }

std::optional<Block> ScriptedNetwork::Receive(const BlockSlot& slot)
{
    std::optional<std::vector<std::uint8_t>> frame;
    switch (slot.channel) {
    case Channel::Bcch:
    case Channel::Cbch:
    case Channel::Pbcch: return std::nullopt;
    case Channel::Ccch: {
        if (ccch_.empty()) { return std::nullopt; }
        const Block block = ccch_.front();
        ccch_.pop_front();
        // Records the slot each queued CCCH block went out in.
        ccchSent_.push_back(slot);
        return block;
    }
    case Channel::Pdch: {
        auto& queue = pdch_[slot.tn & 7];
        if (queue.empty()) { return std::nullopt; }
        const Block block = queue.front();
        queue.pop_front();
        return block;
    }
    case Channel::Sdcch:
    case Channel::Tch:
        // PHYSICAL INFORMATION goes ahead of the link's frames and is delivered once; another
        // handover access is needed for a repeat.
        if (phyInfoDue_) {
            const Block block = *phyInfoDue_;
            phyInfoDue_.reset();
            return block;
        }
        frame = link_.Downlink(false);
        break;
    case Channel::Sacch:
    case Channel::SacchT: frame = link_.Downlink(true); break;
    }
    if (!frame) { return std::nullopt; }
    Block block;
    block.fill(kFill);
    // On the SACCH layer 1's header comes first: power level and timing advance ordered, 0.
    const std::size_t start = slot.channel == Channel::Sacch || slot.channel == Channel::SacchT ? 2 : 0;
    if (start == 2) { block[0] = block[1] = 0; }
    // A frame too long for the block is cut; a shorter one leaves the fill octets behind it.
    std::copy_n(frame->begin(), std::min(frame->size(), block.size() - start), block.begin() + start);
    return block;
}

void ScriptedNetwork::SendAccess(std::uint32_t fn, std::uint8_t ra)
{
    accesses_.push_back({fn, ra});
    // The answer joins the end of the CCCH queue, so it goes out after blocks already waiting.
    if (assign_) { ccch_.push_back(ImmediateAssignment(ra, fn, *assign_)); }
}

void ScriptedNetwork::Send(const BlockSlot& slot, const Block& block)
{
    if (slot.channel == Channel::Pdch) {
        pdchUp_.push_back({slot, block});
        return;
    }
    const bool sacch = slot.channel == Channel::Sacch || slot.channel == Channel::SacchT;
    const std::uint8_t* frame = block.data() + (sacch ? 2 : 0);
    // Idle filling is neither recorded nor passed to the link, so the recorded frames show only
    // real signalling.
    if (IsFillFrame(frame)) { return; }
    std::vector<std::uint8_t> octets(frame, block.data() + block.size());
    frames_.push_back({slot.channel, octets});
    // The network's LAPDm takes a SACCH frame with layer 1's header in front.
    link_.Uplink(sacch ? std::vector<std::uint8_t>(block.begin(), block.end()) : octets, sacch);
}

void ScriptedNetwork::Connect(const Dedicated&)
{
    link_.Reopen();
    // An answer still due on the previous channel must not appear on the new one.
    phyInfoDue_.reset();
}

void ScriptedNetwork::SendHandoverAccess(const BlockSlot& slot, std::uint8_t hoRef)
{
    hoAccesses_.push_back({slot, hoRef});
    // Only the expected reference is answered. Repeated accesses overwrite the pending block, so a
    // run of them yields one answer until it is fetched.
    if (phyInfo_ && phyInfo_->hoRef == hoRef) { phyInfoDue_ = PhysicalInformationFrame(phyInfo_->ta); }
}

bool ScriptedNetwork::Decodable(std::uint16_t arfcn)
{
    // Without a world every carrier counts as decodable. With one, the carrier must exist and
    // reach the sensitivity level at this moment.
    return world_.Empty() || (world_.Find(arfcn) != nullptr && LevelDbm(arfcn) >= kSensitivityDbm);
}

int ScriptedNetwork::LevelDbm(std::uint16_t arfcn) { return world_.LevelDbm(arfcn, sim::Chip::Current().Now()); }

std::optional<Block> ScriptedNetwork::ReceiveOn(std::uint16_t arfcn, const BlockSlot& slot)
{
    // The dedicated channel and what the test queued for the CCCH stay the network's own.
    const bool cellBlock = slot.channel == Channel::Bcch || slot.channel == Channel::Ccch || slot.channel == Channel::Cbch ||
                           slot.channel == Channel::Pbcch;
    if (world_.Find(arfcn) == nullptr || !cellBlock) { return Receive(slot); }
    // Blocks queued for the CCCH, assignments among them, come before the world's own; once the
    // queue is empty the cell's CCCH is heard again.
    if (slot.channel == Channel::Ccch && !ccch_.empty()) { return Receive(slot); }
    return world_.Receive(arfcn, slot);
}

}  // namespace l1_standin
