// The keypad: the keys a user holds show in the data words by keypad index; the on/off key in
// the status word. Scanning set-up and interrupt registers keep what is written.
#pragma once

#include <cstdint>

#include "sim/bus.h"

namespace sim {

class Chip;

class KeypadModel : public RegisterBlock {
public:
    explicit KeypadModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    void Press(unsigned index, bool down);    // keypad index 0-63
    void PressOnOff(bool down) { onOff_ = down; }
    std::uint32_t Ctrl() const { return ctrl_; }
    std::uint32_t Reads() const { return reads_; }   // data and status reads, to see a scan

private:
    std::uint64_t pressed_ = 0;
    bool onOff_ = false;
    std::uint32_t ctrl_ = 0;
    std::uint32_t irqMask_ = 0;
    std::uint32_t irqStatus_ = 0;
    std::uint32_t reads_ = 0;
};

}  // namespace sim
