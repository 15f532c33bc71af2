// The power-management die behind the internal SPI's chip select 0: a file of 76 16-bit
// registers, most of them kept as written (LDO enables and profiles, SIM supplies, core voltage,
// GPADC control, LEDs and backlight), and the few with a behaviour of their own: the charger's
// presence in the charger status, the charger's current, end-of-charge voltage (VFB) and enable
// that a battery model reads, and the PMU interrupt raised when a charger comes or goes.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

class Chip;

class PmuModel {
public:
    static constexpr unsigned kRegisters = 76;
    static constexpr unsigned kLine = 30;
    // Registers with a meaning here.
    static constexpr unsigned kIrqSettings = 1, kLdoSettings = 2, kLdoActive1 = 3, kLdoActive5 = 7, kLdoLp5 = 12,
                              kChargerSetting2 = 19, kChargerStatus = 20, kChargerControl = 21, kEfuseSelect = 33,
                              kGpadc2 = 59, kEfuseOut = 63;
    static constexpr std::uint16_t kIrqPending = 1u << 7, kIrqMask = 1u << 4, kIrqAck = 1u << 5,
                                   kChargerPresent = 1u << 7;

    explicit PmuModel(Chip& chip);

    // A frame of the internal SPI.
    void Write(std::uint32_t reg, std::uint16_t value);
    std::uint16_t Read(std::uint32_t reg);

    // As the die holds them, for tests and the other models.
    std::uint16_t Register(std::uint32_t reg) const { return regs_.at(reg); }
    void SetRegister(std::uint32_t reg, std::uint16_t value) { regs_.at(reg) = value; }

    // The world: a charger plugged or unplugged raises the PMU interrupt.
    void PlugCharger(bool plugged);
    bool ChargerPresent() const;
    bool ChargingEnabled() const;          // charger control bits 14-15 both set, charger present
    std::uint32_t ChargeCurrentMa() const; // what the current code asks for
    std::uint32_t VfbCode() const { return regs_[kChargerSetting2] & 0xFu; }
    // SIM slot 0-3: its supply enable and voltage (1.8 V or 3.0 V), as the active profile sets.
    bool SimSupplyOn(unsigned slot) const { return (regs_[kLdoSettings] >> (15 - slot)) & 1u; }
    bool SimSupply1v8(unsigned slot) const { return (regs_[kLdoActive5] >> (15 - slot)) & 1u; }
    bool IrqLine() const;
    // The memory card's supply (an "off" bit of the active profile) and how often it was cut.
    static constexpr std::uint16_t kMmcOff = 1u << 6;
    bool MmcSupplyOn() const { return (regs_[kLdoActive1] & kMmcOff) == 0; }
    unsigned MmcSupplyCuts() const { return mmcCuts_; }

private:
    void UpdateLine();
    std::uint16_t Efuse(unsigned page) const;

    Chip& chip_;
    std::array<std::uint16_t, kRegisters> regs_ {};
    bool pending_ = false;
    unsigned mmcCuts_ = 0;
};

}  // namespace sim
