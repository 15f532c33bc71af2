// The PMU interrupt: a charger plugged in while the module runs. The line is masked while it is
// served; the die is read from a function timer, and the line unmasked again unless the charger
// manager has taken over.
#include <cstdint>

#include "hal_critical_section.h"
#include "pmd_charger.h"
#include "pmd_neighbours.h"
#include "pmd_state.h"
#include "sys_irq.h"

namespace {
constexpr UINT16 kIrqMask = 1u << 4;
constexpr UINT16 kIrqAck = 1u << 5;
constexpr UINT16 kIrqPending = 1u << 7;
constexpr UINT16 kIrqMaskAndClear = 0x210;
constexpr UINT16 kHpDetectIrq = 3;
constexpr UINT16 kHpDetectDropped = 0xC;
constexpr UINT16 kChargerPresent = 1u << 7;
constexpr UINT32 kFollowUpTicks = 32;
constexpr UINT32 kChargerCheckTicks = 1638;   // 100 ms after the interrupt
constexpr UINT32 kRequestIrq = 1u << 0;
constexpr UINT32 kRequestCharger = 1u << 1;
constexpr UINT32 kPmuLine = 30;

void FollowUp(void* request) { pmd_IrqHanderInternal(static_cast<UINT32>(reinterpret_cast<uintptr_t>(request))); }

void Schedule(UINT32 ticks, UINT32 request)
{
    _sxr_StartFunctionTimer(ticks, FollowUp, reinterpret_cast<void*>(static_cast<uintptr_t>(request)), 0, 0);
}
}  // namespace

extern "C" void pmd_RegIrqSettingSet(UINT16 flags)
{
    CriticalSection cs;
    g_pmd.irqSettings = static_cast<UINT16>(g_pmd.irqSettings | flags);
    pmd_RegWrite(QOZ_ADDR_IRQ_SETTINGS, g_pmd.irqSettings);
    g_pmd.irqSettings = static_cast<UINT16>(g_pmd.irqSettings & ~kIrqAck);   // the acknowledge is a pulse
}

extern "C" void pmd_RegIrqSettingClr(UINT16 flags)
{
    CriticalSection cs;
    g_pmd.irqSettings = static_cast<UINT16>(g_pmd.irqSettings & ~flags);
    pmd_RegWrite(QOZ_ADDR_IRQ_SETTINGS, g_pmd.irqSettings);
}

extern "C" void pmd_RegHpDetectSettingSet(UINT16 flags)
{
    CriticalSection cs;
    g_pmd.hpDetect = static_cast<UINT16>(g_pmd.hpDetect | flags);
    pmd_RegWrite(QOZ_ADDR_HP_DETECT_SETTING, g_pmd.hpDetect);
    g_pmd.hpDetect = static_cast<UINT16>(g_pmd.hpDetect & ~kHpDetectDropped);
}

extern "C" void pmd_IrqHandler(UINT8)
{
    pmd_RegIrqSettingSet(kIrqMaskAndClear);
    pmd_RegHpDetectSettingSet(kHpDetectIrq);
    Schedule(kFollowUpTicks, kRequestIrq);
}

extern "C" void pmd_IrqHanderInternal(UINT32 reqType)
{
    bool scheduled = false;
    if ((reqType & kRequestIrq) && (pmd_VorlSpiRead(QOZ_ADDR_IRQ_SETTINGS) & kIrqPending)) {
        pmd_RegIrqSettingSet(kIrqAck);
        if (g_pmd.chargerIrqEnabled) {
            Schedule(kChargerCheckTicks, kRequestCharger);
            scheduled = true;
        }
    }
    if ((reqType & kRequestCharger) && (pmd_VorlSpiRead(QOZ_ADDR_CHARGER_STATUS) & kChargerPresent) &&
        g_pmd.chargerIrqEnabled) {
        g_pmd.chargerIrqEnabled = false;
        pmd_DcOnHandler(TRUE);
    }
    if (g_pmd.chargerIrqEnabled && !scheduled) { pmd_RegIrqSettingClr(kIrqMask); }
}

void pmd_ChargerIrqEnable(bool enable)
{
    g_pmd.chargerIrqEnabled = enable;
    if (enable) {
        pmd_RegIrqSettingSet(kIrqAck);     // what the charger's going raised is old news
        pmd_RegIrqSettingClr(kIrqMask);
    } else {
        pmd_RegIrqSettingSet(kIrqMask | kIrqAck);
    }
}

void pmd_IrqLineEnable() { hwp_sysIrq->maskSet = 1u << kPmuLine; }
