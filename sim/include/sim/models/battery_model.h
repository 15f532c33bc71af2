// The battery and the charger behind the power-management die: the battery's charge rises with
// the charge current the die lets through (up to the end-of-charge voltage its VFB code sets) and
// falls with the load; the charger can be plugged and unplugged and its voltage set (an
// over-voltage), and the thermistor's voltage stands for the battery's temperature. They reach
// the firmware as GPADC inputs: the battery behind a divider by 3, the charger behind one by 6.
// What the battery pin shows is the voltage at rest plus the net current through the battery's
// internal resistance: higher while charging, lower under load. Once the pin reaches the
// end-of-charge voltage the charger holds it there and the current tapers off.
// The battery can be taken out: the pin then shows the charger's unloaded output (nothing
// without a charger).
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
    static constexpr std::uint32_t kDefaultMilliohm = 0;     // an ideal battery unless a test or a scenario says otherwise

    explicit BatteryModel(Chip& chip) : chip_(chip) {}

    void SetBatteryMv(std::uint32_t mv);
    void PlugCharger(bool plugged, std::uint32_t chargerMv = kChargerNominalMv);
    void SetChargerMv(std::uint32_t mv);
    void SetTemperatureMv(std::uint32_t mv);
    void SetLoadMa(std::uint32_t ma);
    // Millivolts the battery gains per mAh taken in (a small battery charges fast).
    void SetMvPerMah(double mvPerMah) { Update(); mvPerMah_ = mvPerMah; }
    void SetInternalMilliohm(std::uint32_t milliohm);
    void SetBatteryPresent(bool present);

    // Brings the voltage to the current time and the GPADC inputs with it.
    void Update();
    // The voltage at rest, and what the pin shows now.
    double BatteryMv() { Update(); return batteryMv_; }
    double TerminalMv() { Update(); return TerminalAt(); }
    // The current charging the battery now, mA (0 when not charging).
    double ChargeMa() const;
    // The die's charger settings changed: the pin follows at once.
    void Refresh();
    bool Attached() const { return attached_; }
    // The end-of-charge voltage of a VFB code (4-14): a higher code sets a lower voltage, 4.22 V at
    // the highest.
    static std::uint32_t VfbMv(std::uint32_t code) { return 4500 - 20 * code; }
    // The charger's output with nothing on it: its regulation loop needs a load to settle, so it
    // overshoots the end-of-charge voltage, the more so the lower the code (the higher the voltage).
    static std::uint32_t UnloadedMv(std::uint32_t code) { return VfbMv(code) + 40 * (code < 14 ? 14 - code : 0); }

private:
    void Attach();
    void Publish();
    // A change made at the current time: what came before it is charged first, and the inputs
    // follow it at once.
    template <class Set>
    void Change(Set set)
    {
        Attach();
        Update();
        set();
        Publish();
    }
    double TerminalAt() const;

    Chip& chip_;
    bool attached_ = false;
    double batteryMv_ = 3800;
    std::uint32_t chargerMv_ = 0;
    std::uint32_t temperatureMv_ = 800;
    std::uint32_t loadMa_ = 20;
    double mvPerMah_ = 1.0;
    std::uint32_t milliohm_ = kDefaultMilliohm;
    bool present_ = true;
    Time last_ = 0;
};

}  // namespace sim
