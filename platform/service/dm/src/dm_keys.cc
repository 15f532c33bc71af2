// Keys: the keypad's interrupts as key events for the application, and the RTC alarm's
// interrupt as the alarm event of "BAL_SysTask".
#include <array>

#include "bal.h"
#include "cfw_events.h"
#include "dm.h"
#include "hal_key.h"
#include "hal_rtc.h"
#include "tgt_keys.h"

namespace {

constexpr UINT8 kPowerKeyStd = 75;
constexpr UINT16 kKeypadDebounce = 240;
constexpr UINT16 kKeypadRepeat = 16;
constexpr UINT8 kKeysPerRow = 8;

// Board key codes 35 to 94 and their standard keys; 0 for the codes without one.
constexpr std::array<UINT8, 60> kStdKeys = [] {
    // Entries are indexed by code minus 35, so {35, 91} fills t[0] and {94, 22} fills t[59], the
    // last one. A code outside 35 to 94 would index past the array and stop the compile.
    std::array<UINT8, 60> t{};
    constexpr struct { UINT8 code, key; } kPairs[] = {
        {35, 91}, {42, 90}, {45, 4}, {60, 24}, {62, 25}, {67, 1}, {68, 66}, {69, 49}, {77, 26},
        {83, 48}, {85, 67}, {86, 23}, {89, 19}, {91, 32}, {93, 33}, {94, 22},
    };
    for (const auto& p : kPairs) { t[p.code - 35] = p.key; }
    // Codes 48 to 57 become keys 80 to 89: code 53 sets t[18] to 85.
    for (UINT8 digit = 0; digit < 10; ++digit) { t[48 + digit - 35] = static_cast<UINT8>(80 + digit); }
    return t;
}();

bool g_keyboardOpen = false;
UINT8 g_lastKeyCode = 0;

void AlarmIsr()
{
    COS_EVENT ev{.nEventId = EV_TIM_ALRAM_IND, .nParam1 = 0, .nParam2 = 0, .nParam3 = 0};
    (void)COS_SendEvent(bal_GetTaskHandle(BAL_TASK_SYS), &ev, COS_WAIT_FOREVER, 0);
}

}  // namespace

extern "C" UINT8 DM_GetStdKey(UINT8 code)
{
    // Codes outside the table return 0, just as unassigned ones inside it do.
    return code >= 35 && code <= 94 ? kStdKeys[code - 35] : 0;
}

extern "C" void DM_KeyHandler(UINT8 key, HAL_KEY_STATE_T state)
{
    UINT32 id;
    if (state == HAL_KEY_DOWN) {
        id = EV_KEY_DOWN;
    } else if (state == HAL_KEY_UP) {
        id = EV_KEY_UP;
    } else {
        // Other states leave before the last key code is touched, so it changes on a press or
        // release only.
        return;
    }
    const UINT8 code = tgt_GetKeyCode(key);
    g_lastKeyCode = code;
    const bool power = key == HAL_KEY_ON_OFF;
    // Keypad keys pack row and column: key 19 gives row 2, column 3, hence 0x203. The power key
    // carries 0xFFFF instead, and its fixed standard key bypasses the table.
    COS_EVENT ev{.nEventId = id,
                 .nParam1 = power ? kPowerKeyStd : DM_GetStdKey(code),
                 .nParam2 = power ? 0xFFFFu : static_cast<UINT32>((key / kKeysPerRow) << 8 | key % kKeysPerRow),
                 .nParam3 = code};
    (void)DM_SendKeyMessage(&ev);
}

extern "C" UINT8 DM_GetLastKeyCode(void) { return g_lastKeyCode; }

extern "C" BOOL DM_KeyboardInit(void)
{
    // A repeated call leaves the open keypad alone; DM_Init clears the flag first to force a
    // reopening.
    if (!g_keyboardOpen) {
        g_keyboardOpen = true;
        hal_KeyOpen(kKeypadDebounce, kKeypadRepeat);
        // The handler is in place before the mask lets interrupts through, and the mask admits
        // just the two edges DM_KeyHandler handles.
        hal_KeyIrqSetHandler(DM_KeyHandler);
        hal_KeyIrqSetMask(HAL_KEY_IRQ_MASK_T{.onUp = 1, .onPressed = 0, .onDown = 1});
    }
    return TRUE;
}

extern "C" BOOL DM_Init(void)
{
    g_keyboardOpen = false;   // a restart keeps host globals: the keypad opens again
    g_lastKeyCode = 0;
    hal_TimRtcAlarmIrqSetHandler(AlarmIsr);
    return DM_KeyboardInit();
}
