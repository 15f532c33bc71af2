// The download keys: held at start, they take the chip into the ROM's download monitor.
#include "boot_rom.h"
#include "boot_sector.h"
#include "boot_sys.h"
#include "hal_map_engine.h"
#include "hal_timers.h"
#include "keypad.h"
#include "tgt_keys.h"
#include "tgt_modules.h"

namespace {
constexpr UINT32 kScanSettleTicks = 114;     // about 7 ms: one full scan of the matrix
constexpr UINT32 kKeyEventBase = 0xFE900000u;
constexpr UINT32 kMonitorEvent = 0x56;
constexpr UINT32 kPmuStatusReg = 20;
constexpr UINT16 kPmuChargerPresent = 1u << 7;

BOOL KeyPressed(UINT8 index)
{
    if (index >= KEYPAD_INDEX_QTY) { return FALSE; }     // a key code absent from the board's map
    // Each word holds 32 keys: index 37 would be bit 5 of data[1].
    return (hwp_keypad->data[index / 32] >> (index % 32)) & 1u ? TRUE : FALSE;
}
}  // namespace

// Starts a scan, waits for it to settle, then requires each listed key to be down; an empty list
// counts as not pressed, so it cannot force the monitor.
extern "C" BOOL boot_MonitorKeyPressed(const UINT8* keys, UINT32 count)
{
    if (keys == nullptr || count == 0) { return FALSE; }
    hwp_keypad->irqMask = 0;
    hwp_keypad->irqClr = 1;
    hwp_keypad->ctrl = KEYPAD_CTRL_BOOT_SCAN;
    hal_TimDelay(kScanSettleTicks);
    BOOL all = TRUE;
    for (UINT32 i = 0; i < count; ++i) {
        const UINT8 index = tgt_GetKeyMapIndex(keys[i]);
        const BOOL pressed = KeyPressed(index);
        // Index 5 held down gives 0xFE900501. The loop goes on after a miss, so each listed key is
        // reported.
        mon_Event(kKeyEventBase | static_cast<UINT32>(index) << 8 | pressed);
        if (!pressed) { all = FALSE; }
    }
    return all;
}

extern "C" void boot_ForceMonitorKeyCheck(void)
{
    // Without the on/off status bit the scan and its settling delay are skipped.
    if ((hwp_keypad->status & KEYPAD_STATUS_ON_OFF) == 0) { return; }
    const UINT8* keys = nullptr;
    UINT32 count = 0;
    tgt_GetBootDownloadKeyList(&keys, &count);
    if (!boot_MonitorKeyPressed(keys, count)) { return; }
    mon_Event(kMonitorEvent);
    boot_SectorEnterBootMonitor();
}

extern "C" void boot_ForceUsbMonitorKeyCheck(void)
{
    // The USB keys are scanned only while the PMU, read over the internal SPI, reports a charger.
    if ((boot_IspiRead(0, kPmuStatusReg) & kPmuChargerPresent) == 0) { return; }
    const UINT8* keys = nullptr;
    UINT32 count = 0;
    tgt_GetBootUsbDownloadKeyList(&keys, &count);
    if (!boot_MonitorKeyPressed(keys, count)) { return; }
    // Unlike the check above, this path opens the map engine and registers the monitor modules
    // before entering the monitor.
    hal_MapEngineOpen();
    tgt_RegisterMonitorModules();
    mon_Event(kMonitorEvent);
    boot_SectorEnterBootMonitor();
}
