// Sleep and wake-up. Low power drops the transceiver's power-down line and TCO 10; power off
// also parks the crystal oscillator's AFC at a code of the last AFC value, which the wake-up's
// trim write releases.
#include "hal_tcu.h"
#include "rfd_xcv.h"
#include "rfd_xcv_state.h"

namespace {
constexpr UINT32 kLowPowerTco = 10;
constexpr UINT32 kParkReg = 0xC3;
constexpr UINT32 kParkCodeReg = 0xC2;
constexpr UINT32 kTrimReg = 0x19;
constexpr INT32 kAfcCentre = 512;           // of the AFC value's low 9 bits
constexpr INT32 kDefaultAfcGain = 6000;     // the GSM 900 AFC gain the code scale is set for

// The park code: the AFC value's distance below the centre of its low 9 bits, weighed by the
// GSM 900 AFC gain against its default, scaled by 13/16 and cut to 8 bits; 0 when negative.
UINT32 ParkCode()
{
    const INT32 gain = rfd::XcvCalib().param[6];
    const INT32 distance = kAfcCentre - static_cast<INT32>(g_afcDacVal & 0x1FFu);
    const INT32 raw = distance * gain / kDefaultAfcGain;
    return raw < 0 ? 0u : static_cast<UINT32>(raw * 13 / 16) & 0xFFu;
}
}  // namespace

extern "C" void rfd_XcvSleep(RFD_LP_MODE_T mode)
{
    if (mode == RFD_LOW_POWER) {
        hal_TcuClrTco(kLowPowerTco);
        if (XCV != nullptr) { hal_TcuClrTco(XCV->PDN); }
    } else if (mode == RFD_POWER_OFF) {
        rfd_XcvRegForceWriteSingle(kParkReg, 0);
        rfd_XcvRegForceWriteSingle(kParkCodeReg, ParkCode());
        rfd_XcvRegForceWriteSingle(kParkReg, 1);
    }
    g_lastSleepMode = mode;
}

extern "C" void rfd_XcvWakeUp(void)
{
    if (g_lastSleepMode == RFD_POWER_OFF) { rfd_XcvRegForceWriteSingle(kTrimReg, rfd::TrimWord()); }
    g_lastSleepMode = RFD_POWER_ON;
}
