// The keypad driver: the scanner's set-up, and the changes it reports turned into key events.
#include "hal_key.h"

#include <bit>

#include "hal_assert.h"
#include "hal_board.h"
#include "hal_critical_section.h"
#include "hal_map_access.h"
#include "hal_neighbours.h"
#include "hal_timers.h"
#include "keypad.h"
#include "tgt_keys.h"

namespace {
// Differs from both TRUE and FALSE, so it can mark a state not yet sampled.
constexpr UINT8 kNotRead = 255;
constexpr UINT32 kCtrlOffTicks = 3;
constexpr UINT32 kMinDebouncePerLine = 6;
constexpr UINT32 kMaxDebouncePerLine = 1280;
constexpr UINT32 kRepeatBits = 0x3Fu;
constexpr UINT32 kRemoteKeyQty = 256;

// Written in interrupt context by hal_KeyIrqHandler and by the set-up calls in critical sections.
struct KeyState {
    HAL_KEY_IRQ_HANDLER_T handler = nullptr;
    bool onUp = false, onPressed = false, onDown = false;
    UINT32 previous[2] = {0, 0};       // the matrix at the last change
    bool previousOnOff = false;
};
KeyState g_key;
// Kept outside KeyState so that the reset in hal_KeyOpen does not lose it.
UINT8 g_keyOnOffAtPowerOn = kNotRead;

bool OnOffNow() { return (hwp_keypad->status & KEYPAD_STATUS_ON_OFF) != 0; }

void Report(UINT8 key, HAL_KEY_STATE_T state)
{
    if (g_key.handler != nullptr) { g_key.handler(key, state); }
}

// Each pass takes the lowest set bit and clears it, so keys come in ascending order. Bit 3 of word
// 1 is reported as key 35.
void ReportBits(const UINT32 keys[2], HAL_KEY_STATE_T state)
{
    for (UINT32 word = 0; word < 2; ++word) {
        for (UINT32 bits = keys[word]; bits != 0; bits &= bits - 1) {
            Report(static_cast<UINT8>(word * 32 + std::countr_zero(bits)), state);
        }
    }
}

// The on/off key has no bit in the matrix words, so its state travels separately and is reported
// last.
void ReportAll(const UINT32 keys[2], bool onOff, HAL_KEY_STATE_T state)
{
    ReportBits(keys, state);
    if (onOff) { Report(HAL_KEY_ON_OFF, state); }
}

// Only the first call after start or hal_KeyResetState samples the key; later ones keep that
// value.
void RememberOnOffAtPowerOn()
{
    if (g_keyOnOffAtPowerOn == kNotRead) { g_keyOnOffAtPowerOn = OnOffNow() ? TRUE : FALSE; }
}

// The scanner's report of changed keys: held ones first, then new ones, then released ones.
void KeysChanged()
{
    // The registers are read once, so all three kinds of event are worked out from the same
    // snapshot.
    const UINT32 now[2] = {hwp_keypad->data[0], hwp_keypad->data[1]};
    const bool onOff = OnOffNow();
    const UINT32 held[2] = {now[0] & g_key.previous[0], now[1] & g_key.previous[1]};
    // Stands before the test for no change, so keys that stay down are reported even when the
    // matrix is the same as before.
    if (g_key.onPressed) { ReportAll(held, onOff && g_key.previousOnOff, HAL_KEY_PRESSED); }
    if (now[0] == g_key.previous[0] && now[1] == g_key.previous[1] && onOff == g_key.previousOnOff) { return; }
    if (g_key.onDown) {
        const UINT32 down[2] = {now[0] & ~g_key.previous[0], now[1] & ~g_key.previous[1]};
        ReportAll(down, onOff && !g_key.previousOnOff, HAL_KEY_DOWN);
    }
    // With previous 0x6 and now 0xC, key 1 is up, key 2 held and key 3 down.
    if (g_key.onUp) {
        const UINT32 up[2] = {~now[0] & g_key.previous[0], ~now[1] & g_key.previous[1]};
        ReportAll(up, !onOff && g_key.previousOnOff, HAL_KEY_UP);
    }
    // Updated whatever events are enabled, and only after the reports, whose masks are built from
    // the old values.
    g_key.previous[0] = now[0];
    g_key.previous[1] = now[1];
    g_key.previousOnOff = onOff;
}
}  // namespace

extern "C" void hal_KeyOpen(UINT16 debounceTime, UINT16 kpItvTime)
{
    RememberOnOffAtPowerOn();
    const UINT32 outMask = (g_halCfg != nullptr ? g_halCfg->keyOutMask : 0u) | 1u;
    const UINT32 inMask = g_halCfg != nullptr ? g_halCfg->keyInMask : 0u;
    const UINT32 lines = std::popcount(outMask);
    if (debounceTime < kMinDebouncePerLine * lines || debounceTime > kMaxDebouncePerLine * lines) {
        hal_DbgAssert("Improper debounce times used: %d", debounceTime);
    }
    // The accepted range maps to counts 0 to 255: with two lines, 12 gives 12 / 10 - 1 = 0 and
    // 2560 gives 255.
    const UINT32 count = debounceTime / (5 * lines) - 1;
    {
        CriticalSection cs;   // hal_KeyIrqHandler reads the state
        // This also drops the handler and the event flags, so both have to be set after opening,
        // not before.
        g_key = KeyState{};
        // An on/off key already held now will not show up as a new press. The matrix starts as all
        // released, so a matrix key held now will.
        g_key.previousOnOff = OnOffNow();
    }
    hwp_keypad->ctrl = 0;
    hal_TimDelay(kCtrlOffTicks);
    hwp_keypad->ctrl = inMask << KEYPAD_CTRL_IN_SHIFT | outMask << KEYPAD_CTRL_OUT_SHIFT |
                       (kpItvTime & kRepeatBits) << KEYPAD_CTRL_REPEAT_SHIFT | count << KEYPAD_CTRL_DEBOUNCE_SHIFT |
                       KEYPAD_CTRL_ENABLE;
    hwp_keypad->irqClr = KEYPAD_IRQ_KEY_CHANGE | KEYPAD_IRQ_ALL_UP | KEYPAD_IRQ_REPEAT;
    // The host tools inject keys through the HAL's map record.
    g_halMapAccess.keypadPulseHandler = hal_KeyRemoteHandler;
}

extern "C" void hal_KeyClose(void)
{
    // Masked first, so that shutting the scanner down raises no further key interrupt. The event
    // flags stay as they are, but without a handler Report drops everything.
    hwp_keypad->irqMask = 0;
    hwp_keypad->ctrl = 0;
    hwp_keypad->irqClr = KEYPAD_IRQ_KEY_CHANGE | KEYPAD_IRQ_ALL_UP | KEYPAD_IRQ_REPEAT;
    CriticalSection cs;
    g_key.handler = nullptr;
}

extern "C" void hal_KeyIrqSetHandler(HAL_KEY_IRQ_HANDLER_T handler)
{
    // A null handler stops the scanner as well. Setting a handler later does not restart it; only
    // hal_KeyOpen writes the control register again.
    if (handler == nullptr) {
        hal_KeyClose();
        return;
    }
    CriticalSection cs;
    g_key.handler = handler;
}

extern "C" void hal_KeyIrqSetMask(HAL_KEY_IRQ_MASK_T mask)
{
    // Asking for no events closes the keypad and forgets the handler too.
    if (!mask.onUp && !mask.onPressed && !mask.onDown) {
        hal_KeyClose();
        return;
    }
    {
        CriticalSection cs;
        g_key.onUp = mask.onUp;
        g_key.onPressed = mask.onPressed;
        g_key.onDown = mask.onDown;
    }
    // The flags are stored before the interrupts are let through. Key change and all-up are
    // enabled for any mask, because the remembered matrix has to follow the keys even when only
    // one kind of event is wanted.
    hwp_keypad->irqMask = KEYPAD_IRQ_KEY_CHANGE | KEYPAD_IRQ_ALL_UP | (mask.onPressed ? KEYPAD_IRQ_REPEAT : 0u);
}

extern "C" BOOL hal_KeyOnOffStateGet(void)
{
    return OnOffNow() ? TRUE : FALSE;
}

extern "C" BOOL hal_KeyOnOffStateAtPowerOn(void)
{
    RememberOnOffAtPowerOn();
    return g_keyOnOffAtPowerOn;
}

extern "C" void hal_KeyResetState(void) { g_keyOnOffAtPowerOn = kNotRead; }

extern "C" void hal_KeyIrqHandler(UINT8 interruptId)
{
    const UINT32 status = hwp_keypad->irqStatus;
    // Cleared before the work is done, and only the bits just read, so an event arriving meanwhile
    // stays pending.
    hwp_keypad->irqClr = status;
    // Every key remembered as down is released from the stored state, without reading the matrix.
    // The return skips the change and repeat bits, which would otherwise be judged against a state
    // just emptied.
    if ((status & KEYPAD_IRQ_ALL_UP) && g_key.onUp) {
        ReportAll(g_key.previous, g_key.previousOnOff, HAL_KEY_UP);
        g_key.previous[0] = g_key.previous[1] = 0;
        g_key.previousOnOff = false;
        return;
    }
    if (status & KEYPAD_IRQ_KEY_CHANGE) { KeysChanged(); }
    // Comes after KeysChanged, so the remembered matrix already includes keys that went down in
    // this same interrupt.
    if ((status & KEYPAD_IRQ_REPEAT) && g_key.onPressed) {
        ReportAll(g_key.previous, g_key.previousOnOff, HAL_KEY_PRESSED);
    }
}

// Passes the keys on whatever event flags are set, and leaves the remembered matrix alone.
extern "C" void hal_KeyCallHandler(UINT32 keys[2], HAL_KEY_STATE_T state)
{
    ReportBits(keys, state);
}

extern "C" void hal_KeyRemoteHandler(UINT32 keyCode, HAL_KEY_STATE_T state)
{
    // Injected keys obey the same event flags as real ones.
    const bool enabled = (state == HAL_KEY_DOWN && g_key.onDown) || (state == HAL_KEY_PRESSED && g_key.onPressed) ||
                         (state == HAL_KEY_UP && g_key.onUp);
    if (!enabled) { return; }
    // Looks for the first key index whose code matches, over the full UINT8 range. A code that no
    // key has is dropped silently.
    for (UINT32 i = 0; i < kRemoteKeyQty; ++i) {
        if (tgt_GetKeyCode(static_cast<UINT8>(i)) == keyCode) {
            Report(static_cast<UINT8>(i), state);
            return;
        }
    }
}
