/*
 * Models the SD/MMC host controller as a block of registers between the firmware, the card in the
 * slot and the DMA channels. Writing the command register with its run flag executes the command
 * at once, and a data command then moves all its blocks within that same write, byte by byte
 * through the DMA channel's addresses. The data path has to be started before the data command, or
 * no data moves. Results are left in the status, response and interrupt registers. Register
 * accesses first bring the card up to date with its supply.
 */
#include "sim/models/sdmmc_model.h"

#include <cstdio>
#include <cstring>

#include "sdmmc.h"
#include "sim/chip.h"
#include "sim/memory.h"
#include "sim/models/memory_bus_models.h"
#include "sim/models/pmu_model.h"
#include "sim/models/sd_card.h"

namespace sim {
// The next byte of the channel serving `request`: null when its count is out (the FIFO runs
// dry) or, a fault of the run, when the address holds no memory.
std::uint8_t* SdmmcModel::NextData(std::uint32_t request, BusAccess access)
{
    std::uint32_t address = 0;
    if (!chip_.Model<IfcModel>().NextByte(request, address)) { return nullptr; }
    std::uint8_t* p = DmaDataAt(address, access);
    // An address without memory is reported as a fault of the run, yet the caller sees the same
    // null as for an exhausted count and simply stops.
    if (p == nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "SD/MMC host: DMA %s 0x%08X, where no memory is",
                      access == BusAccess::Read ? "from" : "to", static_cast<unsigned>(address));
        chip_.Fault(text);
    }
    return p;
}

SdmmcModel::SdmmcModel(Chip& chip) : RegisterBlock("SD/MMC host", REG_SDMMC_BASE, 0x1000), chip_(chip)
{
    // Starting from the present count keeps cuts made before this model existed from looking like
    // new ones.
    supplyCuts_ = chip.Model<PmuModel>().MmcSupplyCuts();
}

// The card in the slot, after following its supply since the last access.
SdCard* SdmmcModel::Card()
{
    SdCard* card = chip_.GetBoard().sdCard;
    const PmuModel& pmu = chip_.Model<PmuModel>();
    if (card == nullptr) { return nullptr; }
    // The count catches a supply that went off and on again between two accesses, which the
    // present level alone would hide. PowerOff comes before PowerOn so that such a card restarts
    // from idle.
    if (pmu.MmcSupplyCuts() != supplyCuts_ || !pmu.MmcSupplyOn()) { card->PowerOff(); }
    supplyCuts_ = pmu.MmcSupplyCuts();
    if (pmu.MmcSupplyOn()) { card->PowerOn(); }
    return card;
}

std::uint32_t SdmmcModel::Read(std::uint32_t offset)
{
    (void)Card();
    switch (offset) {
    case offsetof(HWP_SDMMC_T, status):        return status_;
    case offsetof(HWP_SDMMC_T, cmdIndex):      return index_;
    case offsetof(HWP_SDMMC_T, cmdArg):        return arg_;
    case offsetof(HWP_SDMMC_T, resp[0]):       return resp_[0];
    case offsetof(HWP_SDMMC_T, resp[1]):       return resp_[1];
    case offsetof(HWP_SDMMC_T, resp[2]):       return resp_[2];
    case offsetof(HWP_SDMMC_T, resp[3]):       return resp_[3];
    case offsetof(HWP_SDMMC_T, dataWidth):     return width_;
    case offsetof(HWP_SDMMC_T, blockSizeLog2): return blockLog2_;
    case offsetof(HWP_SDMMC_T, blockCount):    return blockCount_;
    case offsetof(HWP_SDMMC_T, irqStatus):     return irq_;
    case offsetof(HWP_SDMMC_T, irqMask):       return irqMask_;
    case offsetof(HWP_SDMMC_T, clkDivider):    return divider_;
    case offsetof(HWP_SDMMC_T, clkAdjust):     return clkAdjust_;
    default:                                   return Unmapped(offset);
    }
}

void SdmmcModel::Write(std::uint32_t offset, std::uint32_t value)
{
    (void)Card();
    switch (offset) {
    case offsetof(HWP_SDMMC_T, dataPath):
        if (value == SDMMC_DATA_START) {
            dataStarted_ = true;
            // Errors of the previous transfer are cleared here, not at the command, so they stay
            // readable until the data path starts again.
            status_ &= ~(SDMMC_STATUS_CRC_MASK | SDMMC_STATUS_DATA_ERR_MASK);
        } else if (value & SDMMC_DATA_IDLE) {
            dataStarted_ = false;
            // Returns a card left in mid-transfer to its transfer state, where it accepts data
            // commands again.
            if (SdCard* card = Card()) { card->EndTransfer(); }
        }
        break;
    case offsetof(HWP_SDMMC_T, cmdCtrl):       RunCommand(value); break;
    case offsetof(HWP_SDMMC_T, cmdIndex):      index_ = value & 0x3Fu; break;
    case offsetof(HWP_SDMMC_T, cmdArg):        arg_ = value; break;
    case offsetof(HWP_SDMMC_T, dataWidth):     width_ = value; break;
    case offsetof(HWP_SDMMC_T, blockSizeLog2): blockLog2_ = value; break;
    case offsetof(HWP_SDMMC_T, blockCount):    blockCount_ = value; break;
    case offsetof(HWP_SDMMC_T, irqMask):       irqMask_ = value; break;
    // Writing a 1 clears that interrupt bit; zeros leave theirs alone.
    case offsetof(HWP_SDMMC_T, irqClear):      irq_ &= ~value; break;
    case offsetof(HWP_SDMMC_T, clkDivider):    divider_ = value; break;
    case offsetof(HWP_SDMMC_T, clkAdjust):     clkAdjust_ = value; break;
    default:                                   Unmapped(offset, "write"); break;
    }
}

// The command goes out and its response (or the lack of one) is there at once; a data command
// then runs its data phase.
void SdmmcModel::RunCommand(std::uint32_t flags)
{
    if ((flags & SDMMC_CMD_RUN) == 0) { return; }
    status_ &= ~(SDMMC_STATUS_NOT_OVER | SDMMC_STATUS_RESP_CRC_ERR | SDMMC_STATUS_NO_RESPONSE);
    SdCard* card = Card();
    SdCard::Response r;
    // An empty slot leaves `r` unanswered, so the firmware sees the same missing response as from
    // a silent card.
    if (card != nullptr) { r = card->Command(index_, arg_); }
    std::memset(resp_, 0, sizeof resp_);
    if (flags & SDMMC_CMD_RESPONSE) {
        if (!r.answered) {
            status_ |= SDMMC_STATUS_NO_RESPONSE;
            return;
        }
        if (r.crcError) { status_ |= SDMMC_STATUS_RESP_CRC_ERR; }
        // A short response fills the first register and the other three read as zero.
        for (unsigned i = 0; i < 4; ++i) { resp_[i] = (flags & SDMMC_CMD_LONG_RESP) ? r.words[i] : (i == 0 ? r.words[0] : 0u); }
    }
    // The answer is checked again because a command sent without the response flag skips the
    // return above.
    if ((flags & SDMMC_CMD_DATA) && r.answered && dataStarted_) { MoveData((flags & SDMMC_CMD_DATA_WRITE) != 0); }
}

// What remains of the channel's count moves (zeros into memory for a reception).
void SdmmcModel::Drain(std::uint32_t request, bool intoMemory)
{
    // Ends when NextData gives null, so the channel's count is used up even though the block
    // failed.
    while (std::uint8_t* p = NextData(request, intoMemory ? BusAccess::Write : BusAccess::Read)) {
        if (intoMemory) { *p = 0; }
    }
}

void SdmmcModel::MoveData(bool write)
{
    // The pointer is not null here: RunCommand calls this just after the card has answered.
    SdCard& card = *Card();
    const std::uint32_t request = write ? IFC_REQ_SDMMC_TX : IFC_REQ_SDMMC_RX;
    if (blockLog2_ != 9) {
        chip_.Fault("SD/MMC host: a data block of other than 512 bytes");
        return;
    }
    std::uint8_t block[512];
    for (std::uint32_t b = 0; b < blockCount_; ++b) {
        if (write) {
            // The whole block is gathered before the card sees it, so a channel that runs out
            // midway writes nothing of that block.
            for (std::uint8_t& byte : block) {
                const std::uint8_t* p = NextData(request, BusAccess::Read);
                if (p == nullptr) { return; }    // the FIFO runs dry: the transfer never ends
                byte = *p;
            }
            if (!card.WriteBlock(block)) {
                // A card that vanished raises neither an error flag nor the done interrupt; the
                // firmware has to time out.
                if (card.Present()) {
                    // The card answers the block with a negative CRC status; the rest still leaves the FIFO.
                    status_ = (status_ & ~SDMMC_STATUS_CRC_MASK) | (5u << SDMMC_STATUS_CRC_SHIFT);
                    Drain(request, false);
                    irq_ |= SDMMC_IRQ_TRANSFER_DONE;
                }
                return;
            }
            status_ = (status_ & ~SDMMC_STATUS_CRC_MASK) | (SDMMC_CRC_STATUS_OK << SDMMC_STATUS_CRC_SHIFT);
        } else {
            if (!card.ReadBlock(block)) {
                if (card.Present()) {
                    // A block with a bad CRC: it arrives all the same, flagged.
                    status_ |= 1u << SDMMC_STATUS_DATA_ERR_SHIFT;
                    // The memory for the remaining count is zeroed, so old buffer contents cannot
                    // pass for data read.
                    Drain(request, true);
                    irq_ |= SDMMC_IRQ_TRANSFER_DONE;
                }
                return;
            }
            for (std::uint8_t byte : block) {
                std::uint8_t* p = NextData(request, BusAccess::Write);
                if (p == nullptr) { return; }
                *p = byte;
            }
        }
    }
    // Raised once after the last block; a block count of 0 gets here directly.
    irq_ |= SDMMC_IRQ_TRANSFER_DONE;
    // The early returns above skip this and leave the card in its data state, for a stop command
    // or an idle write to the data path to end.
    card.EndTransfer();
}

}  // namespace sim
