// The keypad: the keys a user holds, as the scanner sees them through its debounce, in the data
// words by keypad index; the on/off key in the status word. The scanner raises interrupt line 8
// on a debounced change, when every key is up, and at the repeat interval while keys are held.
#pragma once

#include <cstdint>

#include "sim/bus.h"
#include "sim/event_queue.h"
#include "sim/time.h"

namespace sim {

class Chip;

class KeypadModel : public RegisterBlock {
public:
    explicit KeypadModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    // Keys held when the chip is powered (before it runs) have long been stable: the scanner
    // reports them at once. Later presses go through the debounce.
    void Press(unsigned index, bool down);    // keypad index 0-63
    void PressOnOff(bool down);
    std::uint32_t Ctrl() const { return ctrl_; }
    std::uint32_t Reads() const { return reads_; }   // data and status reads, to see a scan
    // The firmware's key driver listens: it asked for the keys' interrupts.
    bool Listening() const { return irqMask_ != 0; }
    Time DebouncePeriod() const;
    Time RepeatPeriod() const;

private:
    struct Keys {
        std::uint64_t matrix = 0;
        bool onOff = false;
        bool operator==(const Keys&) const = default;
        bool AnyDown() const { return matrix != 0 || onOff; }
    };
    Keys Visible(const Keys& k) const;     // the keys on lines the control scans
    void RawChanged();
    void Settle();
    void Repeat();
    void UpdateLine();

    Chip& chip_;
    Keys held_;          // what the user holds now
    Keys scanned_;       // what the scanner reports
    EventQueue::Handle debounce_ = EventQueue::kNone;
    EventQueue::Handle repeat_ = EventQueue::kNone;
    std::uint32_t ctrl_ = 0;
    std::uint32_t irqMask_ = 0;
    std::uint32_t irqStatus_ = 0;
    std::uint32_t reads_ = 0;
};

}  // namespace sim
