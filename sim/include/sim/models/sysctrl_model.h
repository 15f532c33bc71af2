// System control: accepts writes only while unlocked; soft reset, reset cause, power-on hold,
// clock indices and the other configuration words (kept as written).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "sim/bus.h"

namespace sim {

class Chip;

class SysCtrlModel : public RegisterBlock {
public:
    explicit SysCtrlModel(Chip& chip);

    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    bool Unlocked() const { return unlocked_; }
    std::uint32_t Word(std::uint32_t offset) const { return words_[offset / 4]; }
    std::uint32_t LockedWrites() const { return lockedWrites_; }   // writes the chip ignored
    bool BcpuReleased() const { return bcpuReleased_; }
    // Called when the BCPU leaves reset (the BCPU's model starts its program there).
    void OnBcpuRelease(std::function<void()> f) { onBcpuRelease_ = std::move(f); }
    // The VoC's reset (bit 0 of the reset registers): held from power-up until released.
    bool VocInReset() const { return vocInReset_; }
    void OnVocReset(std::function<void(bool inReset)> f) { onVocReset_ = std::move(f); }

private:
    Chip& chip_;
    bool unlocked_ = false;
    bool bcpuReleased_ = false;
    std::uint32_t lockedWrites_ = 0;
    std::function<void()> onBcpuRelease_;
    bool vocInReset_ = true;
    std::function<void(bool)> onVocReset_;
    void SetVocReset(bool inReset);
    std::array<std::uint32_t, 64> words_ {};
};

}  // namespace sim
