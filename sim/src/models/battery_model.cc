/*
 * Follows a battery's voltage over simulated time from the load and charge currents, and puts the
 * resulting pin voltages on the ADC channels. Update closes the interval since last_ at the
 * currents in force, moves batteryMv_ and publishes; Attach must come first, as no time is counted
 * until then. The setters pass their assignments to Change. batteryMv_ is the voltage without
 * load, while the published one includes the drop over the internal resistance.
 */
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

void BatteryModel::SetBatteryMv(std::uint32_t mv) { Change([&] { batteryMv_ = mv; }); }

void BatteryModel::PlugCharger(bool plugged, std::uint32_t chargerMv)
{
    Change([&] {
        chargerMv_ = plugged ? chargerMv : 0;
        chip_.Model<sim::PmuModel>().PlugCharger(plugged);
    });
}

void BatteryModel::SetChargerMv(std::uint32_t mv) { Change([&] { chargerMv_ = mv; }); }

void BatteryModel::SetTemperatureMv(std::uint32_t mv) { Change([&] { temperatureMv_ = mv; }); }

void BatteryModel::SetLoadMa(std::uint32_t ma) { Change([&] { loadMa_ = ma; }); }

void BatteryModel::SetInternalMilliohm(std::uint32_t milliohm) { Change([&] { milliohm_ = milliohm; }); }

void BatteryModel::SetBatteryPresent(bool present) { Change([&] { present_ = present; }); }

void BatteryModel::Refresh()
{
    if (!attached_) { return; }
    Update();
    // Needed even after Update, which returns without publishing when no time has passed.
    Publish();
}

// The charger pushes its current until the pin reaches the end-of-charge voltage; from there it
// holds the pin, and the current is what the internal resistance lets through.
double BatteryModel::ChargeMa() const
{
    const PmuModel& pmu = chip_.Model<sim::PmuModel>();
    if (!present_ || chargerMv_ == 0 || !pmu.ChargingEnabled()) { return 0.0; }
    const double asked = pmu.ChargeCurrentMa();
    if (milliohm_ == 0) { return asked; }
    // Solves battery + (current - load) * resistance = end-of-charge voltage for the current: 4200
    // mV wanted, 4150 mV in the battery, a 100 mA load and 200 milliohm give 350 mA.
    const double held = (VfbMv(pmu.VfbCode()) - batteryMv_ + loadMa_ * milliohm_ / 1000.0) * 1000.0 / milliohm_;
    return std::clamp(held, 0.0, asked);
}

double BatteryModel::TerminalAt() const
{
    if (!present_) {
        return chargerMv_ != 0 ? UnloadedMv(chip_.Model<sim::PmuModel>().VfbCode()) : 0.0;
    }
    return std::max(0.0, batteryMv_ + (ChargeMa() - loadMa_) * milliohm_ / 1000.0);
}

void BatteryModel::Update()
{
    if (!attached_) { return; }
    const Time now = chip_.Now();
    if (now <= last_) { return; }
    const double hours = static_cast<double>(now - last_) / static_cast<double>(kUnitsPerSecond) / kSecondsPerHour;
    // Moved on before the absence check, so time without a battery is not counted later.
    last_ = now;
    if (!present_) {
        Publish();
        return;
    }
    const double chargeMa = ChargeMa();
    double mv = batteryMv_ + (chargeMa - loadMa_) * hours * mvPerMah_;
    if (chargeMa > 0) {
        // The charger holds the battery at its end-of-charge voltage rather than pushing past it.
        const double ceiling = std::max<double>(batteryMv_, VfbMv(chip_.Model<sim::PmuModel>().VfbCode()));
        // For a battery already above the end-of-charge voltage the ceiling is its own voltage, so
        // it is not pulled down at once.
        mv = std::min(mv, ceiling);
    }
    batteryMv_ = std::max(mv, kEmptyMv);
    Publish();
}

void BatteryModel::Publish()
{
    GpadcModel& gpadc = chip_.Model<sim::GpadcModel>();
    // Adding 0.5 rounds to the nearest: 3701 mV gives 1234.
    gpadc.SetChannel(kBatteryChannel, static_cast<std::uint32_t>(TerminalAt() / 3 + 0.5));
    gpadc.SetChannel(kChargerChannel, chargerMv_ / 6);
    gpadc.SetChannel(kTemperatureChannel, temperatureMv_);
}

}  // namespace sim
