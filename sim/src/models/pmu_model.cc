/*
 * Models the power management die as a file of 16-bit registers, a few of which act on other
 * models when written. Charger settings go to the battery model, supply bits to the SIM slots, and
 * a charger plug or unplug to the interrupt controller. The interrupt state lives in pending_,
 * outside the stored registers, so whatever changes it or its mask must call UpdateLine
 * afterwards.
 */
#include "sim/models/pmu_model.h"

#include <cstdio>

#include "sim/chip.h"
#include "sim/models/battery_model.h"
#include "sim/models/intc_model.h"
#include "sim/models/pwm_model.h"
#include "sim/models/sim_if_model.h"

namespace sim {
namespace {
constexpr std::uint16_t kRevision = 0x0A41;
constexpr std::uint16_t kChargeEnable = 0xC000;
// Charge current code (setting 2 bits 7-9) to milliamperes.
constexpr std::uint32_t kCurrentMa[8] = {100, 200, 300, 400, 450, 500, 600, 800};
}  // namespace

PmuModel::PmuModel(Chip& chip) : chip_(chip) { regs_[0] = kRevision; }

void PmuModel::Write(std::uint32_t reg, std::uint16_t value)
{
    if (reg >= kRegisters) {
        char text[64];
        std::snprintf(text, sizeof text, "write of PMU register %u: the die has 76", static_cast<unsigned>(reg));
        chip_.Fault(text);
        return;
    }
    switch (reg) {
    case 0:
    case kChargerStatus:
        return;                                   // read-only
    case kIrqSettings:
        if (value & kIrqAck) { pending_ = false; }
        // The acknowledge and pending bits are not stored; Read merges the pending bit in from
        // pending_. The line is worked out after both the acknowledge and the new mask have taken
        // effect.
        regs_[reg] = static_cast<std::uint16_t>(value & ~(kIrqAck | kIrqPending));
        UpdateLine();
        return;
    case kChargerSetting2:
    case kChargerControl:
        chip_.Model<sim::BatteryModel>().Update();                 // the battery charged as before until now
        regs_[reg] = value;
        chip_.Model<sim::BatteryModel>().Refresh();                // and the pin follows the new current
        return;
    case kLdoActive1:
        // Counts the switch from on to off: a write that finds the bit already set adds nothing.
        if ((value & kMmcOff) != 0 && (regs_[reg] & kMmcOff) == 0) { ++mmcCuts_; }
        regs_[reg] = value;
        return;
    case kLdoSettings:
    case kLdoActive5: {
        const std::uint16_t changed = regs_[reg] ^ value;
        regs_[reg] = value;
        // The SIM slots' supplies follow their bits; a slot whose bits stay is left as it is.
        for (unsigned slot = 0; slot < SimIfModel::kSlots; ++slot) {
            // Both registers keep slot 0 at bit 15 and slot 1 at bit 14, so one shift serves
            // either of them.
            if (((changed >> (15 - slot)) & 1u) == 0) { continue; }
            const SimSupply supply = !SimSupplyOn(slot) ? SimSupply::Off : SimSupply1v8(slot) ? SimSupply::ClassC : SimSupply::ClassB;
            chip_.Model<sim::SimIfModel>().SetSupply(slot, supply);
        }
        return;
    }
    default:
        regs_[reg] = value;
        return;
    }
}

std::uint16_t PmuModel::Read(std::uint32_t reg)
{
    if (reg >= kRegisters) {
        char text[64];
        std::snprintf(text, sizeof text, "read of PMU register %u: the die has 76", static_cast<unsigned>(reg));
        chip_.Fault(text);
        return 0;
    }
    switch (reg) {
    case kIrqSettings:   return static_cast<std::uint16_t>(regs_[reg] | (pending_ ? kIrqPending : 0));
    case kChargerStatus: return static_cast<std::uint16_t>(regs_[reg] | (ChargerPresent() ? kChargerPresent : 0));
    case kEfuseOut:      return Efuse((regs_[kEfuseSelect] >> 12) & 3u);
    default:             return regs_[reg];
    }
}

// Plugging in and pulling out both raise the interrupt; repeating the present state raises none.
void PmuModel::PlugCharger(bool plugged)
{
    if (plugged == chip_.GetBoard().chargerAttached) { return; }
    chip_.GetBoard().chargerAttached = plugged;
    pending_ = true;
    UpdateLine();
}

bool PmuModel::ChargerPresent() const { return chip_.GetBoard().chargerAttached; }

bool PmuModel::ChargingEnabled() const
{
    // Both bits of the mask must be set: 0x8000 alone does not charge.
    return ChargerPresent() && (regs_[kChargerControl] & kChargeEnable) == kChargeEnable;
}

// A setting of 0x0180 has code 3 in bits 7-9, which gives 400 mA.
std::uint32_t PmuModel::ChargeCurrentMa() const { return kCurrentMa[(regs_[kChargerSetting2] >> 7) & 7u]; }

// The fused pages: the charger's trim, then the converter's raw readings of the battery's 3.4 V
// and 4.2 V behind the divider by 3.
std::uint16_t PmuModel::Efuse(unsigned page) const
{
    // The pages come from the same Convert that makes the live readings, so a calibration worked
    // out from them fits what the converter later returns.
    const GpadcModel& gpadc = chip_.Model<sim::GpadcModel>();
    switch (page) {
    case 1:  return static_cast<std::uint16_t>(gpadc.Convert(GpadcModel::kLowRefMv));
    case 2:  return static_cast<std::uint16_t>(gpadc.Convert(GpadcModel::kHighRefMv));
    default: return 0x40;
    }
}

// The mask hides the interrupt without dropping it: clearing the mask while pending_ is still set
// raises the line.
bool PmuModel::IrqLine() const { return pending_ && (regs_[kIrqSettings] & kIrqMask) == 0; }

void PmuModel::UpdateLine() { chip_.Model<sim::IntcModel>().SetLevel(kLine, IrqLine()); }

}  // namespace sim
