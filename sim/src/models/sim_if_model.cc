/*
 * Models the registers of a SIM interface and the character line to the card in the selected slot.
 * Releasing the reset through config resets the card and brings in its ATR; after that, bytes from
 * the data register or the IFC go out one character time apart, and the card's answers wait in
 * fromCard_ to arrive at the same pace. Both directions run as chains of events in simulated time,
 * with transmitting_ and receiving_ guarding against a second chain. Firmware writes rxCnt before
 * an answer, so that arrivals can be counted and silence noticed. Causes collect in cause_ and
 * drive the interrupt line through irqMask_.
 */
#include "sim/models/sim_if_model.h"

#include <cstddef>
#include <cstdio>

#include "sim/chip.h"
#include "sim/memory.h"
#include "sim/models/intc_model.h"
#include "sim/models/memory_bus_models.h"
#include "sim_if.h"

namespace sim {
namespace {

constexpr Time kUnitsPerCardClock = kUnitsPerSecond / SIM_CARD_CLOCK_HZ;   // 2048
// The division must leave no remainder, or times counted in card clocks would drift against the
// chip's time.
static_assert(kUnitsPerCardClock * SIM_CARD_CLOCK_HZ == kUnitsPerSecond);
constexpr std::uint32_t kAtrDelayClocks = 400;      // reset released to the first ATR character
constexpr std::uint32_t kNoAtrClocks = 40000;       // no ATR by then: the reset timed out
// Both directions share the record in line_; when it is full, the oldest character makes room for
// the new one.
constexpr std::size_t kLineKept = 4096;

// A character seen in the other convention: inverted and in reverse bit order.
std::uint8_t OtherConvention(std::uint8_t c)
{
    // Each 0 bit sets the mirrored bit: 0x3F has bits 6 and 7 clear and becomes 0x03. Applied
    // twice it gives the character back, so one function serves both directions.
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (((c >> i) & 1) == 0) { r |= static_cast<std::uint8_t>(0x80 >> i); }
    }
    return r;
}

}  // namespace

SimIfModel::SimIfModel(Chip& chip) : RegisterBlock("SIM interface", REG_SIM_IF_BASE, 0x1000), chip_(chip)
{
    supplies_.fill(SimSupply::Off);
    // Lets the IFC start the sending without a write to the data register. Reception needs no such
    // hook, as RxNext asks for an address when a character arrives.
    chip.Model<sim::IfcModel>().ConnectPeripheral(SIM_IFC_REQ_TX, [this] { TxKick(); });
}

// The new card gets the supply its slot already has, but sends no ATR until the next Activate. The
// returned reference lasts until the slot is emptied or filled again.
SimCard& SimIfModel::Insert(unsigned slot, SimCardDescription card)
{
    cards_.at(slot) = std::make_unique<SimCard>(std::move(card));
    cards_[slot]->Supply(supplies_[slot]);
    return *cards_[slot];
}

void SimIfModel::Remove(unsigned slot)
{
    // Compared before the card is destroyed: characters still under way from the connected card
    // are dropped, and RxNext then ends the reception.
    if (Connected() == cards_.at(slot).get()) { fromCard_.clear(); }
    cards_.at(slot).reset();
}

void SimIfModel::SelectSlots(std::uint32_t mask)
{
    const std::uint32_t selected = mask & ((1u << kSlots) - 1);
    // Remembered until the next Activate, so that a cold reset reaches a newly connected card even
    // though the reset was already released.
    if (selected != selected_) { lineChanged_ = true; }
    selected_ = selected;
}

void SimIfModel::SetSupply(unsigned slot, SimSupply supply)
{
    if (supplies_.at(slot) != supply) { lineChanged_ = true; }
    supplies_[slot] = supply;
    if (cards_[slot]) { cards_[slot]->Supply(supply); }
}

// A card is connected when exactly one slot is selected: mask 2 gives slot 1, while 0 or 3 gives
// null, as does an empty slot.
SimCard* SimIfModel::Connected()
{
    for (unsigned s = 0; s < kSlots; ++s) {
        if (selected_ == (1u << s)) { return cards_[s].get(); }
    }
    return nullptr;
}

// The register holds the divider less one in its low nine bits: 371 means 372 card clocks, and the
// result lies in 1-512.
std::uint32_t SimIfModel::EtuClocks() const
{
    return (clkDiv_ & 0x1FFu) + 1;
}

// A character takes 12 bit times: start, eight data bits, parity and two of guard time. With 372
// clocks each that is 4464 card clocks.
Time SimIfModel::CharTime() const
{
    return Time{12} * EtuClocks() * kUnitsPerCardClock;
}

bool SimIfModel::Inverse() const
{
    return (config_ & SIM_CONFIG_INVERSE) == SIM_CONFIG_INVERSE;
}

// Ends the traffic in both directions, dropping bytes not yet sent or received. Causes, the
// receive count and rxFifo_ are left alone.
void SimIfModel::Stop()
{
    for (EventQueue::Handle* h : {&txEvent_, &rxEvent_, &wwtEvent_, &resetEvent_}) { chip_.Events().Cancel(*h); }
    transmitting_ = receiving_ = false;
    txQueue_.clear();
    fromCard_.clear();
}

// Reset released: a powered card in the connected slot answers with its ATR.
void SimIfModel::Activate()
{
    // Events of the previous session must be gone before new ones are scheduled, or an old
    // character chain would run into the ATR.
    Stop();
    lineChanged_ = false;
    status_ &= ~SIM_STATUS_ATR_START;
    received_ = 0;
    rxFifo_.clear();
    SimCard* card = Connected();
    const Bytes atr = card != nullptr ? card->Reset() : Bytes{};
    if (atr.empty()) {
        // No card, or one that returns no ATR, still raises the reset cause, only later; firmware
        // tells the two cases apart by SIM_STATUS_ATR_START, which stays clear here.
        resetEvent_ = chip_.Events().After(Time{kNoAtrClocks} * kUnitsPerCardClock, [this] {
            resetEvent_ = EventQueue::kNone;
            Raise(SIM_CAUSE_RESET);
        });
        return;
    }
    // A first byte of 0x3F marks a card of the inverse convention. Conversion is needed when card
    // and interface disagree: such a card read by a direct interface shows 0x03.
    const bool convert = Inverse() != (atr[0] == 0x3F);
    for (std::uint8_t c : atr) { fromCard_.push_back(convert ? OtherConvention(c) : c); }
    // The cause comes one character time ahead of the first ATR character. A receive count written
    // before the reset still applies, since expected_ is kept.
    resetEvent_ = chip_.Events().After(Time{kAtrDelayClocks} * kUnitsPerCardClock, [this] {
        resetEvent_ = EventQueue::kNone;
        status_ |= SIM_STATUS_ATR_START;
        Raise(SIM_CAUSE_RESET);
        receiving_ = true;
        rxEvent_ = chip_.Events().After(CharTime(), [this] { RxNext(); });
    });
}

void SimIfModel::Deactivate()
{
    Stop();
}

void SimIfModel::TxKick()
{
    // A running chain finds newly queued bytes by itself. Bytes written while the reset is held do
    // not go out, and Activate clears them through Stop.
    if (transmitting_ || (config_ & SIM_CONFIG_RESET_RELEASE) == 0) { return; }
    transmitting_ = true;
    chip_.Events().Cancel(wwtEvent_);
    txEvent_ = chip_.Events().After(CharTime(), [this] { TxNext(); });
}

// One character has left the interface: the card takes it and may answer.
void SimIfModel::TxNext()
{
    txEvent_ = EventQueue::kNone;
    std::uint8_t c = 0;
    std::uint32_t address = 0;
    // Bytes written to the data register go ahead of those the IFC supplies.
    if (!txQueue_.empty()) {
        c = txQueue_.front();
        txQueue_.pop_front();
    } else if (chip_.Model<sim::IfcModel>().NextByte(SIM_IFC_REQ_TX, address)) {
        const std::uint8_t* m = DmaDataAt(address, BusAccess::Read);
        if (m == nullptr) {
            char text[64];
            std::snprintf(text, sizeof text, "SIM interface: DMA from 0x%08X, where no memory is", static_cast<unsigned>(address));
            chip_.Fault(text);
            return;
        }
        c = *m;
    } else {
        // Reached one character time after the last byte went out; from here the wait for the
        // card's answer is timed.
        transmitting_ = false;
        ArmWwt();
        return;
    }
    Deliver(c);
    txEvent_ = chip_.Events().After(CharTime(), [this] { TxNext(); });
}

void SimIfModel::Deliver(std::uint8_t c)
{
    if (line_.size() == kLineKept) { line_.pop_front(); }
    line_.push_back({false, c});
    SimCard* card = Connected();
    if (card == nullptr) { return; }
    // A card spoken to at another rate than it runs at sees no characters.
    const auto [f, d] = card->Rate();
    const std::uint32_t cardEtu = f / d;
    // One clock of difference is tolerated, as the division drops fractions: 372 / 8 gives 46, and
    // dividers of 45 to 47 are accepted.
    if (cardEtu + 1 < EtuClocks() || EtuClocks() + 1 < cardEtu) { return; }
    const bool cardInverse = card->Description().atr.at(0) == 0x3F;
    // The card is handed characters in its own convention, and its answer is turned back into what
    // the interface sees.
    const Bytes answer = card->Receive(Inverse() != cardInverse ? OtherConvention(c) : c);
    for (std::uint8_t a : answer) { fromCard_.push_back(Inverse() != cardInverse ? OtherConvention(a) : a); }
    // If a reception is already running, its chain reaches the new characters without another
    // event.
    if (!answer.empty() && !receiving_) {
        receiving_ = true;
        chip_.Events().Cancel(wwtEvent_);
        rxEvent_ = chip_.Events().After(CharTime(), [this] { RxNext(); });
    }
}

// One character has arrived from the card: into memory through the IFC while the count runs,
// past the count into the data register with the extra-character cause.
void SimIfModel::RxNext()
{
    rxEvent_ = EventQueue::kNone;
    // Also the way out when the card was removed or deselected in the middle of its answer.
    if (fromCard_.empty() || Connected() == nullptr) {
        receiving_ = false;
        fromCard_.clear();
        ArmWwt();
        return;
    }
    const std::uint8_t c = fromCard_.front();
    fromCard_.pop_front();
    if (line_.size() == kLineKept) { line_.pop_front(); }
    line_.push_back({true, c});
    if (received_ < expected_) {
        ++received_;
        std::uint32_t address = 0;
        if (chip_.Model<sim::IfcModel>().NextByte(SIM_IFC_REQ_RX, address)) {
            if (std::uint8_t* m = DmaDataAt(address, BusAccess::Write)) { *m = c; }
            else {
                char text[64];
                std::snprintf(text, sizeof text, "SIM interface: DMA to 0x%08X, where no memory is", static_cast<unsigned>(address));
                chip_.Fault(text);
                return;
            }
        } else {
            // Without an address from the IFC the character waits for a read of the data register;
            // it counts all the same, so SIM_CAUSE_RX_DONE still comes.
            rxFifo_.push_back(c);
        }
        if (received_ == expected_) { Raise(SIM_CAUSE_RX_DONE); }
    } else {
        rxFifo_.push_back(c);
        Raise(SIM_CAUSE_EXTRA_RX);
    }
    // Scheduled even when fromCard_ is empty, so the line counts as busy for one more character
    // time and an answer following closely joins the same chain.
    rxEvent_ = chip_.Events().After(CharTime(), [this] { RxNext(); });
}

// The line is quiet while characters are still expected: after the work waiting time the
// interface gives up.
void SimIfModel::ArmWwt()
{
    // Each call starts the wait afresh. Nothing is armed while either direction is busy, once the
    // count is reached, or with the reset held.
    chip_.Events().Cancel(wwtEvent_);
    if (transmitting_ || receiving_ || received_ >= expected_ || (config_ & SIM_CONFIG_RESET_RELEASE) == 0) { return; }
    std::uint32_t field = (times_ >> SIM_TIMES_WWT_SHIFT) & 0xFFu;
    if (field == 0) { field = 10; }
    // A field of 10 at 372 clocks per bit waits 10 * 960 * 372 = 3571200 card clocks.
    wwtEvent_ = chip_.Events().After(Time{field} * 960 * EtuClocks() * kUnitsPerCardClock, [this] {
        wwtEvent_ = EventQueue::kNone;
        Raise(SIM_CAUSE_WWT);
    });
}

void SimIfModel::Raise(std::uint32_t causes)
{
    cause_ |= causes;
    UpdateLine();
}

// The line is a level: a masked cause stays recorded and raises it as soon as the mask allows, and
// it drops once the enabled causes are cleared.
void SimIfModel::UpdateLine()
{
    chip_.Model<sim::IntcModel>().SetLevel(SIM_IF_IRQ_LINE, (cause_ & irqMask_) != 0);
}

std::uint32_t SimIfModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_SIM_IF_T, config): return config_;
    case offsetof(HWP_SIM_IF_T, status): {
        const bool idle = !transmitting_ && !receiving_;
        // A requested clock stop shows in the status only after both directions have fallen quiet;
        // a disabled interface shows it at once.
        const bool clockOff = (config_ & SIM_CONFIG_ENABLE) == 0 || ((config_ & SIM_CONFIG_CLOCK_STOP) == SIM_CONFIG_CLOCK_STOP && idle);
        return status_ | (clockOff ? SIM_STATUS_CLOCK_OFF | SIM_STATUS_CLOCK_STOPPED : 0u);
    }
    case offsetof(HWP_SIM_IF_T, data): {
        // Reading takes the character out of rxFifo_, so a second read gives the next one; an
        // empty FIFO reads as 0.
        if (rxFifo_.empty()) { return 0; }
        const std::uint8_t c = rxFifo_.front();
        rxFifo_.pop_front();
        return c;
    }
    case offsetof(HWP_SIM_IF_T, clkDiv): return clkDiv_;
    case offsetof(HWP_SIM_IF_T, rxCnt): return expected_ > received_ ? expected_ - received_ : 0u;
    case offsetof(HWP_SIM_IF_T, times): return times_;
    case offsetof(HWP_SIM_IF_T, irqMask): return irqMask_;
    case offsetof(HWP_SIM_IF_T, irqCause): return cause_;
    case offsetof(HWP_SIM_IF_T, chFilt): return chFilt_;
    default: return Unmapped(offset);
    }
}

void SimIfModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_SIM_IF_T, config): {
        // Taken before config_ is overwritten, because the change of the reset bit is what starts
        // or stops the card.
        const bool wasReleased = (config_ & SIM_CONFIG_RESET_RELEASE) != 0;
        config_ = value;
        const bool released = (value & SIM_CONFIG_RESET_RELEASE) != 0 && (value & SIM_CONFIG_ENABLE) != 0;
        // A cold reset (reset control held) after another slot or supply restarts the card; other
        // writes after a switch (convention, clock stop) find the card where it was left.
        const bool coldReset = (value & SIM_CONFIG_RESET_CTRL) != 0;
        if (released && (!wasReleased || (lineChanged_ && coldReset))) { Activate(); }
        if (!released && wasReleased) { Deactivate(); }
        break;
    }
    case offsetof(HWP_SIM_IF_T, data):
        txQueue_.push_back(static_cast<std::uint8_t>(value));
        TxKick();
        break;
    case offsetof(HWP_SIM_IF_T, clkDiv): clkDiv_ = value; break;
    case offsetof(HWP_SIM_IF_T, rxCnt):
        // A new count starts a new reception: unread characters are discarded, and on a quiet line
        // the waiting time begins at once.
        expected_ = value & SIM_RXCNT_MASK;
        received_ = 0;
        rxFifo_.clear();
        ArmWwt();
        break;
    case offsetof(HWP_SIM_IF_T, times): times_ = value; break;
    case offsetof(HWP_SIM_IF_T, irqMask): irqMask_ = value; break;
    // Bits written as 1 clear their causes; the others stay pending.
    case offsetof(HWP_SIM_IF_T, irqClr): cause_ &= ~value; break;
    case offsetof(HWP_SIM_IF_T, chFilt): chFilt_ = value; break;
    default: Unmapped(offset, "write"); return;
    }
    // A write may have changed the mask or the causes, so the interrupt line is worked out again.
    UpdateLine();
}

}  // namespace sim
