#include "sim/models/pwm_model.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "pwm.h"
#include "sim/chip.h"
#include "sim/models/battery_model.h"
#include "sim/models/serial_models.h"

namespace sim {
namespace {
// The die's GPADC control (register 59 behind the internal SPI's chip select 0): bit 0 runs
// the converter, bits 1-8 hold the one selected channel as 2 << channel.
constexpr std::uint32_t kPmuCs = 0;
constexpr std::uint32_t kPmuGpadcControl = 59;
constexpr std::uint32_t kGpadcOn = 1u << 0;
constexpr std::uint32_t kGpadcChannelBits = 0x1FEu;
}  // namespace

void GpadcModel::SetChannel(unsigned channel, std::uint32_t millivolts)
{
    if (channel < kChannels) { millivolts_[channel] = millivolts; }
}

// A straight line through the two reference points, clipped to the 10 bits of the result.
std::uint32_t GpadcModel::Convert(std::uint32_t millivolts) const
{
    const std::int64_t span = static_cast<std::int64_t>(highRaw_) - lowRaw_;
    const std::int64_t mv = static_cast<std::int64_t>(millivolts) - kLowRefMv;
    const std::int64_t twice = 2 * mv * span / (kHighRefMv - kLowRefMv);
    const std::int64_t raw = lowRaw_ + (twice + (twice >= 0 ? 1 : -1)) / 2;   // rounded
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(raw, 0, GPADC_DATA_MASK));
}

// Shortcut: the conversion of the selected channel is ready as soon as the die selects it; the
// chip needs some microseconds.
std::uint32_t GpadcModel::ReadData()
{
    chip_.Model<BatteryModel>().Update();
    const std::uint32_t control = chip_.Model<IspiModel>().Register(kPmuCs, kPmuGpadcControl);
    const std::uint32_t channels = control & kGpadcChannelBits;
    if ((control & kGpadcOn) == 0 || std::popcount(channels) != 1) { return 0; }
    if (stalledReads_ != 0) {
        --stalledReads_;
        return 0;
    }
    const unsigned channel = std::countr_zero(channels) - 1;
    return GPADC_DATA_READY | Convert(millivolts_[channel]);
}

PwmModel::PwmModel(Chip& chip) : RegisterBlock("PWM", REG_PWM_BASE, 0x1000), gpadc_(chip.Model<GpadcModel>()) {}

std::uint32_t PwmModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_PWM_T, pwtConfig):    return pwt_;
    case offsetof(HWP_PWM_T, pwlConfig[0]): return pwl_[0];
    case offsetof(HWP_PWM_T, pwlConfig[1]): return pwl_[1];
    case offsetof(HWP_PWM_T, gpadcData):    return gpadc_.ReadData();
    default:                                return Unmapped(offset);
    }
}

void PwmModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_PWM_T, pwtConfig):    pwt_ = value; break;
    case offsetof(HWP_PWM_T, pwlConfig[0]): pwl_[0] = value; break;
    case offsetof(HWP_PWM_T, pwlConfig[1]): pwl_[1] = value; break;
    default:                                Unmapped(offset, "write"); break;
    }
}

}  // namespace sim
