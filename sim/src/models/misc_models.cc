/*
 * Two register blocks reached by offset: a chip configuration that is mostly plain word storage,
 * and a debug host that takes event words. Both keep time-stamped logs, the first of writes to the
 * audio registers, the second of events. An offset that a block does not know ends in Unmapped.
 */
#include "sim/models/misc_models.h"

#include <cstddef>

#include "chip_cfg.h"
#include "debug_host.h"
#include "sim/chip.h"

namespace sim {

ChipCfgModel::ChipCfgModel(Chip& chip) : RegisterBlock("chip configuration", REG_CHIP_CFG_BASE, 0x1000), chip_(chip) {}

std::uint32_t ChipCfgModel::Read(std::uint32_t offset)
{
    if (offset == offsetof(HWP_CHIP_CFG_T, chipId)) { return kChipId; }
    if (offset == offsetof(HWP_CHIP_CFG_T, thermalCal)) { return thermalCal_; }
    if (offset < sizeof(words_)) { return words_[offset / 4]; }
    return Unmapped(offset);
}

void ChipCfgModel::Write(std::uint32_t offset, std::uint32_t value)
{
    // Both words are read-only: a write is dropped without reaching the log or Unmapped.
    if (offset == offsetof(HWP_CHIP_CFG_T, chipId) || offset == offsetof(HWP_CHIP_CFG_T, thermalCal)) { return; }
    if (offset >= kAudioPower && offset <= kHeadGain) { audioWrites_.push_back({offset, value, chip_.Now()}); }
    // One word holds the power bits, set through one offset and cleared through the other: from
    // zero, writing 0x5 to kAudioPower and then 0x1 to kAudioPowerDown leaves 0x4.
    if (offset == kAudioPower) { words_[kAudioPower / 4] |= value; return; }
    if (offset == kAudioPowerDown) { words_[kAudioPower / 4] &= ~value; return; }
    if (offset < sizeof(words_)) { words_[offset / 4] = value; return; }
    Unmapped(offset, "write");
}

DebugHostModel::DebugHostModel(Chip& chip) : RegisterBlock("debug host", REG_DEBUG_HOST_BASE, 0x1000), chip_(chip)
{
    AnswerReadsInPlace(0, Size());   // the idle task polls the host's flags
}

std::uint32_t DebugHostModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_DEBUG_HOST_T, event):  return hostReading_ ? DEBUG_HOST_EVENT_FREE : 0;
    case offsetof(HWP_DEBUG_HOST_T, cmd):    return cmd_;
    case offsetof(HWP_DEBUG_HOST_T, status): return status_;
    case offsetof(HWP_DEBUG_HOST_T, cfg):    return cfg_;
    default:                                 return Unmapped(offset);
    }
}

void DebugHostModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_DEBUG_HOST_T, event):
        events_.push_back({chip_.Now(), value});   // the host takes the word at once
        break;
    case offsetof(HWP_DEBUG_HOST_T, cmd):
        // An acknowledge drops the whole command word; a write without the ACK bit changes
        // nothing.
        if (value & DEBUG_HOST_CMD_ACK) { cmd_ = 0; }
        break;
    case offsetof(HWP_DEBUG_HOST_T, status):
        status_ = value;
        break;
    case offsetof(HWP_DEBUG_HOST_T, cfg):
        cfg_ = value;
        break;
    default:
        Unmapped(offset, "write");
        break;
    }
}

}  // namespace sim
