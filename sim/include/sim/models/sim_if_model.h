// The SIM interface block and the card slots behind its analog switch. The interface sends and
// receives characters at the card's pace (12 ETU each at 3.25 MHz), in the convention it is set
// to, and raises its causes on line 21; the switch connects at most one slot, and each slot has
// its own supply. A card that is removed, unpowered, reset at a class it does not take, or
// spoken to at the wrong rate simply stays silent: the interface's timers report it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>

#include "sim/bus.h"
#include "sim/event_queue.h"
#include "sim/models/sim_card.h"
#include "sim/time.h"

namespace sim {

class Chip;

class SimIfModel : public RegisterBlock {
public:
    static constexpr unsigned kSlots = 4;

    explicit SimIfModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    // The world: cards put in and taken out of slots.
    SimCard& Insert(unsigned slot, SimCardDescription card);
    void Remove(unsigned slot);
    SimCard* Card(unsigned slot) { return slot < kSlots ? cards_[slot].get() : nullptr; }

    // The power unit's side: the switch's slot mask and each slot's supply class.
    void SelectSlots(std::uint32_t mask);
    void SetSupply(unsigned slot, SimSupply supply);
    SimSupply Supply(unsigned slot) const { return slot < kSlots ? supplies_[slot] : SimSupply::Off; }
    std::uint32_t SelectedSlots() const { return selected_; }

    // Every character on the line, in order, as the card saw it (terminal's) or sent it.
    struct LineChar {
        bool fromCard;
        std::uint8_t value;
    };
    const std::deque<LineChar>& Line() const { return line_; }

private:
    SimCard* Connected();
    Time CharTime() const;
    std::uint32_t EtuClocks() const;
    bool Inverse() const;
    void Activate();
    void Deactivate();
    void TxKick();
    void TxNext();
    void RxNext();
    void Deliver(std::uint8_t c);
    void ArmWwt();
    void Raise(std::uint32_t causes);
    void UpdateLine();
    void Stop();

    Chip& chip_;
    std::array<std::unique_ptr<SimCard>, kSlots> cards_{};
    std::array<SimSupply, kSlots> supplies_{};
    std::uint32_t selected_ = 0;
    bool lineChanged_ = false;       // another slot or supply since the last reset: the next cold reset restarts the card

    std::uint32_t config_ = 0;
    std::uint32_t status_ = 0;
    std::uint32_t clkDiv_ = 371;
    std::uint32_t times_ = 0;
    std::uint32_t irqMask_ = 0x3Du;
    std::uint32_t cause_ = 0;
    std::uint32_t chFilt_ = 0;
    std::uint32_t expected_ = 0;     // characters to receive
    std::uint32_t received_ = 0;
    std::deque<std::uint8_t> rxFifo_;
    std::deque<std::uint8_t> txQueue_;
    std::deque<std::uint8_t> fromCard_;
    bool transmitting_ = false;
    bool receiving_ = false;
    EventQueue::Handle txEvent_ = EventQueue::kNone;
    EventQueue::Handle rxEvent_ = EventQueue::kNone;
    EventQueue::Handle wwtEvent_ = EventQueue::kNone;
    EventQueue::Handle resetEvent_ = EventQueue::kNone;
    std::deque<LineChar> line_;
};

}  // namespace sim
