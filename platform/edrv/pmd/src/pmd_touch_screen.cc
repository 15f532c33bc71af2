// The die's touch-screen block: its start-up settings, its switch and the controller's reset.
#include "hal_critical_section.h"
#include "pmd_state.h"

namespace {
constexpr UINT16 kTscEnable = 1u << 3;               // LDO settings
constexpr UINT16 kTouchControlKeep = 0xFCFF;          // register 29: bits 8-9 set to 1
constexpr UINT16 kTouchControlStart = 0x100;
constexpr UINT16 kAudioControlKeep = 0xC8FF;          // register 28: bits 8-9 and 12-13 set
constexpr UINT16 kAudioControlTouch = 0x3300;
constexpr UINT16 kResetKeep = 0x3FFF, kResetAssert = 0x8000;     // register 55: reset held
constexpr UINT16 kResetRelease = 0x7FFF, kResetDone = 0x4000;    // then released

// Read, mask and set one of the die's registers the driver keeps no shadow of.
void UpdateRegister(QOZ_REG_MAP_T reg, UINT16 keep, UINT16 set)
{
    CriticalSection cs;
    pmd_RegWrite(reg, static_cast<UINT16>((pmd_VorlSpiRead(reg) & keep) | set));
}
}  // namespace

extern "C" void pmd_InitTouchScreen(void)
{
    UpdateRegister(QOZ_ADDR_TOUCH_SCREEN_CONTROL, kTouchControlKeep, kTouchControlStart);
    UpdateRegister(QOZ_ADDR_AUDIO_CONTROL, kAudioControlKeep, kAudioControlTouch);
}

extern "C" void pmd_ResetTouch(void)
{
    CriticalSection cs;
    g_pmd.debug3 = static_cast<UINT16>((g_pmd.debug3 & kResetKeep) | kResetAssert);
    pmd_RegWrite(QOZ_ADDR_DEBUG3, g_pmd.debug3);
    g_pmd.debug3 = static_cast<UINT16>((g_pmd.debug3 & kResetRelease) | kResetDone);
    pmd_RegWrite(QOZ_ADDR_DEBUG3, g_pmd.debug3);
}

extern "C" void pmd_TsdEnableTsc(BOOL enable)
{
    CriticalSection cs;
    if (enable) { g_pmd.ldoSettings |= kTscEnable; } else { g_pmd.ldoSettings &= static_cast<UINT16>(~kTscEnable); }
    pmd_RegWrite(QOZ_ADDR_LDO_SETTINGS, g_pmd.ldoSettings);
    pmd_ResetTouch();     // the controller restarts from its reset state
}

extern "C" BOOL pmd_TsdTscEnabled(void) { return (g_pmd.ldoSettings & kTscEnable) != 0 ? TRUE : FALSE; }
