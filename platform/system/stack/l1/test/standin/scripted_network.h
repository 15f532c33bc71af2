// The stand-in's scripted back end: a network in the test's process. Access bursts are answered
// with an IMMEDIATE ASSIGNMENT on the AGCH (or whatever the test queues there), and the
// dedicated channel's data link on the network's side is libosmocore's LAPDm, whose layer 3 the
// test plays through Link(). Its frames run on the chip's simulated time.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "lapdm_network.h"
#include "scripted_world.h"
#include "standin_air.h"

namespace l1_standin {

// An IMMEDIATE ASSIGNMENT (TS 44.018 9.1.18) of `channel` answering the access burst with
// content `ra` in frame `fn`, as the CCCH carries it.
Block ImmediateAssignment(std::uint8_t ra, std::uint32_t fn, const Dedicated& channel);

struct Access {
    std::uint32_t fn;
    std::uint8_t ra;
};

// A HANDOVER ACCESS burst the mobile sent on a new channel.
struct HandoverAccessBurst {
    BlockSlot slot;
    std::uint8_t hoRef;
};

// The least level at which the mobile decodes a cell of the world (TS 45.005 6.2: -102 dBm for a
// mobile of class 4, with margin).
constexpr int kSensitivityDbm = -104;

// A block the mobile sent on a PDCH.
struct PdchUplink {
    BlockSlot slot;
    Block block;
};
// An access-burst answer to a poll on a PDCH.
struct PdchAccessBurst {
    BlockSlot slot;
    std::uint16_t info;
    bool elevenBit;
};

// A frame the mobile sent on the dedicated channel (fill frames left out).
struct UplinkFrame {
    Channel channel;
    std::vector<std::uint8_t> octets;   // from the address octet
};

class ScriptedNetwork final : public Air {
public:
    // `firstFn`: the cell's frame number at simulated time 0.
    explicit ScriptedNetwork(std::uint32_t firstFn = 0, int t200Ms = 1600);

    // Access bursts get an IMMEDIATE ASSIGNMENT of `channel` (unset: no answer).
    void AssignOnAccess(std::optional<Dedicated> channel) { assign_ = channel; }
    // HANDOVER ACCESS with reference `hoRef` on the new channel is answered with PHYSICAL
    // INFORMATION carrying `ta` on its main channel (unset: not answered).
    struct PhysicalInformation {
        std::uint8_t hoRef;
        std::uint8_t ta;
    };
    void AnswerHandoverAccess(std::optional<PhysicalInformation> answer) { phyInfo_ = answer; }
    // A block for the next CCCH block of timeslot 0.
    void QueueCcch(const Block& block) { ccch_.push_back(block); }
    // A block for the next radio block of PDCH timeslot `tn` (nothing is sent there otherwise).
    void QueuePdch(std::uint8_t tn, const Block& block) { pdch_[tn & 7].push_back(block); }
    const std::vector<PdchUplink>& PdchSent() const { return pdchUp_; }
    const std::vector<PdchAccessBurst>& PdchAccesses() const { return pdchAccesses_; }
    // The timing advance the packet channels last opened with.
    std::uint8_t PdchTimingAdvance() const { return pdchTa_; }
    // The network's data link and the layer 3 on it.
    lapdm_net::LapdmNetwork& Link() { return link_; }
    // The cells around the mobile; while it holds none, the network is one cell on every carrier.
    World& Cells() { return world_; }

    const std::vector<Access>& Accesses() const { return accesses_; }
    const std::vector<UplinkFrame>& Frames() const { return frames_; }
    const std::vector<BlockSlot>& CcchSent() const { return ccchSent_; }
    const std::vector<HandoverAccessBurst>& HandoverAccesses() const { return hoAccesses_; }

    // Air
    std::uint32_t FrameNumber() override;
    sim::Time FrameStart(std::uint32_t fn) override;
    void Frame(std::uint32_t fn) override;
    std::optional<Block> Receive(const BlockSlot& slot) override;
    void SendAccess(std::uint32_t fn, std::uint8_t ra) override;
    void Send(const BlockSlot& slot, const Block& block) override;
    void Connect(const Dedicated& channel) override;
    void SendHandoverAccess(const BlockSlot& slot, std::uint8_t hoRef) override;
    void SendPdchAccess(const BlockSlot& slot, std::uint16_t info, bool elevenBit) override
    {
        pdchAccesses_.push_back({slot, info, elevenBit});
    }
    // Without a world the one cell is always heard; in one, a cell above the sensitivity.
    bool Decodable(std::uint16_t arfcn) override;
    bool HasWorld() override { return !world_.Empty(); }
    int LevelDbm(std::uint16_t arfcn) override;
    std::optional<std::uint8_t> Synchronise(std::uint16_t arfcn) override { return world_.Synchronise(arfcn); }
    std::optional<Block> ReceiveOn(std::uint16_t arfcn, const BlockSlot& slot) override;
    void OpenPdch(std::uint8_t, std::uint8_t ta) override { pdchTa_ = ta; }

private:
    std::uint32_t firstFn_;
    lapdm_net::LapdmNetwork link_;
    World world_;
    std::optional<Dedicated> assign_;
    std::deque<Block> ccch_;
    std::vector<Access> accesses_;
    std::vector<UplinkFrame> frames_;
    std::vector<BlockSlot> ccchSent_;
    std::optional<PhysicalInformation> phyInfo_;
    std::optional<Block> phyInfoDue_;   // the answer for the next main-channel block
    std::vector<HandoverAccessBurst> hoAccesses_;
    std::array<std::deque<Block>, 8> pdch_;
    std::vector<PdchUplink> pdchUp_;
    std::vector<PdchAccessBurst> pdchAccesses_;
    std::uint8_t pdchTa_ = 0;
};

}  // namespace l1_standin
