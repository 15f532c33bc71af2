#include "sim/models/battery_model.h"

#include <algorithm>

#include "sim/chip.h"
#include "sim/models/pmu_model.h"
#include "sim/models/pwm_model.h"

namespace sim {
namespace {
constexpr double kEmptyMv = 3000;
constexpr double kSecondsPerHour = 3600;
}  // namespace

void BatteryModel::Attach()
{
    if (attached_) { return; }
    attached_ = true;
    last_ = chip_.Now();
}

void BatteryModel::SetBatteryMv(std::uint32_t mv)
{
    Attach();
    Update();
    batteryMv_ = mv;
    Publish();
}

void BatteryModel::PlugCharger(bool plugged, std::uint32_t chargerMv)
{
    Attach();
    Update();
    chargerMv_ = plugged ? chargerMv : 0;
    chip_.Model<sim::PmuModel>().PlugCharger(plugged);
    Publish();
}

void BatteryModel::SetChargerMv(std::uint32_t mv)
{
    Attach();
    Update();
    chargerMv_ = mv;
    Publish();
}

void BatteryModel::SetTemperatureMv(std::uint32_t mv)
{
    Attach();
    Update();
    temperatureMv_ = mv;
    Publish();
}

void BatteryModel::Update()
{
    if (!attached_) { return; }
    const Time now = chip_.Now();
    if (now <= last_) { return; }
    const double hours = static_cast<double>(now - last_) / static_cast<double>(kUnitsPerSecond) / kSecondsPerHour;
    last_ = now;
    const PmuModel& pmu = chip_.Model<sim::PmuModel>();
    const double chargeMa = pmu.ChargingEnabled() && chargerMv_ != 0 ? pmu.ChargeCurrentMa() : 0.0;
    double mv = batteryMv_ + (chargeMa - loadMa_) * hours * mvPerMah_;
    if (chargeMa > 0) {
        // The charger holds the battery at its end-of-charge voltage rather than pushing past it.
        const double ceiling = std::max<double>(batteryMv_, VfbMv(pmu.VfbCode()));
        mv = std::min(mv, ceiling);
    }
    batteryMv_ = std::max(mv, kEmptyMv);
    Publish();
}

void BatteryModel::Publish()
{
    GpadcModel& gpadc = chip_.Model<sim::GpadcModel>();
    gpadc.SetChannel(kBatteryChannel, static_cast<std::uint32_t>(batteryMv_ / 3 + 0.5));
    gpadc.SetChannel(kChargerChannel, chargerMv_ / 6);
    gpadc.SetChannel(kTemperatureChannel, temperatureMv_);
}

}  // namespace sim
