#include "sim/models/sysctrl_model.h"

#include <cstddef>

#include "sim/chip.h"
#include "sys_ctrl.h"
#include "voc.h"

namespace sim {

void SysCtrlModel::SetVocReset(bool inReset)
{
    if (vocInReset_ == inReset) { return; }
    vocInReset_ = inReset;
    if (onVocReset_) { onVocReset_(inReset); }
}

SysCtrlModel::SysCtrlModel(Chip& chip) : RegisterBlock("system control", REG_SYS_CTRL_BASE, 0x100), chip_(chip)
{
    const Board& board = chip.GetBoard();
    words_[offsetof(HWP_SYS_CTRL_T, resetCause) / 4] = (board.resetCause & 0xFFFFu) | (board.bootMode << 16);
    words_[offsetof(HWP_SYS_CTRL_T, wakeup) / 4] = 1;   // the power key holds the chip on at start
}

std::uint32_t SysCtrlModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_SYS_CTRL_T, regLock):  return unlocked_ ? 1u : 0u;
    case offsetof(HWP_SYS_CTRL_T, softReset): return 0;
    // Shortcut: the PLL locks at once.
    case offsetof(HWP_SYS_CTRL_T, selClock): return Word(offset) | SYS_CTRL_PLL_LOCKED;
    default:                                 return Word(offset);
    }
}

void SysCtrlModel::Write(std::uint32_t offset, std::uint32_t value)
{
    if (offset == offsetof(HWP_SYS_CTRL_T, regLock)) {
        if (value == SYS_CTRL_UNLOCK) { unlocked_ = true; }
        else if (value == SYS_CTRL_LOCK) { unlocked_ = false; }
        return;
    }
    if (!unlocked_) {   // the chip ignores a write outside the unlock bracket
        ++lockedWrites_;
        return;
    }
    switch (offset) {
    case offsetof(HWP_SYS_CTRL_T, softReset):
        if (value & SYS_CTRL_SOFT_RESET) { chip_.Reset(SYS_CTRL_RESET_CAUSE_RESTART); }
        return;
    case offsetof(HWP_SYS_CTRL_T, resetCause): {
        // Ones clear the causes (low half) and set boot-mode bits (upper half), which the board
        // keeps across a soft reset.
        const std::uint32_t mode = value >> SYS_CTRL_BOOT_MODE_SHIFT;
        chip_.GetBoard().bootMode |= mode;
        words_[offset / 4] = (words_[offset / 4] & ~(value & 0xFFFFu)) | (mode << SYS_CTRL_BOOT_MODE_SHIFT);
        return;
    }
    case offsetof(HWP_SYS_CTRL_T, resetSet):
        if (value & SYS_CTRL_RESET_VOC) { SetVocReset(true); }
        break;
    case offsetof(HWP_SYS_CTRL_T, resetClr):
        if (value & SYS_CTRL_RESET_VOC) { SetVocReset(false); }
        if ((value & SYS_CTRL_BCPU_RUN) && !bcpuReleased_) {
            bcpuReleased_ = true;
            words_[offset / 4] = value;
            if (onBcpuRelease_) { onBcpuRelease_(); }
            return;
        }
        break;
    case offsetof(HWP_SYS_CTRL_T, wakeup):
        // Releasing the power-on hold switches the chip off, unless a charger keeps it powered.
        if (value == 0 && !chip_.GetBoard().chargerAttached) {
            words_[offset / 4] = 0;
            chip_.PowerOff();
            return;
        }
        break;
    default:
        break;
    }
    words_[offset / 4] = value;
}

}  // namespace sim
