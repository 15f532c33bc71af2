// What the main processor sees of the BCPU: the communication registers' XCPU side, the A5
// cipher block (key register, and the key streams the BCPU asks for) and the BCPU's
// debug-interrupt trigger. A test stands in for the BCPU program through RaiseCause, SetBusy
// and DebugIrqs.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/bus.h"
#include "sim/time.h"

namespace sim {

class Chip;

class ComregsModel : public RegisterBlock {
public:
    explicit ComregsModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    // The BCPU side: sets cause bits of a slot (0 or 1); their line rises while they are unmasked.
    void RaiseCause(unsigned slot, std::uint8_t bits);
    void SetSnapshot(std::uint32_t value) { snapshot_ = value; }
    std::uint32_t Snapshot() const { return snapshot_; }
    // The causes raised and not cleared, masked or not (slot 1 in bits 15-8).
    std::uint32_t Raised() const { return cause_; }
    std::uint32_t SnapshotCfg() const { return snapshotCfg_; }
    // Every raise, in order, for the tests of the order of the BCPU's interrupts (kept to the
    // first kRaiseLogLimit).
    struct Raise {
        Time at;
        unsigned slot;
        std::uint8_t bits;
    };
    static constexpr std::size_t kRaiseLogLimit = 4096;
    const std::vector<Raise>& RaiseLog() const { return raises_; }
    void ClearRaiseLog() { raises_.clear(); }

private:
    void UpdateLines();
    Chip& chip_;
    std::vector<Raise> raises_;
    std::uint32_t cause_ = 0;
    std::uint32_t mask_ = 0;
    std::uint32_t snapshot_ = 0;
    std::uint32_t snapshotCfg_ = 0;
};

class A5CipherModel : public RegisterBlock {
public:
    explicit A5CipherModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    void SetBusy(bool busy) { busy_ = busy; }
    std::uint64_t Kc() const { return (std::uint64_t{kcHigh_} << 32) | kcLow_; }

private:
    void Start(std::uint32_t algorithm);
    bool busy_ = false;
    std::uint32_t kcLow_ = 0;
    std::uint32_t kcHigh_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t dl_[4] = {};
    std::uint32_t ul_[4] = {};
};

class BcpuDebugModel : public RegisterBlock {
public:
    explicit BcpuDebugModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;
    unsigned DebugIrqs() const { return debugIrqs_; }   // times the BCPU was stopped

private:
    Chip& chip_;
    unsigned debugIrqs_ = 0;
};

}  // namespace sim
