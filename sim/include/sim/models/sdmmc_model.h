// The SD/MMC host block: it sends a command with its flags to the card in the board's slot,
// keeps the response and the line's status, and moves the data phase of a read or write command
// whole, block by block, through the IFC channel the firmware programmed. Every access first
// follows the card's supply on the power die: a cut supply resets the card.
#pragma once

#include <cstdint>

#include "sim/bus.h"
#include "sim/memory.h"

namespace sim {

class Chip;
class SdCard;

class SdmmcModel : public RegisterBlock {
public:
    explicit SdmmcModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    std::uint32_t Divider() const { return divider_; }
    std::uint32_t Width() const { return width_; }

private:
    SdCard* Card();
    void RunCommand(std::uint32_t flags);
    void MoveData(bool write);
    void Drain(std::uint32_t request, bool intoMemory);
    std::uint8_t* NextData(std::uint32_t request, BusAccess access);

    Chip& chip_;
    unsigned supplyCuts_ = 0;
    std::uint32_t status_ = 0;
    std::uint32_t index_ = 0, arg_ = 0;
    std::uint32_t resp_[4] {};
    std::uint32_t width_ = 1, blockLog2_ = 9, blockCount_ = 0;
    std::uint32_t irq_ = 0, irqMask_ = 0, divider_ = 0, clkAdjust_ = 0;
    bool dataStarted_ = false;
};

}  // namespace sim
