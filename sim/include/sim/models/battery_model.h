// The battery and the charger behind the power-management die: the battery's voltage rises with
// the charge current the die lets through (up to the end-of-charge voltage its VFB code sets) and
// falls with the load; the charger can be plugged and unplugged and its voltage set (an
// over-voltage), and the thermistor's voltage stands for the battery's temperature. They reach
// the firmware as GPADC inputs: the battery behind a divider by 3, the charger behind one by 6.
// The model stays out of the way until a test or a scenario uses it; the GPADC inputs are then
// its own.
#pragma once

#include <cstdint>

#include "sim/time.h"

namespace sim {

class Chip;

class BatteryModel {
public:
    static constexpr unsigned kBatteryChannel = 7, kChargerChannel = 6, kTemperatureChannel = 5;
    static constexpr std::uint32_t kChargerNominalMv = 5000;

    explicit BatteryModel(Chip& chip) : chip_(chip) {}

    void SetBatteryMv(std::uint32_t mv);
    void PlugCharger(bool plugged, std::uint32_t chargerMv = kChargerNominalMv);
    void SetChargerMv(std::uint32_t mv);
    void SetTemperatureMv(std::uint32_t mv);
    void SetLoadMa(std::uint32_t ma) { Update(); loadMa_ = ma; }
    // Millivolts the battery gains per mAh taken in (a small battery charges fast).
    void SetMvPerMah(double mvPerMah) { Update(); mvPerMah_ = mvPerMah; }

    // Brings the voltage to the current time and the GPADC inputs with it.
    void Update();
    double BatteryMv() { Update(); return batteryMv_; }
    bool Attached() const { return attached_; }
    // The end-of-charge voltage of a VFB code (4-14): a higher code sets a lower voltage, 4.22 V at
    // the highest.
    static std::uint32_t VfbMv(std::uint32_t code) { return 4500 - 20 * code; }

private:
    void Attach();
    void Publish();

    Chip& chip_;
    bool attached_ = false;
    double batteryMv_ = 3800;
    std::uint32_t chargerMv_ = 0;
    std::uint32_t temperatureMv_ = 800;
    std::uint32_t loadMa_ = 20;
    double mvPerMah_ = 1.0;
    Time last_ = 0;
};

}  // namespace sim
