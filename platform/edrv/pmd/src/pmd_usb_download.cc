// Download by microphone detection: at a power-on with a charger (or USB cable) present, a
// factory plug on the headset jack pulls the earpiece line into a window the board gives, and
// the module restarts into the boot monitor for a download over USB instead of starting.
#include "boot_sector_drv.h"
#include "hal_ana_gpadc.h"
#include "hal_assert.h"
#include "hal_sys.h"
#include "hal_timers.h"
#include "pmd_neighbours.h"
#include "pmd_state.h"

namespace {
constexpr UINT16 kChargerPresent = 1u << 7;          // charger status
constexpr UINT32 kEarpieceSettleTicks = 81;          // about 5 ms for the microphone bias
constexpr UINT32 kMeasureEvent = 0x0DE00000;         // OR the earpiece reading

// The board's window, when it gives one and the start allows a download.
bool DownloadWindow(UINT16& lo, UINT16& hi)
{
    const PMD_BOARD_T* board = pmd_Board();
    return hal_SysGetResetCause() == HAL_SYS_RESET_CAUSE_NORMAL && board != nullptr && board->getUsbDownloadByMicDet != nullptr &&
           board->getUsbDownloadByMicDet(&lo, &hi) && (pmd_VorlSpiRead(QOZ_ADDR_CHARGER_STATUS) & kChargerPresent) != 0;
}

// The earpiece line's millivolts with the earpiece powered; its power and the channel are left
// as they were.
UINT16 MeasureEarpiece()
{
    const bool wasPowered = g_pmdMapAccess.powerInfo[PMD_POWER_EARPIECE] != FALSE;
    if (!wasPowered) {
        pmd_EnablePower(PMD_POWER_EARPIECE, TRUE);
        hal_TimDelay(kEarpieceSettleTicks);
    }
    const auto channel = static_cast<HAL_ANA_GPADC_CHAN_T>(g_pmd.cfg->earpieceGpadcChannel);
    hal_AnaGpadcOpen(channel, HAL_ANA_GPADC_ATP_100MS);
    const UINT16 mv = hal_AnaGpadcGet(channel);
    (void)hal_HstSendEvent(kMeasureEvent | mv);
    hal_AnaGpadcClose(channel);
    if (!wasPowered) { pmd_EnablePower(PMD_POWER_EARPIECE, FALSE); }
    return mv;
}
}  // namespace

extern "C" void pmd_UsbDownloadByMicDetect(void)
{
    if (g_pmd.cfg == nullptr) { pmd_Misuse(); }
    UINT16 lo = 0;
    UINT16 hi = 0;
    if (DownloadWindow(lo, hi)) {
        const UINT16 mv = MeasureEarpiece();
        if (mv != HAL_ANA_GPADC_BAD_VALUE && mv >= lo && mv <= hi) {
            pmd_EnablePower(PMD_POWER_USB, TRUE);
            // The command lies in cached internal SRAM: written back before the restart reads it.
            boot_BootSectorSetCommand(BOOT_SECTOR_CMD_ENTER_BOOT_MONITOR);
            hal_DcacheFlushAll(TRUE);
            hal_SysRestart();
        }
    }
    pmd_EnablePower(PMD_POWER_USB, g_pmd.cfg->power[PMD_POWER_USB].powerOnState);
}
